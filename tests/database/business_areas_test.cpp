/*
 * Checks the statement texts, key handling and thread hand-over of two session classes, then the
 * automation client that both share a kernel through. The first group works on returned texts and
 * session state alone. The kernel group registers a fake COM class whose objects append their
 * calls to one global log, so the assertions compare call order and arguments as text. Its fixture
 * needs the factory, the registry values and the session set-up in place before a client is
 * created, and takes them away again before the base fixture clears the thread's current sessions.
 */
#include "database/fixed_asset_business_area.h"
#include "database/personnel_business_area.h"

#include "core/custom_prm_intf.h"
#include "core/session_aux_records.h"
#include "core/session_setup.h"
#include "core/thread_contexts.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kvx;

namespace {

// ---- Personnel area ---------------------------------------------------------------------------------

TEST(PersonnelArea, SessionAndLoginStatementsByDatabaseType)
{
    using T = TDataBaseType;
    // The value is passed with its SQL quotes already on, and the expected texts hold it
    // unchanged, so the builder must not quote it a second time.
    const QString w = QStringLiteral("'IS01'");
    // One row per database type and flag. With Guncelle true the old login row is deleted and a
    // new one inserted; with false there is only the delete.
    struct Case {
        T Type;
        bool Guncelle;
        QStringList Login;
    };
    // SQL Server gets one batch that first creates the global temporary table if it is missing,
    // while Oracle gets separate statements. For AS400 both flags give an empty list, which a
    // caller has to accept as nothing to run.
    const Case cases[] = {
        {T::dtMsSQL, true,
         {QStringLiteral("IF OBJECT_ID('tempdb..##JELVORALOGIN') IS NULL \r\n BEGIN \r\n  CREATE TABLE ##JELVORALOGIN("
                         "PROCESSID VARCHAR(75),ISYERI VARCHAR(8), USERID SMALLINT)\r\n END;\r\nDELETE FROM ##JELVORALOGIN "
                         "WHERE PROCESSID = DBO.KVXPROCESSID();\r\nINSERT INTO ##JELVORALOGIN VALUES(DBO.KVXPROCESSID(),'IS01',7)")}},
        {T::dtMsSQL, false,
         {QStringLiteral("IF OBJECT_ID('tempdb..##JELVORALOGIN') IS NOT NULL\r\nDELETE FROM ##JELVORALOGIN WHERE "
                         "PROCESSID=DBO.KVXPROCESSID()")}},
        {T::dtOracle, true,
         {QStringLiteral("DELETE FROM JELVORALOGIN WHERE TARIH < SYSDATE"),
          QStringLiteral("INSERT INTO JELVORALOGIN VALUES(KVXPROCESSID,'IS01',7,SYSDATE)")}},
        {T::dtOracle, false, {QStringLiteral("DELETE FROM JELVORALOGIN WHERE PROCESSID=KVXPROCESSID")}},
        {T::dtAS400, true, {}},
        {T::dtAS400, false, {}},
    };
    for (const Case& c : cases) {
        // The trace number is the type's ordinal times ten plus the flag, so a last digit of 1
        // marks a row with Guncelle true.
        SCOPED_TRACE(static_cast<int>(c.Type) * 10 + c.Guncelle);
        EXPECT_EQ(JelvoraLoginStatements(c.Type, c.Guncelle, w, 7), c.Login);
    }
    // SQL Server runs two procedures in this order. Oracle calls just the second one, wrapped in
    // an anonymous block.
    EXPECT_EQ(JelvoraSessionDeleteStatements(T::dtMsSQL),
              QStringList({QStringLiteral("EXEC KSP_JELVORAKVXSESSIL"), QStringLiteral("EXEC KSP_KVXSESSIL")}));
    EXPECT_EQ(JelvoraSessionDeleteStatements(T::dtAS400), JelvoraSessionDeleteStatements(T::dtMsSQL));
    EXPECT_EQ(JelvoraSessionDeleteStatements(T::dtOracle), QStringList({QStringLiteral("BEGIN KSP_KVXSESSIL; END;")}));
    // The arguments are finished SQL literals. They are joined with commas and follow the name
    // after EXEC, or stand in parentheses inside the Oracle block.
    const QStringList args{QStringLiteral("1"), QStringLiteral("'A'")};
    EXPECT_EQ(JelvoraSessionUpdateStatement(T::dtMsSQL, args), QStringLiteral("EXEC KSP_WDKVXSESGUNCELLE 1,'A'"));
    EXPECT_EQ(JelvoraSessionUpdateStatement(T::dtOracle, args), QStringLiteral("BEGIN KSP_WDKVXSESGUNCELLE(1,'A'); END;"));
}

// Resets both current-session slots of the test thread. The sessions are locals of the test body
// and are gone by the time TearDown runs, so a slot left filled would carry a stale session into
// the next test.
class BusinessAreas : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetCurrentJGVClass(nullptr);
        SetCurrentHGVClass(nullptr);
    }
};

