// Document locks on an embedded company database: the settings engine, and
// the base form's lock check, caption mark and lock removal.
#include "controls/document_lock_settings.h"

#include "automation/automation_test_env.h"
#include "common/sl_global_stub.h"
#include "core/thread_contexts.h"
#include "forms/document_lock.h"

namespace kvx::test {
namespace {

struct TLockTexts : TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        *text = QStringLiteral("(Kilitli %1/%2)").arg(moduleNumber).arg(number);
        return S_OK;
    }
};

class TDocumentForm : public TBasisKvxForm {
public:
    TDocumentForm() : TBasisKvxForm(nullptr, 3, 7) {}
    QStringList GetLogKeyData() override { return Keys; }
    QStringList Keys{QString()};
};

class DocumentLocks : public CompanyDatabaseTest<TBranchSession> {
protected:
    DocumentLocks()
    {
        Env.Session->SetKovara_Modul(3);
        Env.Session->SetKovara_Program(7);
        SetCurrentSLGlobal(ISLGlobalPtr(new TLockTexts));
        // Users 5 (the session's), 6 and 8 may use program 3/7, 7 is an
        // administrator, 9 has no right on it, 10 works in another branch.
        for (const char* sql : {
                 "INSERT INTO KULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ADMINMI) VALUES (5, 1, 'ali', 'H')",
                 "INSERT INTO KULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ADMINMI) VALUES (6, 1, 'zeki', 'H')",
                 "INSERT INTO KULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ADMINMI) VALUES (7, 1, 'admin', 'E')",
                 "INSERT INTO KULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ADMINMI) VALUES (8, 1, 'ece', NULL)",
                 "INSERT INTO KULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ADMINMI) VALUES (9, 1, 'veli', 'H')",
                 "INSERT INTO KULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM, ADMINMI) VALUES (10, 2, 'uzak', 'E')",
                 "INSERT INTO KULLANPROGP (KULLANICI_NO, SUBE_KODU, MODUL_NO, PROGRAM_NO, SORGU) VALUES (5, 1, 3, 7, 'E')",
                 "INSERT INTO KULLANPROGP (KULLANICI_NO, SUBE_KODU, MODUL_NO, PROGRAM_NO, SILME) VALUES (6, 1, 3, 7, 'E')",
                 "INSERT INTO KULLANPROGP (KULLANICI_NO, SUBE_KODU, MODUL_NO, PROGRAM_NO, KAYIT) VALUES (8, 1, 3, 7, 'E')",
                 "INSERT INTO KULLANPROGP (KULLANICI_NO, SUBE_KODU, MODUL_NO, PROGRAM_NO, SORGU) VALUES (9, 1, 3, 7, 'H')",
                 "INSERT INTO KULLANPROGP (KULLANICI_NO, SUBE_KODU, MODUL_NO, PROGRAM_NO, SORGU) VALUES (9, 1, 3, 8, 'E')"}) {
            TXQuery q;
            q.Execute(QString::fromUtf8(sql));
        }
        for (int no : {5, 6, 7, 8, 9, 10}) {
            TXQuery q;
            q.Execute(QStringLiteral("INSERT INTO REHKULLANP (KULLANICI_NO, SUBE_KODU, KULLANICI_ISIM) VALUES (%1, 1, 'u%1')")
                          .arg(no));
        }
    }
    ~DocumentLocks() override { SetCurrentSLGlobal(nullptr); }

    QStringList Locks() { return Rows(QStringLiteral("SELECT KEYDATA, KILIT_DURUMU, KILITLENECEK_ISLEM, USERID FROM LOCKEDDATAMAS")); }
    QStringList Authorised()
    {
        return Rows(QStringLiteral("SELECT YETKILI_KULLANICI_NO FROM LOCKEDDATAYETKILILER ORDER BY YETKILI_KULLANICI_NO"));
    }
    static QStringList Selected(const TBelgeKilitlemeAyarlarEngine& e)
    {
        QStringList out;
        for (const TYetkiliKullanici* u : e.KullaniciListesi)
            out << QStringLiteral("%1%2").arg(u->KULLANICI_NO).arg(u->SECIM ? "*" : "");
        return out;
    }

    const QString Key = QStringLiteral("F-1#$$#O'Brien");
};

