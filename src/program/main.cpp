// efatcari: keeps a company database's list of registered e-invoice taxpayers
// current.
//
// An unattended run (first argument "SILENT") runs on the framework's layers
// below the forms, which this executable links: nothing of the widgets, the
// embedded browser or the script engine is mapped into the process. Any other
// start shows the update window, which lives with the rest of the program in
// its module libefatcari.so beside the executable; the module is loaded then,
// and runs the whole program as a launcher would have it run.
#include "app/program_main.h"
#include "platform/tdatetime.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>

#include <dlfcn.h>

namespace {

using TRunModule = int (*)(int, char**);

// The module's file beside the executable.
QByteArray ProgramModulePath()
{
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QFile::encodeName(QFileInfo(executable).absolutePath() + QStringLiteral("/libefatcari.so"));
}

int RunWithWindow(int argc, char** argv)
{
    const QByteArray path = ProgramModulePath();
    // Kept loaded until the process ends: its windows and hooks live that long.
    void* module = dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!module) {
        // Most often the headless package alone is installed. Said before
        // any session is there, so without the message catalogue.
        const char* reason = dlerror();
        std::fprintf(stderr,
                     "efatcari: Güncelleme penceresi açılamıyor: pencere modülü %s yüklenemedi. Pencere için "
                     "kovara-efatcari-desktop paketini kurun ya da güncellemeyi gözetimsiz çalıştırın "
                     "(efatcari SILENT <veritabanı> <şube>).\n%s\n",
                     path.constData(), reason ? reason : "");
        return kvx::ecNoWindow;
    }
    const auto run = reinterpret_cast<TRunModule>(dlsym(module, "KvxRunEFatCari"));
    if (!run) {
        std::fprintf(stderr, "efatcari: %s has no entry point KvxRunEFatCari\n", path.constData());
        return kvx::ecFailed;
    }
    return run(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    kvx::ReadTimeZoneOnce();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (kvx::ReadProgramArguments(arguments).Interactive)
        return RunWithWindow(argc, argv);
    try {
        return kvx::RunProgram(argc, argv);
    } catch (...) {
        // RunProgram reports its own failures; nothing may end the process
        // without an exit status.
        return kvx::ecFailed;
    }
}
