/*
 * Checks the session object itself and the automation object behind it, which holds most of the
 * session's values. A session creates that object or is given a host's, and the tests compare what
 * one side writes with what the other side reads, including the conversion between flag characters
 * and automation booleans. Further tests cover the SQL restriction text, the query information
 * XML, the fallback for a host without the optional interfaces, the Oracle login rule and the
 * entry date hook. There is no fixture, so a test that changes process-wide hooks puts them back
 * itself.
 */
#include "core/basis_class.h"
#include "core/kovara_hash.h"
#include "core/report_list.h"
#include "core/session_aux_records.h"
#include "core/thread_contexts.h"
#include "core/wd_sl_global.h"
#include "platform/rtl_exceptions.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

// A session whose class restricts tables by branch.
class TBranchSession : public TBasisClass {
public:
    explicit TBranchSession(TCreateKey k) : TBasisClass(k) {}
    QString GetOwnTblWhrFN() override { return QStringLiteral("SUBE_KODU"); }
};

// An automation object without the optional interfaces, as an older host's.
class TPlainSLGlobal : public TWDSLGlobal {
    Q_OBJECT
protected:
    void* GetInterface(const QUuid& iid) override
    {
        // Returning null for these two identifiers makes the session use its own fields; other
        // interfaces are still answered by the base class.
        if (iid == IKPSData::IID() || iid == IIntegration5_0_2::IID())
            return nullptr;
        return TWDSLGlobal::GetInterface(iid);
    }
};

// Reads one property through its getter. The value is initialised first, so a failed call gives a
// defined default besides the failed expectation.
template <class I, class T>
T Member(const IPtr<I>& sl, HRESULT (I::*get)(T*))
{
    T v{};
    EXPECT_EQ(((sl.get())->*get)(&v), S_OK);
    return v;
}

TEST(Session, StandaloneDefaultsAndSlot)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    EXPECT_EQ(CurrentBasisClass(), s.get());
    EXPECT_FALSE(s->SLGlobalActive());

    // Values of a new automation object.
    EXPECT_EQ(s->DataBaseType(), TDataBaseType::dtMsSQL);
    EXPECT_EQ(s->Kovara_User(), 0);
    EXPECT_EQ(s->DataBaseName(), QString());
    EXPECT_FALSE(s->AdminMi());
    EXPECT_FALSE(s->TblWhrFNValue().isValid());
    EXPECT_EQ(s->TblWhrFN(), QString());
    EXPECT_EQ(s->Log_Tutulacak(), QLatin1Char('H'));
    // Values the set-up gives.
    EXPECT_EQ(s->KovaraCulture(), TKovaraCulture::kcTurkey);
    EXPECT_EQ(s->KovaraAppEnv(), TKovaraAppEnv::kaeWindows);
    EXPECT_EQ(s->KovaraKey(), QStringLiteral("Software\\Kovara\\9.0\\Murvex"));
    EXPECT_EQ(s->FormInfoKey(), QStringLiteral("Software\\Kovara\\9.0\\Murvex\\FormInfo"));
    // The cast is needed because the unsigned literal does not fit a signed 32-bit number; the
    // result is -16777214.
    EXPECT_EQ(s->FocusColor(), static_cast<std::int32_t>(0xFF000002u));
    EXPECT_EQ(s->FormColor(), -16777201);
    EXPECT_EQ(s->KovaraTableNames().size(), 24);
    EXPECT_EQ(s->KovaraTableNames().first(), QStringLiteral("DOVIZ"));
    EXPECT_EQ(s->KovaraTableNames().last(), QStringLiteral("TBLRESTSERVICEPORTS"));
    EXPECT_EQ(s->GetVELQORPaketNo(), 5000);
    EXPECT_TRUE(s->Supports502Integration());
    EXPECT_EQ(s->OrtakProgDir(), s->RootProgDir() + QStringLiteral("Ortak/"));
    EXPECT_EQ(s->GetSGProviderClassName(), QStringLiteral("TBasisSGProvider"));
    // Starts with a list inside, so that the empty optional after the call proves that the session
    // cleared it.
    TSessInitParams params = QList<TSessInitParam>{};
    EXPECT_EQ(s->GetSessInitPckInstructionSet(params), QString());
    EXPECT_FALSE(params.has_value());

    s.reset();
    // The destroyed session also leaves the current slot, so nobody is handed a dangling pointer.
    EXPECT_EQ(CurrentBasisClass(), nullptr);
}