TEST_F(BusinessAreas, PersonnelDisplaySettingsByYearAndMonthFlag)
{
    // One session goes through all the rows in turn, so each InitKDSVals call also has to replace
    // what the row before it left behind.
    auto s = TBasisClass::Create<TJG_VClass>(TKovaraProgram::kpJelvora);
    struct Case {
        std::int16_t Year, Flag;
        std::int16_t Kind3, Kind6;
        int CompanyYear;
    };
    // Only year 2004 with flag 1 gives zeros for entries 3 and 6. The company year follows the
    // year passed in, except in the row with 2010 and flag 1, which expects 2004.
    for (const Case& c : {Case{2004, 1, 0, 0, 2004}, Case{2004, 100, 2, 5, 2004}, Case{2010, 1, 2, 5, 2004},
                          Case{2010, 100, 2, 5, 2010}}) {
        SCOPED_TRACE(c.Year * 1000 + c.Flag);
        s->InitKDSVals(c.Year, c.Flag);
        EXPECT_EQ(s->KDSVal[3], c.Kind3);
        EXPECT_EQ(s->KDSVal[6], c.Kind6);
        EXPECT_EQ(s->KDSVal[5], 8);
        EXPECT_EQ(s->SirketYili(), c.CompanyYear);
    }
    // The pointer leads into the session's own array and is not a copy, so it must not outlive the
    // session.
    EXPECT_EQ(s->GetKDSValPtr(), static_cast<void*>(s->KDSVal.data()));
}

TEST_F(BusinessAreas, KeyValuesChangeTheWhereValueOnlyWhenTheyChange)
{
    auto jelvora = TBasisClass::Create<TJG_VClass>(TKovaraProgram::kpJelvora);
    // The key is cut to eight characters: ISYERI0123 is stored as ISYERI01, and the where value
    // receives the cut form too.
    jelvora->SetIsYeri(QStringLiteral("ISYERI0123"));
    EXPECT_EQ(jelvora->IsYeri(), QStringLiteral("ISYERI01"));
    EXPECT_EQ(jelvora->TblWhrFNValue(), QVariant(QStringLiteral("ISYERI01")));
    // OTHER serves as a marker. Setting the key to the value it already has must leave the marker
    // alone, which also shows that the comparison is made with the stored, cut key.
    jelvora->SetTblWhrFNValue(QVariant(QStringLiteral("OTHER")));
    jelvora->SetIsYeri(QStringLiteral("ISYERI01"));
    EXPECT_EQ(jelvora->TblWhrFNValue(), QVariant(QStringLiteral("OTHER")));
    EXPECT_EQ(jelvora->TblWhrFN(), QStringLiteral("ISYERI"));

    // The same rule for the other session class: the second, equal company code does not overwrite
    // the marker. Setting the code does not count as loading the parameters either.
    auto hovanta = TBasisClass::Create<THG_VClass>(TKovaraProgram::kpHovanta);
    hovanta->SetSirket_Kodu(QStringLiteral("S1"));
    hovanta->SetTblWhrFNValue(QVariant(QStringLiteral("OTHER")));
    hovanta->SetSirket_Kodu(QStringLiteral("S1"));
    EXPECT_EQ(hovanta->TblWhrFNValue(), QVariant(QStringLiteral("OTHER")));
    EXPECT_FALSE(hovanta->ParamLoaded());
}

