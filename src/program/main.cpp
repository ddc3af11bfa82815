// efatcari: keeps a company database's list of registered e-invoice taxpayers
// current. All of the work is in the program's module (libefatcari.so).
extern "C" int KvxRunEFatCari(int argc, char** argv);

int main(int argc, char** argv)
{
    return KvxRunEFatCari(argc, argv);
}