TEST(Session, FlagCharactersStoreTrueOnlyForUpperCaseE)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    struct Flag {
        const char* name;
        std::function<void(QChar)> write;
        std::function<QChar()> read;
    };
    const Flag flags[] = {
        {"EnterSupport", [&](QChar c) { s->SetEnterSupport(c); }, [&] { return s->EnterSupport(); }},
        {"Log_Tutulacak", [&](QChar c) { s->SetLog_Tutulacak(c); }, [&] { return s->Log_Tutulacak(); }},
        {"OldLogRec", [&](QChar c) { s->SetOldLogRec(c); }, [&] { return s->OldLogRec(); }},
        {"Proje_Uygulamasi", [&](QChar c) { s->SetProje_Uygulamasi(c); }, [&] { return s->Proje_Uygulamasi(); }},
        {"KulHakDevir", [&](QChar c) { s->SetKulHakDevir(c); }, [&] { return s->KulHakDevir(); }},
        {"Hes_Sev_Sab", [&](QChar c) { s->Muh_Ozel().SetHes_Sev_Sab(c); }, [&] { return s->Muh_Ozel().Hes_Sev_Sab(); }},
    };
    for (const Flag& f : flags) {
        // The order matters: E is written a second time after two false values, which shows that a
        // flag can be set again, and h at the end clears it.
        for (const auto& [written, read] : {std::pair{'E', 'E'}, {'e', 'H'}, {'X', 'H'}, {'E', 'E'}, {'h', 'H'}}) {
            f.write(QLatin1Char(written));
            EXPECT_EQ(f.read(), QLatin1Char(read)) << f.name << " written " << written;
        }
    }
    // Through the automation object the flag is an automation boolean.
    s->SetLog_Tutulacak(QLatin1Char('E'));
    EXPECT_EQ(Member(s->SLBasisClass(), &ISLBasisClass::Get_LogActive), VARIANT_TRUE);
}

TEST(Session, AutomationObjectStoresMembersAsSpecifiedPerKind)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    const ISLBasisClassPtr sl = s->SLBasisClass();
    // One-byte booleans read back as -1; the others keep the written value.
    ASSERT_EQ(sl->Set_AdminMi(1), S_OK);
    EXPECT_EQ(Member(sl, &ISLBasisClass::Get_AdminMi), VARIANT_TRUE);
    ASSERT_EQ(sl->Set_LogActive(1), S_OK);
    EXPECT_EQ(Member(sl, &ISLBasisClass::Get_LogActive), 1);
    // The flag character is E although the stored boolean is 1 and not -1.
    EXPECT_EQ(s->Log_Tutulacak(), QLatin1Char('E'));

    // SLAppName reads empty whatever is written.
    ASSERT_EQ(sl->Set_SLAppName(QStringLiteral("Script")), S_OK);
    EXPECT_EQ(s->SLAppName(), QString());

    // The helpers are the same object on every read.
    const ICustomPrmPtr first = Member(sl, &ISLBasisClass::Get_CustomParams);
    const ICustomPrmPtr second = Member(sl, &ISLBasisClass::Get_CustomParams);
    EXPECT_EQ(first, second);
    // Writing through one pointer and reading through the other shows that both share one set of
    // parameters.
    ASSERT_EQ(first->AddPrgItem(QStringLiteral("GENEL"), QStringLiteral("X"), QStringLiteral("1")), S_OK);
    QString v;
    ASSERT_EQ(second->GrpStrValue(QStringLiteral("GENEL"), QStringLiteral("X"), &v), S_OK);
    EXPECT_EQ(v, QStringLiteral("1"));

    // Account-code levels exist for 1 to 10 only.
    s->Muh_Ozel().SetSeviyeler(10, 4);
    EXPECT_EQ(s->Muh_Ozel().Seviyeler(10), 4);
    // One above and one below the range both fail, and the session turns the error into an
    // exception.
    EXPECT_THROW(s->Muh_Ozel().SetSeviyeler(11, 4), EOleException);
    EXPECT_THROW(s->Muh_Ozel().Seviyeler(0), EOleException);
}