TEST_F(BusinessAreas, OracleConnectionsHandTheEncryptedPasswordToTheServer)
{
    auto s = TBasisClass::Create<TJG_VClass>(TKovaraProgram::kpJelvora);
    TSessInitParams params;
    // The password is set while the session is still on SQL Server, so the empty result comes from
    // the database type and not from a missing password.
    s->SetDBEncSifre(QStringLiteral("gizli"));
    EXPECT_EQ(s->GetSessInitPckInstructionSet(params), QString()) << "SQL Server";
    EXPECT_FALSE(params.has_value());

    s->SetDataBaseType(TDataBaseType::dtOracle);
    EXPECT_EQ(s->GetSessInitPckInstructionSet(params),
              QStringLiteral("\r\nBegin\r\n  setsifre(:X);\r\nEXCEPTION\r\n  WHEN OTHERS THEN\r\n    if SQLCODE='-6550' then"
                             "\r\n      Null;\r\n    End if;\r\nEnd;"));
    ASSERT_TRUE(params.has_value());
    // The password travels as the bound value of :X and does not appear in the statement text.
    ASSERT_EQ(params->size(), 1);
    EXPECT_EQ(params->at(0).Name, QStringLiteral(":X"));
    EXPECT_EQ(params->at(0).Value, QVariant(QStringLiteral("gizli")));

    // The parameters still hold the entry from the call before. An empty password must reset them
    // as well as return no text, or the caller would bind a value to a statement that does not
    // exist.
    s->SetDBEncSifre(QString());
    EXPECT_EQ(s->GetSessInitPckInstructionSet(params), QString());
    EXPECT_FALSE(params.has_value());
}

TEST_F(BusinessAreas, ProvidersAreFoundByNameAndCarryTheirSlotToAnotherThread)
{
    auto jelvora = TBasisClass::Create<TJG_VClass>(TKovaraProgram::kpJelvora);
    auto hovanta = TBasisClass::Create<THG_VClass>(TKovaraProgram::kpHovanta);
    EXPECT_EQ(jelvora->GetSGProviderClassName(), QStringLiteral("TJGVSGProvider"));
    EXPECT_EQ(hovanta->GetSGProviderClassName(), QStringLiteral("THGVSGProvider"));
    // The provider is looked up by a lower-case name here and by the name as written below; both
    // must be found.
    const IStackGlobalPtr toJelvora = FindSGProviderClass(QStringLiteral("tjgvsgprovider"))
                                          ->GetStackGlobal(MakeDataGlobal(jelvora.get(), nullptr, 0, nullptr));
    const IStackGlobalPtr toHovanta = FindSGProviderClass(QStringLiteral("THGVSGProvider"))
                                          ->GetStackGlobal(MakeDataGlobal(hovanta.get(), nullptr, 0, nullptr));
    // The thread writes these and the test reads them only after join, so they need no lock.
    TJG_VClass* seenJelvora = nullptr;
    THG_VClass* seenHovanta = nullptr;
    TBasisClass* seenSession = nullptr;
    std::thread([&] {
        // Each Activate fills the slot of its own class, but both also set the common current
        // session. The later call wins, so seenSession is expected to be hovanta.
        toJelvora->Activate();
        toHovanta->Activate();
        seenJelvora = CurrentJGVClass();
        seenHovanta = CurrentHGVClass();
        seenSession = CurrentBasisClass();
    }).join();
    EXPECT_EQ(seenJelvora, jelvora.get());
    EXPECT_EQ(seenHovanta, hovanta.get());
    EXPECT_EQ(seenSession, hovanta.get());
}

// ---- Automation kernel ----------------------------------------------------------------------------------

struct TKernelLog {
    // One entry per logged call in order: the call's name, then its arguments joined with a
    // vertical bar.
    QStringList Calls;
    // Opened statements are kept apart from Calls, so that the call order can be compared without
    // the SQL texts in between.
    QStringList RecordSetSQL;
    void Clear()
    {
        Calls.clear();
        RecordSetSQL.clear();
    }
};
// The fakes are created inside the code under test, so they all write to this one log. It outlives
// a test, and therefore SetUp clears it.
TKernelLog gKernelLog;

template <class I>
class TTestObject : public TInterfacedObject, public virtual I {
protected:
    void* GetInterface(const QUuid& iid) override
    {
        if (iid == I::IID())
            return static_cast<I*>(this);
        return TInterfacedObject::GetInterface(iid);
    }
};