TEST_F(DocumentLocks, CandidatesAreTheBranchsUsersWithARightOnTheProgramOrAdministrators)
{
    TBelgeKilitlemeAyarlarEngine engine(Key, 3, 7, false);
    EXPECT_EQ(Selected(engine), (QStringList{"5*", "6", "7", "8"})) << "the session's user comes selected";
    EXPECT_TRUE(engine.KontrolKullaniciExists(QStringLiteral("U6")));
    EXPECT_FALSE(engine.KontrolKullaniciExists(QStringLiteral("u9")));
    engine.PrepareKullaniciSecimList({QStringLiteral("u7"), QStringLiteral("U8")});
    EXPECT_EQ(Selected(engine), (QStringList{"5", "6", "7*", "8*"}));
}

TEST_F(DocumentLocks, EachLockStateStoresItsAuthorisedUsersAndReadsBack)
{
    struct TCase {
        TBelgeKilitDurumu State;
        QStringList Chosen;
        QStringList Stored;
    };
    const TCase cases[] = {
        {TBelgeKilitDurumu::bkdSeciliKullanicilaraAcik, {}, {"5"}},
        {TBelgeKilitDurumu::bkdSeciliKullanicilaraAcik, {"u6", "u8"}, {"5", "6", "8"}},
        {TBelgeKilitDurumu::bkdSadeceBanaAcik, {"u6", "u8"}, {"5"}},
        {TBelgeKilitDurumu::bkdTumKullanicilardaKilitli, {"u5", "u6"}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.State));
        TBelgeKilitlemeAyarlarEngine engine(Key, 3, 7, true);
        QList<bool> fired;
        engine.OnLockUnlockData = [&](bool Locked) { fired << Locked; };
        engine.KilitDurumu = c.State;
        engine.KilitlenecekIslem = TBelgeKilitlenecekIslem::bkiSilme;
        engine.PrepareKullaniciSecimList(c.Chosen);
        ASSERT_TRUE(engine.Edited());
        engine.LockOrUnLockData();
        EXPECT_EQ(fired, QList<bool>{true});
        EXPECT_EQ(Locks(), QStringList{QStringLiteral("F-1#$$#O'Brien|%1|2|5").arg(static_cast<int>(c.State))});
        EXPECT_EQ(Authorised(), c.Stored);

        TBelgeKilitlemeAyarlarEngine again(Key, 3, 7, true);
        EXPECT_EQ(again.KilitDurumu, c.State);
        EXPECT_EQ(again.KilitlenecekIslem, TBelgeKilitlenecekIslem::bkiSilme);
        EXPECT_FALSE(again.Edited());
        QStringList selected;
        for (const TYetkiliKullanici* u : again.KullaniciListesi) {
            if (u->SECIM) {
                selected << QString::number(u->KULLANICI_NO);
                EXPECT_GT(u->IncKeyNo, 0);
            }
        }
        EXPECT_EQ(selected, c.Stored);
    }
}

TEST_F(DocumentLocks, UnlockingRemovesTheLockWithItsAuthorisedUsers)
{
    {
        TBelgeKilitlemeAyarlarEngine engine(Key, 3, 7, true);
        engine.KilitDurumu = TBelgeKilitDurumu::bkdSeciliKullanicilaraAcik;
        engine.PrepareKullaniciSecimList({QStringLiteral("u6"), QStringLiteral("u7")});
        engine.LockOrUnLockData();
    }
    ASSERT_EQ(Authorised(), (QStringList{"5", "6", "7"}));
    // Unlocked from a loaded lock (its row known) and from a fresh engine
    // that looks the row up first.
    for (bool loaded : {true, false}) {
        SCOPED_TRACE(loaded);
        if (!loaded) {
            TBelgeKilitlemeAyarlarEngine relock(Key, 3, 7, true);
            relock.KilitDurumu = TBelgeKilitDurumu::bkdSeciliKullanicilaraAcik;
            relock.PrepareKullaniciSecimList({QStringLiteral("u8")});
            relock.LockOrUnLockData();
            ASSERT_EQ(Authorised(), (QStringList{"5", "8"}));
        }
        TBelgeKilitlemeAyarlarEngine engine(Key, 3, 7, loaded);
        QList<bool> fired;
        engine.OnLockUnlockData = [&](bool Locked) { fired << Locked; };
        engine.KilitDurumu = TBelgeKilitDurumu::bkdKilitliDegil;
        engine.LockOrUnLockData();
        EXPECT_EQ(fired, QList<bool>{false});
        EXPECT_EQ(Locks(), QStringList());
        EXPECT_EQ(Authorised(), QStringList());
    }
}