TEST(Session, AdvancedSecurityCharacter)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    const ISLBasisClassPtr sl = s->SLBasisClass();
    struct Case {
        std::int16_t member;
        char read;
        bool rowLevel, columnLevel;
    };
    // The number is read as text and its first character counts, so 13 reads as 1 and gives row
    // security alone. 2 gives column security, 3 gives both and 0 neither. -1 reads as H, which
    // stands for off.
    for (const Case& c : {Case{13, '1', true, false}, Case{-1, 'H', false, false}, Case{3, '3', true, true},
                          Case{2, '2', false, true}, Case{0, '0', false, false}}) {
        ASSERT_EQ(sl->Set_AdvancedSecuritySystem(c.member), S_OK);
        EXPECT_EQ(s->IleriGuvenlikSistemi(), QLatin1Char(c.read)) << c.member;
        EXPECT_EQ(s->SatBazGuvenlik(), c.rowLevel) << c.member;
        EXPECT_EQ(s->KolBazGuenlik(), c.columnLevel) << c.member;
    }
    // The other direction: H in either case and a tab are stored as -1, a digit as its number.
    for (const auto& [written, stored] : {std::pair{'h', -1}, {'H', -1}, {'\t', -1}, {'3', 3}, {'0', 0}}) {
        s->SetIleriGuvenlikSistemi(QLatin1Char(written));
        EXPECT_EQ(Member(sl, &ISLBasisClass::Get_AdvancedSecuritySystem), stored) << written;
    }
    EXPECT_THROW(s->SetIleriGuvenlikSistemi(QLatin1Char('X')), EConvertError);
    // The refused X leaves the 0 from the last pair in place.
    EXPECT_EQ(Member(sl, &ISLBasisClass::Get_AdvancedSecuritySystem), 0);
}

TEST(Session, RestrictionTextAndSqlLiterals)
{
    auto s = TBasisClass::Create<TBranchSession>(TKovaraProgram::kpSarnit);
    // Zero is a real restriction value and must not be mistaken for an unset one.
    s->SetTblWhrFNValue(QVariant::fromValue<short>(0));
    EXPECT_EQ(s->WhereXValue(), QStringLiteral(" (SUBE_KODU = 0) "));
    s->SetTblWhrFNValue(QStringLiteral("O'NEIL"));
    EXPECT_EQ(s->WhereXValue(), QStringLiteral(" (SUBE_KODU = 'O''NEIL') "));
    // GetValue returns the raw text, GetValueState the quoted SQL form with the inner quote
    // doubled.
    EXPECT_EQ(s->GetValue(), QStringLiteral("O'NEIL"));
    EXPECT_EQ(s->GetValueState(), QStringLiteral("'O''NEIL'"));

    // Integers become plain digits, and texts are quoted with each inner quote doubled: a'b' turns
    // into 'a''b'''. Null, floating-point and boolean values have no literal and give an empty
    // text.
    const std::pair<QVariant, QString> literals[] = {
        {QVariant(), QString()},
        {QVariant::fromValue(nullptr), QString()},
        {QVariant::fromValue<short>(-5), QStringLiteral("-5")},
        {QVariant::fromValue<int>(70000), QStringLiteral("70000")},
        {QVariant::fromValue<uchar>(200), QStringLiteral("200")},
        {QVariant(QStringLiteral("a'b'")), QStringLiteral("'a''b'''")},
        {QVariant(1.5), QString()},
        {QVariant(true), QString()},
    };
    for (const auto& [v, expected] : literals)
        EXPECT_EQ(VarToSQLLiteral(v), expected) << v.typeName();

    // A blank own column falls back to the automation object's (empty here).
    auto plain = TBasisClass::Create(TKovaraProgram::kpSarnit);
    plain->SetTblWhrFNValue(7);
    EXPECT_EQ(plain->WhereXValue(), QStringLiteral(" ( = 7) "));
}