// A record set without rows that keeps what it was asked to open.
class TTestRecordSet final : public TTestObject<IKvxRS> {
public:
    HRESULT OpenSQL(const QString& sql) override
    {
        gKernelLog.RecordSetSQL << sql;
        return S_OK;
    }
    // Reports the end at once, so a read loop stops before its first row. Loaders that use this
    // record set see an empty table for every query.
    HRESULT Get_Eof(WordBool* eof) override
    {
        *eof = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Next() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT FieldText(const QString&, QString* v) override
    {
        v->clear();
        return S_OK;
    }
    HRESULT FieldInt(const QString&, std::int32_t* v) override
    {
        *v = 0;
        return S_OK;
    }
};

class TTestCompany final : public TTestObject<ISirket> {
public:
    // Flattens the argument list into one log entry, so a test can check the number, order and
    // blanks of the arguments. It then answers with the fixed choice K1.
    HRESULT Lookup(const QVariantList& args, QString* chosen) override
    {
        QStringList texts;
        for (const QVariant& a : args)
            texts << a.toString();
        gKernelLog.Calls << QStringLiteral("Lookup ") + texts.join(u'|');
        *chosen = QStringLiteral("K1");
        return S_OK;
    }
    HRESULT OldIntegrationRecords(std::int32_t a, const QString& key, const QString& yesNo, std::int32_t d,
                                  std::int32_t e) override
    {
        gKernelLog.Calls << QStringLiteral("Old %1|%2|%3|%4|%5").arg(a).arg(key, yesNo).arg(d).arg(e);
        return S_OK;
    }
    // Gives the same date for any number, which keeps statements built from it constant.
    HRESULT DateToDBText(std::int32_t, QString* text) override
    {
        *text = QStringLiteral("2024-01-31");
        return S_OK;
    }
};

class TTestKernel final : public TTestObject<IKernel> {
public:
    HRESULT Finish() override
    {
        gKernelLog.Calls << QStringLiteral("Finish");
        return S_OK;
    }
    // Logs the database account before the user's own login, the same order as the parameters. The
    // company handed back is a new object on each call, so a second Open would show in the log.
    HRESULT OpenCompany(std::int32_t flag, const QString& db, const QString& dbUser, const QString& dbPassword,
                        const QString& user, const QString& password, std::int32_t branch, ISirketPtr* company) override
    {
        gKernelLog.Calls << QStringList{QStringLiteral("Open"), QString::number(flag), db, dbUser, dbPassword, user,
                                        password, QString::number(branch)}
                                .join(u'|');
        *company = ISirketPtr(new TTestCompany);
        return S_OK;
    }
    HRESULT NewRecordSet(ISirket*, IKvxRSPtr* rs) override
    {
        gKernelLog.Calls << QStringLiteral("RecordSet");
        *rs = IKvxRSPtr(new TTestRecordSet);
        return S_OK;
    }
    HRESULT NewCari(ISirket*, ICariPtr* party) override
    {
        gKernelLog.Calls << QStringLiteral("Cari");
        *party = ICariPtr(new TTestObject<ICari>);
        return S_OK;
    }
};

// Puts the fake kernel behind the real class identifier for one test. Whatever SetUp installs is
// process-wide or in the registry, so TearDown has to undo it.
class AutomationKernel : public BusinessAreas {
protected:
    void SetUp() override
    {
        gKernelLog.Clear();
        // The factory builds a new kernel per request. Sharing one between clients is therefore
        // the work of the client class and not of this registration.
        RegisterComObjectFactory(QStringLiteral("Test.Kernel"), CoKernelClassId(),
                                 [] { return IPtr<IUnknown>(new TTestKernel); });
        TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
        // A failed ASSERT here leaves SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Kovara\\9.0\\Murvex"), true));
        // These values supply the account in the Open entries of the log, as opposed to the user
        // and password that each client passes to its constructor.
        reg.WriteString(QStringLiteral("VeriTabaniKullanicisi"), QStringLiteral("sa"));
        reg.WriteString(QStringLiteral("VeriTabaniSifresi"), QStringLiteral("regpw"));
        reg.WriteString(QStringLiteral("VeriTabaniTipi"), QStringLiteral("MSSQL"));
        // The SQL helpers read the session's program parameters through it.
        InstallSessionSetup();
    }
    // Undoes the session set-up and the factory before the base fixture clears the current
    // sessions.
    void TearDown() override
    {
        UninstallSessionSetup();
        UnregisterComObjectFactory(CoKernelClassId());
        TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
        reg.DeleteKey(QStringLiteral("\\Software\\Kovara\\9.0\\Murvex"));
        BusinessAreas::TearDown();
    }
};

TEST_F(AutomationKernel, TwoClientsShareOneKernelThatTheLastOneCloses)
{
    auto first = std::make_unique<THovantaTravixObj>(QStringLiteral("SARNIT"), QStringLiteral("u"), QStringLiteral("p"), true);
    auto second = std::make_unique<THovantaTravixObj>(QStringLiteral("SARNIT"), QStringLiteral("u"), QStringLiteral("p"), false);
    // Two clients, yet a single Open entry: the second one reuses the company that the first
    // opened.
    EXPECT_EQ(gKernelLog.Calls, QStringList({QStringLiteral("Open|0|SARNIT|sa|regpw|u|p|0"), QStringLiteral("RecordSet"),
                                             QStringLiteral("Cari"), QStringLiteral("RecordSet"), QStringLiteral("RecordSet"),
                                             QStringLiteral("RecordSet")}));
    EXPECT_EQ(THovantaTravixObj::LivingObjects(), 2);
    // The call has a fixed number of field slots. The one field given fills KOD, Kod and 1, and
    // four more slots follow as two empty texts and a 0 each, before the title and the remaining
    // arguments.
    EXPECT_EQ(first->rehberAc(QStringLiteral("TBLCASABIT"),
                              {TLookupField{QStringLiteral("KOD"), QStringLiteral("Kod"), 1}}, QStringLiteral("Seç"),
                              QStringLiteral("R"), 2, QStringLiteral("M")),
              QStringLiteral("K1"));
    EXPECT_EQ(gKernelLog.Calls.last(), QStringLiteral("Lookup TBLCASABIT|KOD|Kod|1|||0|||0|||0|||0|Seç|R|2|M"));
    // The caller supplies only the reference and the yes/no text; the three numbers around them go
    // out as -1.
    EXPECT_TRUE(second->EntegrasyonEskiKayitlar(QStringLiteral("REF"), QStringLiteral("E")));
    EXPECT_EQ(gKernelLog.Calls.last(), QStringLiteral("Old -1|REF|E|-1|-1"));

    gKernelLog.Clear();
    // Clients are counted. Going from two to one must not reach the kernel, and going from one to
    // none must finish it and drop both shared pointers.
    first.reset();
    EXPECT_TRUE(gKernelLog.Calls.isEmpty()) << "still in use";
    EXPECT_NE(THovantaTravixObj::Kernel(), nullptr);
    second.reset();
    EXPECT_EQ(gKernelLog.Calls, QStringList({QStringLiteral("Finish")}));
    EXPECT_EQ(THovantaTravixObj::Kernel(), nullptr);
    EXPECT_EQ(THovantaTravixObj::Sirket(), nullptr);

    // Clearing the log makes the next Open the first entry. The inner block destroys the client at
    // once, and its empty user and password appear as two empty places before the branch 0.
    gKernelLog.Clear();
    { THovantaTravixObj again(QStringLiteral("SARNIT"), QString(), QString(), false); }
    EXPECT_EQ(gKernelLog.Calls.first(), QStringLiteral("Open|0|SARNIT|sa|regpw|||0")) << "a later client opens anew";
}

TEST_F(AutomationKernel, MappingOfAMissingBranchTakesOnlyTheRowsForEveryCompany)
{
    auto s = TBasisClass::Create<THG_VClass>(TKovaraProgram::kpHovanta);
    ASSERT_EQ(s->PrgParam()->AddPrgItem(QStringLiteral("ENTEGRASYON"), QStringLiteral("TRAVIX"), QStringLiteral("E")), S_OK);
    s->FillIslemHesKodlari(TDataBaseType::dtMsSQL, QStringLiteral("SARNIT"), 7, QStringLiteral("p"), QStringLiteral("u"));
    // The branch query finds no row, so no company code is known and the second query falls back
    // to IN (-1,-1). The branch number 7 is still used beside -1 in the branch condition.
    EXPECT_EQ(gKernelLog.RecordSetSQL,
              QStringList({QStringLiteral(" SELECT ISLETME_KODU, MERKEZMI FROM TBLSUBELER  WHERE SUBE_KODU = 7"),
                           QStringLiteral("SELECT * FROM TBLHESKODESLES   WHERE ( ISLETME_KODU IN (-1,-1) )  AND  "
                                          "(SUBE_KODU IN (-1,7) )")}));
    // The fake record set has no rows, so the mapping stays empty although both queries succeeded.
    EXPECT_EQ(s->IslemHesapKodlari()->Count(), 0);
    EXPECT_EQ(THovantaTravixObj::LivingObjects(), 0) << "the client is freed with the loader";
    EXPECT_EQ(gKernelLog.Calls.last(), QStringLiteral("Finish"));
}

} // namespace
