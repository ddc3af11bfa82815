// The session's record lists and the VELQOR execution library's kernel.
#include "support_dll_test_env.h"

#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/session_aux_records.h"
#include "platform/rtl_exceptions.h"

#include <cstring>

using namespace kvx;
using namespace kvx::test;

namespace {

TEST(SessionRecordLists, AddCopiesWholeRecordsAndChecksIndexes)
{
    TIslemHesKodlari list;
    TIslemHesKodRec rec;
    ZeroFill(rec);
    rec.IslemTipi.Set(QStringLiteral("SATISFATURA")); // cut to 8
    rec.KaynakMuhKod.Set(QStringLiteral("600.01"));
    // The filler bytes reach past the named fields, so a copy that took those alone would show at
    // index 0 or 199.
    std::memset(rec.Reserved, 0xA5, sizeof rec.Reserved);
    list.Add(rec);
    // Writing to the source after Add shows that the list holds its own copy and not a pointer to
    // rec.
    rec.KaynakMuhKod.Set(QStringLiteral("changed after Add"));
    ASSERT_EQ(list.Count(), 1);
    const TIslemHesKodRec* stored = list.Items(0);
    EXPECT_EQ(stored->IslemTipi.ToString(), QStringLiteral("SATISFAT"));
    EXPECT_EQ(stored->KaynakMuhKod.ToString(), QStringLiteral("600.01"));
    EXPECT_EQ(stored->Reserved[0], 0xA5);
    EXPECT_EQ(stored->Reserved[199], 0xA5);
    // With one record stored, 0 is the one valid index, so both neighbours raise.
    EXPECT_THROW(list.Items(1), EListError);
    EXPECT_THROW(list.Items(-1), EListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);

    TVELQORPrgObj programs(5000);
    EXPECT_EQ(programs.VELQORModulNo(), 5000);
    TVELQORProgramlari p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.ProgNo = 12;
    p.I_YEDEK1 = -3;
    std::memset(p.Reserved, 0x5A, sizeof p.Reserved);
    programs.Add(p);
    EXPECT_EQ(programs.Items(0)->ProgNo, 12);
    EXPECT_EQ(programs.Items(0)->I_YEDEK1, -3);
    EXPECT_EQ(programs.Items(0)->Reserved[100], 0x5A);
    EXPECT_THROW(programs.Items(1), EListError);
}

class VELQORKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        Session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        // No folder is passed to the kernel object; it looks for the library in the Ortak folder
        // below the root set here, as the error text in the test shows.
        Session->SetRootProgDir(Inst.Root());
    }
    void TearDown() override { Session.reset(); }
    void InstallLibrary()
    {
        Inst.Put(QStringLiteral(KVX_BINARY_DIR "/tests/fixtures/velqor_exec/VELQORExec.DLL"), Inst.Ortak(),
                 QStringLiteral("VELQORExec.DLL"));
    }
    TInstallation Inst;
    std::unique_ptr<TBasisClass> Session;
};

TEST_F(VELQORKernel, LibraryStaysLoadedUntilTheLastKernelIsGivenBack)
{
    TVELQORPrgObj programs(5000);
    // A try block stands in for EXPECT_THROW because the message, with its full path, is checked
    // too.
    try {
        programs.OpenKernel();
        ADD_FAILURE() << "a missing library must raise";
    } catch (const EKovaraWarning& e) {
        EXPECT_EQ(e.Message(), Inst.Ortak() + QStringLiteral("VELQORExec.DLL dosyası okunamadı"));
    }
    // A failed open must not count, or two opens and two closes later on would leave the count at
    // 1 and the library loaded.
    EXPECT_EQ(programs.RefCount(), 0);
    EXPECT_FALSE(programs.KernelLoaded());

    InstallLibrary();
    IDispatchPtr first = programs.OpenKernel();
    IDispatchPtr second = programs.OpenKernel();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(programs.RefCount(), 2);

    programs.VELQORSirketAdi.Set(QStringLiteral("ŞİRKET"));
    programs.OrtakKulAdi.Set(QStringLiteral("kul"));
    programs.OrtakKulSifre.Set(QStringLiteral("sifre"));
    // The result joins company, user and password in that order, and the Turkish letters come
    // through unchanged.
    EXPECT_EQ(programs.NewCurrentCompany(first).toString(), QStringLiteral("ŞİRKET|kul|sifre"));

    programs.CloseKernel(first);
    EXPECT_FALSE(first);               // the caller's reference is cleared ...
    EXPECT_TRUE(programs.KernelLoaded()); // ... while another user keeps the library
    // The count goes from 2 to 1 to 0, and the unload comes with this second close.
    programs.CloseKernel(second);
    EXPECT_FALSE(second);
    EXPECT_FALSE(programs.KernelLoaded());
    EXPECT_EQ(programs.RefCount(), 0);

    // Loaded again by the next user.
    IDispatchPtr third = programs.OpenKernel();
    EXPECT_TRUE(programs.KernelLoaded());
    programs.CloseKernel(third);
}

} // namespace