TEST(Session, QueryInformationXml)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    s->SetKovara_Modul(85);
    s->SetKovara_Program(1);
    s->SetKovara_User(1);
    s->SetLoginName(QStringLiteral("AYSE"));
    s->SetOldLogRec(QLatin1Char('E'));
    // The program name in the XML is that of the running test binary, so it is worked out here.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Passing true writes E into Log, and false writes H. The computer name and caption, which are
    // not set, appear as a single blank.
    EXPECT_EQ(s->GetExecutedSQLInfo(true),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-9\"?><KvxQInfo>"
                             "<MNo><![CDATA[85]]></MNo><PNo><![CDATA[1]]></PNo><NKul><![CDATA[1]]></NKul>"
                             "<LName><![CDATA[AYSE]]></LName><PCName><![CDATA[ ]]></PCName>"
                             "<Log><![CDATA[E]]></Log><OldLogRec><![CDATA[E]]></OldLogRec>"
                             "<ExPrgName><![CDATA[")
                  + exe + QStringLiteral("]]></ExPrgName><FrmCap><![CDATA[ ]]></FrmCap></KvxQInfo>\r\n"));
    // A caption cannot end the CDATA section early.
    s->SetKovara_Menu_Baslik(QStringLiteral(" Fatura ]]> Liste "));
    // The caption is trimmed, and its ]]> is split over two sections: the first ends after the two
    // brackets and the second starts with the > sign.
    EXPECT_TRUE(s->GetExecutedSQLInfo(false).contains(
        QStringLiteral("<FrmCap><![CDATA[Fatura ]]]]><![CDATA[> Liste]]></FrmCap>")));
    EXPECT_TRUE(s->GetExecutedSQLInfo(false).contains(QStringLiteral("<Log><![CDATA[H]]></Log>")));
}

TEST(Session, ModuleNumbersLockAndOwnFieldsWithoutKpsData)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    s->SetKovara_Program(3);
    // While locked, writes are dropped without an error, so the program number stays 3 and the
    // module number keeps its initial 0.
    s->LockModProgNumbers();
    s->SetKovara_Program(9);
    s->SetKovara_Modul(9);
    EXPECT_EQ(s->Kovara_Program(), 3);
    EXPECT_EQ(s->Kovara_Modul(), 0);
    s->UnLockModProgNumbers();
    s->SetKovara_Program(9);
    EXPECT_EQ(s->Kovara_Program(), 9);
    // The numbers live in the automation object's IKPSData.
    EXPECT_EQ(Member(s->SLBasisClass().As<IKPSData>(), &IKPSData::Get_ProgramId), 9);

    // A host object without IKPSData or IIntegration5_0_2: own fields, and the
    // integration switches read false and ignore writes.
    auto hosted = TBasisClass::Create(TKovaraProgram::kpSarnit, ISLBasisClassPtr(new TPlainSLGlobal()));
    EXPECT_TRUE(hosted->SLGlobalActive());
    hosted->SetKovara_Modul(70000); // kept as a 16-bit number
    // 70000 does not fit 16 bits and wraps to 70000 - 65536 = 4464.
    EXPECT_EQ(hosted->Kovara_Modul(), static_cast<std::int16_t>(70000));
    hosted->SetKovara_Menu_Baslik(QStringLiteral("Caption"));
    EXPECT_EQ(hosted->Kovara_Menu_Baslik(), QStringLiteral("Caption"));
    hosted->SetMuhEnteg(true);
    EXPECT_FALSE(hosted->MuhEnteg());
    EXPECT_FALSE(hosted->Supports502Integration());
}

TEST(Session, HostedSessionLeavesHostValuesAlone)
{
    ISLBasisClassPtr host(new TWDSLGlobal());
    ASSERT_EQ(host->Set_KovaraCulture(TKovaraCulture::kcRussian), S_OK);
    ASSERT_EQ(host->Set_TblWhrFNValue(QVariant(5)), S_OK);
    {
        // The inner block ends the session before the last check, because its destruction must not
        // reset the restriction value that belongs to the host.
        auto s = TBasisClass::Create(TKovaraProgram::kpSarnit, host);
        EXPECT_EQ(s->KovaraCulture(), TKovaraCulture::kcRussian);
        EXPECT_EQ(s->TblWhrFNValue(), QVariant(5));
    }
    EXPECT_EQ(Member(host, &ISLBasisClass::Get_TblWhrFNValue), QVariant(5));
}

TEST(Session, DatabaseNameOnOracleBecomesTheLogin)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    SetDBPasswordSettingsProviderForTests([] {
        TDBPasswordSettings settings;
        settings.CompanySchemaPassword = QStringLiteral("schema-secret");
        return settings;
    });
    TBasisClass::Hooks().DBPassword = [](const TBasisClass&, TDataBaseType, TKovaraProgram, const QString& user,
                                         const QString& password) { return user + QLatin1Char('/') + password; };
    // The type is still SQL Server here, so this is stored as the database name. After the switch
    // to Oracle the second name becomes the login, and its password is derived from the company
    // schema password.
    s->SetDataBaseName(QStringLiteral("KOVARADB"));
    s->SetDataBaseType(TDataBaseType::dtOracle);
    s->SetDataBaseName(QStringLiteral("FIRMA01"));
    // Hooks and settings are shared by the process and are put back before later tests can meet
    // them.
    TBasisClass::Hooks() = TBasisClassHooks();
    SetDBPasswordSettingsProviderForTests(nullptr);

    EXPECT_EQ(s->DataBaseName(), QStringLiteral("KOVARADB"));
    EXPECT_EQ(s->DB_UserName(), QStringLiteral("FIRMA01"));
    EXPECT_EQ(s->DB_PassWord(), QStringLiteral("FIRMA01/schema-secret"));
}

