// The main business-area session: start-up defaults, its own properties, the
// client registration (statement texts and the row on the embedded database),
// the stack globals and the business-area lookup library.
#include "business_area_test_env.h"

#include "core/kovara_warning.h"
#include "core/session_aux_records.h"
#include "core/sql_dialect.h"
#include "core/text_scrambler.h"
#include "database/main_business_area_startup.h"
#include "platform/registry.h"
#include "platform/rtl_exceptions.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

using namespace kvx;
using namespace kvx::test;

namespace {

TEST(MainBusinessAreaStartup, DefaultsAndSlots)
{
    // Starting up creates the one session and puts it into all the slots checked below. A second
    // call returns the same object, and finalizing empties every slot again.
    TG_VClass& s = InitializeMainBusinessArea();
    EXPECT_EQ(&InitializeMainBusinessArea(), &s); // one session per program
    EXPECT_EQ(CurrentBasisClass(), &s);
    EXPECT_EQ(CurrentGVClass(), &s);
    EXPECT_EQ(MainBusinessAreaSession(), &s);

    EXPECT_EQ(s.Kovara_User(), 1);
    EXPECT_EQ(s.Kovara_User_Name(), QStringLiteral("KOVARA"));
    EXPECT_TRUE(s.PrivateProg());
    EXPECT_EQ(s.Kovara_Program(), 1);
    EXPECT_EQ(s.Kovara_Modul(), 1);
    EXPECT_EQ(s.FocusColor(), 255);
    EXPECT_EQ(s.Log_Tutulacak(), QLatin1Char('H'));
    EXPECT_EQ(s.Kovara_Dil(), 0);
    EXPECT_TRUE(s.Sirk_Adi().endsWith(QStringLiteral(" (From Patch)")));
    EXPECT_EQ(s.Ent_Kayit_Tar().Value(), TDateTime::Today().Value());
    EXPECT_EQ(s.ServerName(), DefaultServerName());
    EXPECT_EQ(s.Mh_Hes_Ent(), QLatin1Char('E'));
    EXPECT_EQ(s.Kovara_Sube(), 0);
    EXPECT_EQ(s.Isletme_Kodu(), 0);
    EXPECT_TRUE(s.HoldingMi());
    EXPECT_TRUE(s.MerkezMi());
    EXPECT_EQ(s.Kovara_UserGrp(), -1);
    EXPECT_EQ(s.IleriGuvenlikSistemi(), QLatin1Char('0'));
    EXPECT_EQ(s.ApplicationHandle(), QStringLiteral("0101010101"));
    EXPECT_FALSE(s.ScriptSystemEnabled()) << "a standalone start runs no form scripts";
    EXPECT_EQ(s.Sube_Sayisi(), 0);
    EXPECT_EQ(s.GetSGProviderClassName(), QStringLiteral("TGVSGProvider"));
    // The branch restriction is the branch code, as a number.
    EXPECT_EQ(s.WhereXValue(), QStringLiteral(" (SUBE_KODU = 0) "));

    // The framework tables, the two of the business area, then the start-up
    // list as it is (so some names stand twice).
    const QStringList& names = s.KovaraTableNames();
    // The checks below count from the end of the list, so a shorter list has to stop the test
    // here.
    ASSERT_GE(names.size(), 18 + 2);
    EXPECT_EQ(names.mid(names.size() - 18), StartupTableNames());
    // The last 18 names are the start-up list, which puts the two business-area tables at the
    // positions just before it.
    EXPECT_EQ(names.mid(names.size() - 20, 2), (QStringList{QStringLiteral("PROGRAM"), QStringLiteral("SIRKETLER30")}));
    // Repeated names are kept, so code that walks this list must cope with meeting a table twice.
    EXPECT_EQ(names.count(QStringLiteral("PROGRAM")), 2);

    FinalizeMainBusinessArea();
    EXPECT_EQ(CurrentGVClass(), nullptr);
    EXPECT_EQ(CurrentBasisClass(), nullptr);
    EXPECT_EQ(MainBusinessAreaSession(), nullptr);
}

class BusinessArea : public BusinessAreaTestBase {};

TEST_F(BusinessArea, PropertyConversions)
{
    // A and K are kept as written. X is not a known letter and reads back as Y.
    for (const auto& [written, read] : {std::pair{'A', 'A'}, {'K', 'K'}, {'X', 'Y'}, {'Y', 'Y'}}) {
        S().SetEsnekAcikTipi(QLatin1Char(written));
        EXPECT_EQ(S().EsnekAcikTipi(), QLatin1Char(read)) << written;
    }
    struct {
        const char* c6;
        const char* c7;
        TCSKulTip expected;
    } const kinds[] = {{"E", "", TCSKulTip::csTSVar},
                       {"E", "E", TCSKulTip::csTarihVar},
                       {"", "", TCSKulTip::csSubeVar},
                       {"H", "Evet", TCSKulTip::csTSYok}};
    // Both fields decide together: E alone gives csTSVar, E in both gives csTarihVar, two empty
    // fields give csSubeVar, and H with Evet gives csTSYok.
    for (const auto& k : kinds) {
        S().SetC_Yedek6(QString::fromLatin1(k.c6));
        S().SetC_Yedek7(QString::fromLatin1(k.c7));
        EXPECT_EQ(S().CSKulTip(), k.expected) << k.c6 << "/" << k.c7;
    }

    // Rates are kept with two decimals and a half goes up: 18.125 becomes 18.13, where rounding to
    // the even digit would give 18.12.
    S().SetKdvOranArr(1, 18.125);
    EXPECT_DOUBLE_EQ(S().KdvOranArr(1), 18.13);
    S().SetKdvOranArr(1, 17.999);
    EXPECT_DOUBLE_EQ(S().KdvOranArr(1), 18.0);

    EXPECT_EQ(S().MuhFisBas(), QLatin1Char('H')); // nothing stored yet
    S().SetMuhFisBas(QLatin1Char('E'));
    EXPECT_EQ(S().MuhFisBas(), QLatin1Char('E'));

    // Code characters: a code below the blank reads as a blank.
    S().SetalOtv_hangi_satkod(QChar(char16_t(5)));
    EXPECT_EQ(S().alOtv_hangi_satkod(), QLatin1Char(' '));
    S().SetalOtv_hangi_satkod(QLatin1Char('3'));
    EXPECT_EQ(S().alOtv_hangi_satkod(), QLatin1Char('3'));

    // Flags store true exactly for 'E'.
    S().SetLocal_Depo(QLatin1Char('e'));
    EXPECT_EQ(S().Local_Depo(), QLatin1Char('H'));

    // Any code other than the start value 0 tested above would do here: with 4 the session no
    // longer counts as the holding, and the restriction text carries the new code.
    S().SetIsletme_Kodu(4);
    EXPECT_FALSE(S().HoldingMi());
    EXPECT_EQ(S().WhrIsletmeVal(), QStringLiteral(" (ISLETME_KODU = 4 ) "));

    EXPECT_EQ(S().Sube_Sayisi(), 0);
    // An empty list has no first entry, so even index 0 raises.
    EXPECT_THROW(S().Sube_Kodu(0), EListError);
    S().SetSubelerListesi({QStringLiteral("7"), QStringLiteral("12")});
    // Branches count from 0: with 7 and 12 in the list, index 1 gives 12 and index 2 is already
    // out of range.
    EXPECT_EQ(S().Sube_Kodu(1), 12);
    EXPECT_THROW(S().Sube_Kodu(2), EListError);
}

TEST_F(BusinessArea, VELQORCheckNeedsTheInstallationTheSwitchAndOnRequestPrograms)
{
    const QString key = QStringLiteral("Software\\Kovara\\9.0\\KvxFile");
    S().SetVELQORVarMi(true);
    EXPECT_FALSE(S().CheckVELQOR(false)); // not installed
    {
        TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
        // The second argument creates the key when it is missing. The key's presence is what
        // counts as an installation.
        ASSERT_TRUE(reg.OpenKey(key, true));
    }
    EXPECT_TRUE(S().CheckVELQOR(false));
    // With true, the check also asks for at least one entry in the program list. A list that was
    // never filled and a list filled with nothing both give false.
    EXPECT_FALSE(S().CheckVELQOR(true)); // no program list yet
    S().FillVELQORPrograms();
    EXPECT_FALSE(S().CheckVELQOR(true)); // an empty one
    TVELQORProgramlari p;
    // The record's content plays no part in the check. One zeroed entry is enough to make the list
    // count as filled.
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    S().VELQORProgramObj()->Add(p);
    EXPECT_TRUE(S().CheckVELQOR(true));
    // With the switch off the answer is false, although the key and the program entry are both
    // still there.
    S().SetVELQORVarMi(false);
    EXPECT_FALSE(S().CheckVELQOR(false));
    // The key lies outside the session, so it is removed here to keep it from counting as an
    // installation in a later test.
    TRegistry(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite).DeleteKey(QStringLiteral("\\") + key);
}

// ---- Client registration -----------------------------------------------------------------

class Registration : public BusinessAreaTestBase {
protected:
    // The values differ where they can, so that a swapped pair of arguments shows in the statement
    // text. The user name holds a quote to test the quoting in both dialects.
    void SetUp() override
    {
        S().SetKovara_User(7);
        S().SetKovara_User_Name(QStringLiteral("O'NEIL"));
        S().SetIsletme_Kodu(2);
        S().SetKovara_Sube(5);
        S().SetMerkezMi(false);
        S().SetLog_Tutulacak(QLatin1Char('E'));
        S().SetIleriGuvenlikSistemi(QLatin1Char('2'));
        S().SetKovara_UserGrp(-1);
        S().SetWorkPlaceVarMi(true);
        S().SetCariKulTipi(TCariKulTipi::CktSubeli);
        S().SetSubeliMuhasebe(true);
        S().SetEsnekYapVarMi(false);
        // CheckText below builds its value with the same handle, and the two have to stay equal.
        S().SetMainFormHandle(4242);
    }
    // The check value as the registration sends it, for the session's database type.
    QString CheckText()
    {
        // Built anew at each call because the database type is part of the value, and one of the
        // tests switches it halfway.
        TSessionCheckValues v;
        v.DataBaseType = S().DataBaseType();
        v.ExeFileName = QFileInfo(GetThisModuleFileName()).fileName();
        v.MainWindowHandle = 4242;
        return BuildSessionCheckText(v);
    }
};

TEST_F(Registration, StatementTextsOfBothDialects)
{
    // The arguments follow the order user, name, business, branch, head-office flag, log,
    // security, group, workplace, account use, branch accounting and flexible structure, with true
    // written as E and false as H. Only the group varies, so it is the placeholder. It is filled
    // in before the check text is appended, so a percent sign in that text is left alone.
    const QString sqlServerArgs = QStringLiteral("7,'O''NEIL',2,5,'H','E','2',%1,'E',2,1,'H',");
    EXPECT_EQ(S().SessionRegistrationStatement(true),
              QStringLiteral("EXEC KSP_WDKVXSESGUNCELLE ") + sqlServerArgs.arg(-1) + SQLQuotedStr(CheckText()));
    EXPECT_EQ(S().SessionRegistrationStatement(false), QStringLiteral("EXEC KSP_KVXSESSIL"));
    // A group of -999 selects the procedure with the _EX ending, while -1 and 3 use the plain one.
    // The argument list has the same shape in both, and signing off does not depend on the group.
    S().SetKovara_UserGrp(-999);
    EXPECT_EQ(S().SessionRegistrationStatement(true),
              QStringLiteral("EXEC KSP_WDKVXSESGUNCELLE_EX ") + sqlServerArgs.arg(-999) + SQLQuotedStr(CheckText()));
    EXPECT_EQ(S().SessionRegistrationStatement(false), QStringLiteral("EXEC KSP_KVXSESSIL"));

    S().SetDataBaseType(TDataBaseType::dtOracle);
    QString scrambled = QStringLiteral("O'NEIL");
    // For Oracle the name is sent scrambled, and quoted only after that. The helper changes its
    // argument in place, and the check below makes sure that it really changed something.
    ScrambleTextWithDefaults(scrambled, true, false);
    ASSERT_NE(scrambled, QStringLiteral("O'NEIL"));
    const QString oracleArgs = QStringLiteral("7,") + SQLQuotedStr(scrambled) + QStringLiteral(",2,5,'H','E','2',-999,'E',2,1,'H',");
    EXPECT_EQ(S().SessionRegistrationStatement(true), QStringLiteral("BEGIN KSP_WDKVXSESGUNCELLE_EX(") + oracleArgs
                                                          + SQLQuotedStr(CheckText()) + QStringLiteral("); END;"));
    S().SetKovara_UserGrp(3);
    EXPECT_TRUE(S().SessionRegistrationStatement(true).startsWith(QStringLiteral("BEGIN KSP_WDKVXSESGUNCELLE(7,")));
    EXPECT_EQ(S().SessionRegistrationStatement(false), QStringLiteral("BEGIN KSP_KVXSESSIL; END;"));
}

TEST_F(Registration, RowAppearsAndGoesOnTheEmbeddedDatabase)
{
    const QString columns = QStringLiteral(
        "SELECT KULLANICI_NO, KULLANICI_ADI, ISLETME_KODU, SUBE_KODU, MERKEZMI, LOGTUTULSUN, ILERIGUVENLIK, "
        "KULLANICI_GRUBU, WORKPLACE, CARIKULTIPI, SUBELIMUHASEBE, ESNEKYAP, EXMODU FROM KVXSESSION");
    S().KvxSessionAyarla(true);
    // The row holds the name with its single quote, and the last column is H because the plain
    // procedure was used.
    EXPECT_EQ(Rows(columns), QStringList{QStringLiteral("7|O'NEIL|2|5|H|E|2|-1|E|2|1|H|H")});
    EXPECT_EQ(Rows(QStringLiteral("SELECT OTURUMKONTROL FROM KVXSESSION")), QStringList{CheckText()});

    // Registering again updates the connection's row; the "_EX" form is marked.
    S().SetKovara_UserGrp(-999);
    S().SetKovara_Sube(6);
    S().KvxSessionAyarla(true);
    // There is still exactly one row, now with the new branch and group, and E marks the extended
    // procedure.
    EXPECT_EQ(Rows(QStringLiteral("SELECT SUBE_KODU, KULLANICI_GRUBU, EXMODU FROM KVXSESSION")),
              QStringList{QStringLiteral("6|-999|E")});

    // Signing off takes the connection's row out again.
    S().KvxSessionAyarla(false);
    EXPECT_TRUE(Rows(columns).isEmpty());
}

TEST_F(Registration, AFailingStatementRaises)
{
    // A database without the procedures: the failure reaches the caller.
    Exec(QStringLiteral("DROP TABLE KVXSESSION"));
    EXPECT_THROW(S().KvxSessionAyarla(true), Exception);
}

// ---- Threads -------------------------------------------------------------------------------

class TProbe : public TCoreThread {
public:
    using TCoreThread::TCoreThread;
    TG_VClass* Seen = nullptr;

protected:
    void InternalIPSExecute() override { Seen = CurrentGVClass(); }
    void run() override
    {
        // The base class sets up the thread's slots, calls InternalIPSExecute and clears up, all
        // before the next line reads the slot. The probe therefore sees the state during the work
        // and the state after it.
        TCoreThread::run();
        After = CurrentGVClass();
    }

public:
    // Starts as a value that is neither null nor a real session and is never dereferenced. A null
    // found later must have been written by the thread.
    TG_VClass* After = reinterpret_cast<TG_VClass*>(1);
};

TEST_F(BusinessArea, WorkerThreadCarriesTheBusinessAreaSlot)
{
    TProbe t;
    t.start();
    // The probe's fields are read only after the thread has ended, so no lock is needed.
    t.wait();
    EXPECT_EQ(t.Seen, &S());
    EXPECT_EQ(t.After, nullptr);

    // Entering and leaving a stack global on this thread restores the slot.
    const IStackGlobalPtr sg = FindSGProviderClass(QStringLiteral("TGVSGProvider"))
                                   ->GetStackGlobal(MakeDataGlobal(nullptr, nullptr, 0, nullptr));
    sg->EnterIPSBlock();
    // The stack global was made with null pointers, so its own empty slot is in force inside the
    // block. Enter and leave must come in pairs, since leaving is what brings the session back.
    EXPECT_EQ(CurrentGVClass(), nullptr);
    sg->LeaveIPSBlock();
    EXPECT_EQ(CurrentGVClass(), &S());
}

// ---- Business-area lookup library ------------------------------------------------------------

class LookupLibrary : public BusinessAreaTestBase {
protected:
    // Loaded libraries stay loaded for the whole program. Unloading before each test makes the
    // checks without a library hold, and unloading after it leaves none behind for other tests.
    void SetUp() override { UnloadAllSupportDlls(); }
    void TearDown() override { UnloadAllSupportDlls(); }
    QString InstallLibrary()
    {
        QDir(Inst.Root()).mkpath(QStringLiteral("TEMELSET"));
        return Inst.Put(StandInFile("sarnitdb.DLL"), Inst.Root() + QStringLiteral("TEMELSET/"),
                        QStringLiteral("sarnitdb.DLL"));
    }
    // The library keeps a record of its calls, which is how the tests see the arguments that
    // reached it.
    QStringList Calls() { return RecordedCalls(GenelDLLHandle(gdBusinessAreaDLL)); }
};

TEST_F(LookupLibrary, MasterCardOpensThroughTheLibrary)
{
    EXPECT_FALSE(OpenSabitKart(QStringLiteral("  "))); // no code, no focused edit
    // This has to run before the library is installed, as it checks the answer without one.
    EXPECT_FALSE(OpenSabitKart(QStringLiteral("120.01"))); // no library
    InstallLibrary();
    // The blanks around the code are removed before the call, as the recorded 120.01 shows.
    EXPECT_TRUE(OpenSabitKart(QStringLiteral(" 120.01 ")));
    S().InternalOpenMasterCard(QStringLiteral("320"));
    // This code makes the library answer with a warning, which must reach the caller as an
    // exception.
    EXPECT_THROW(OpenSabitKart(QStringLiteral("!warning:Kart yok")), EKovaraWarning);
    // Only the first two records are compared, which leaves the warning call out of the check.
    EXPECT_EQ(Calls().mid(0, 2), (QStringList{QStringLiteral("SabitKartAc code=120.01 ctx=1 main=1"),
                                              QStringLiteral("SabitKartAc code=320 ctx=1 main=1")}));
}

TEST_F(LookupLibrary, LookupDefinitionGoesToTheLibraryWhenPresent)
{
    QObject lookup;
    S().ChangeLookUpDefinition(&lookup); // no library: nothing happens
    // Points the program folder at the place where the library is about to be put.
    S().SetProg_Dir(Inst.Root() + QStringLiteral("TEMELSET/"));
    InstallLibrary();
    S().ChangeLookUpDefinition(&lookup);
    // One record in all: the call made before the library was there left no trace and was not made
    // up for later.
    EXPECT_EQ(Calls(), QStringList{QStringLiteral("ChangeLookUpDefinition lookup=set ctx=1 main=1")});
}

} // namespace