TEST_F(DocumentLocks, TheDocumentCheckUsesAsManyKeyColumnsAsTheKeyHasValues)
{
    TXQuery q;
    q.Execute(QStringLiteral("CREATE TABLE TBLBELGE (KOD VARCHAR(20), AD VARCHAR(20), SUBE_KODU SMALLINT)"));
    q.Execute(QStringLiteral("INSERT INTO TBLBELGE VALUES ('F-1', 'O''Brien', 1)"));
    q.Execute(QStringLiteral("INSERT INTO TBLLOCKEDDATA_MAPPING (MODUL_NO, PROGRAM_NO, TABLENAME, COLUMN1, COLUMN2, COLUMN3) "
                             "VALUES (3, 7, 'TBLBELGE', 'KOD', 'AD', 'SUBE_KODU')"));
    EXPECT_TRUE(TBelgeKilitlemeAyarlarEngine(Key, 3, 7, false).KontrolBelge(QStringLiteral("SUBE_KODU=1")));
    EXPECT_TRUE(TBelgeKilitlemeAyarlarEngine(QStringLiteral("F-1"), 3, 7, false).KontrolBelge(QStringLiteral("1=1")));
    EXPECT_FALSE(TBelgeKilitlemeAyarlarEngine(QStringLiteral("F-2"), 3, 7, false).KontrolBelge(QStringLiteral("1=1")));
    EXPECT_FALSE(TBelgeKilitlemeAyarlarEngine(Key, 3, 8, false).KontrolBelge(QStringLiteral("1=1"))) << "no mapping";
    EXPECT_FALSE(TBelgeKilitlemeAyarlarEngine(QString(), 3, 7, false).KontrolBelge(QStringLiteral("1=1")));
}

TEST_F(DocumentLocks, TheFormMayEditItsRecordUnlessAnotherUserLockedIt)
{
    std::unique_ptr<TDocumentForm> form(TBasisKvxForm::CreateForm<TDocumentForm>());
    form->SetCaption(QStringLiteral("Fatura (kilitli 255/6199)"));
    EXPECT_TRUE(CheckLockBtnEnable(*form)) << "an empty key: nothing to look up";
    EXPECT_EQ(form->Caption(), QStringLiteral("Fatura"));

    form->Keys = {QStringLiteral("F-1"), QStringLiteral("O'Brien")};
    EXPECT_TRUE(CheckLockBtnEnable(*form));
    TXQuery q;
    q.Execute(QStringLiteral("INSERT INTO LOCKEDDATAMAS (MODUL_NO, PROGRAM_NO, KEYDATA, USERID) VALUES (3, 7, 'F-1#$$#O''Brien', 6)"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(CheckLockBtnEnable(*form));
        EXPECT_EQ(form->Caption(), QStringLiteral("Fatura (Kilitli 255/6199)")) << "marked once";
    }
    q.Execute(QStringLiteral("UPDATE LOCKEDDATAMAS SET USERID=5"));
    EXPECT_TRUE(CheckLockBtnEnable(*form)) << "the user who locked it may edit it";
    Env.Session->SetKovara_Program(8);
    EXPECT_TRUE(CheckLockBtnEnable(*form)) << "locks belong to their program";
    EXPECT_EQ(form->Caption(), QStringLiteral("Fatura"));
}

TEST_F(DocumentLocks, RemovingARecordsLockRemovesItsAuthorisedUsers)
{
    {
        TBelgeKilitlemeAyarlarEngine engine(Key, 3, 7, true);
        engine.KilitDurumu = TBelgeKilitDurumu::bkdSeciliKullanicilaraAcik;
        engine.PrepareKullaniciSecimList({QStringLiteral("u6")});
        engine.LockOrUnLockData();
        TBelgeKilitlemeAyarlarEngine other(QStringLiteral("F-2"), 3, 7, true);
        other.KilitDurumu = TBelgeKilitDurumu::bkdSadeceBanaAcik;
        other.LockOrUnLockData();
    }
    std::unique_ptr<TDocumentForm> form(TBasisKvxForm::CreateForm<TDocumentForm>());
    form->Keys = {QStringLiteral("F-1"), QStringLiteral("O'Brien")};
    DeleteLockedDataInfo(*form);
    EXPECT_EQ(Rows(QStringLiteral("SELECT KEYDATA FROM LOCKEDDATAMAS")), QStringList{"F-2"});
    EXPECT_EQ(Authorised(), QStringList{"5"});
}

} // namespace
} // namespace kvx::test