TEST(Session, FiscalYearAndInternalObjects)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpHovanta);
    // 2004 and 2005 are the two sides of the limit from which a year counts as YTL.
    s->SetSirketYili(2004);
    EXPECT_FALSE(s->YTLSirket());
    s->SetSirketYili(2005);
    EXPECT_TRUE(s->YTLSirket());
    EXPECT_EQ(s->GetVELQORPaketNo(), 5001);

    EXPECT_EQ(s->ReportList(), nullptr);
    s->PrepareReportList();
    TReportList* list = s->ReportList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->XMLData(), QStringLiteral("<RaporListesi/>")) << "the session keeps its reports as XML";
    // A second call keeps the existing list, so pointers handed out earlier stay valid.
    s->PrepareReportList();
    EXPECT_EQ(s->ReportList(), list);
    s->FillVELQORPrograms();
    ASSERT_NE(s->VELQORProgramObj(), nullptr);
    EXPECT_EQ(s->VELQORProgramObj()->VELQORModulNo(), 5001);
    s->FillIslemHesKodlari();
    EXPECT_NE(s->IslemHesapKodlari(), nullptr);

    // No text of the custom parameters names an object: writes to the
    // reserved group are refused, and a reload leaves the session's objects alone.
    const ICustomPrmPtr prm = s->PrgParam();
    // A number that looks like an object address, but a little off the real one, so that any use
    // of it would show.
    const QString address = QString::number(reinterpret_cast<quintptr>(list) + 8);
    // The refusal is silent: the call reports S_OK, and the search below shows that nothing was
    // stored.
    ASSERT_EQ(prm->AddPrgItem(InternalObjGroup(), QStringLiteral("TREPORTLIST"), address), S_OK);
    ASSERT_EQ(prm->Set_Value(ParamRecKey(InternalObjGroup(), QStringLiteral("TREPORTLIST")), address), S_OK);
    // Starts as true, so the false afterwards must have been written by the call.
    WordBool found = VARIANT_TRUE;
    ASSERT_EQ(prm->FindGrpVal(InternalObjGroup(), QStringLiteral("TREPORTLIST"), &found), S_OK);
    EXPECT_EQ(found, VARIANT_FALSE);
    EXPECT_EQ(s->ReportList(), list);
    ASSERT_EQ(prm->LoadPrgItems(), S_OK);
    EXPECT_EQ(s->ReportList(), list);
    EXPECT_EQ(s->ReportList()->Items().Count(), 0);
}

TEST(Session, EntryDateHookSeesTheChangedDayCount)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    const double today = TDateTime::Today().Value();
    s->SetEnt_Kayit_Tar(TDateTime(today - 3));
    QString stored;
    ASSERT_EQ(s->PrgParam()->Get_Value(QStringLiteral("{$INTERNALENTKEY}"), &stored), S_OK);
    // The date is stored as the number of days before today, so today - 3 becomes 3.
    EXPECT_EQ(stored, QStringLiteral("3"));

    QList<int> calls;
    s->SetOnAutoEntTarDegis([&](std::int32_t delta) {
        calls << delta;
        s->Ent_Kayit_Tar(); // detached while it runs: no second call
    });
    // Reading an unchanged date does not call the hook.
    EXPECT_EQ(s->Ent_Kayit_Tar().Value(), today - 3);
    EXPECT_TRUE(calls.isEmpty());
    s->SetInternal_Ent_Kayit_Tar(TDateTime(today - 5));
    EXPECT_EQ(s->Ent_Kayit_Tar().Value(), today - 5);
    // The difference is new date minus old date: (today - 5) - (today - 3) = -2, reported once.
    EXPECT_EQ(calls, QList<int>{-2});
    // The hook is detached while it runs and has to be back in place afterwards.
    EXPECT_TRUE(bool(s->OnAutoEntTarDegis()));
}

} // namespace

#include "session_test.moc"
