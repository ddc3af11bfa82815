// Generated writes through the query object on the embedded company
// database: insert, update and delete with their statement texts, audit
// columns, query information, rights, date lock, document-lock veto,
// rollback of a failing supplementary write and the identity of a new row.
#include "xquery_test_env.h"

#include "core/kovara_warning.h"
#include "database/db_texts.h"

using namespace kvx;

namespace {

const QString kName = QStringLiteral("Cari - Kart");

class Post : public test::XQueryTestBase {
protected:
    void SetUp() override
    {
        Exec(QStringLiteral("CREATE TABLE TBLPOST (ID INT IDENTITY(1,1) NOT NULL PRIMARY KEY, KOD VARCHAR(10) NULL, "
                            "ADI VARCHAR(30) NULL, TARIH DATETIME NULL, KAYITYAPANKUL VARCHAR(30) NULL, "
                            "KAYITTARIHI DATETIME NULL, DUZELTMEYAPANKUL VARCHAR(30) NULL, DUZELTMETARIHI DATETIME NULL)"));
        Env.Session->SetKovara_User_Name(QStringLiteral("AYSE"));
        Grant(15);
        SetDBTextProvider({[](int n) { return QStringLiteral("T%1").arg(n); }, {}});
    }
    void TearDown() override
    {
        SetPostRightProvider({});
        ResetDBTextProvider();
    }
    void Grant(int mask)
    {
        TPostRightProvider p;
        p.HasProgramRight = [mask](int bit) { return (mask & bit) != 0; };
        p.ModulProgramNameStr = [] { return kName; };
        SetPostRightProvider(p);
    }
    // An editing query on TBLPOST keyed by ID, standing on the first row.
    void OpenTable(TXQuery& q)
    {
        q.SetTableName(QStringLiteral("TBLPOST"));
        q.SetMasterFields({QStringLiteral("ID")});
        q.SetSQLText(QStringLiteral("SELECT * FROM TBLPOST"));
        q.Open();
    }
    QString F(TXQuery& q, const char* name) { return q.FieldByName(QString::fromLatin1(name))->AsString(); }
};

TEST_F(Post, InsertUpdateAndDeleteWriteTheRowWithAuditColumnsAndQueryInformation)
{
    TXQuery q(nullptr, true);
    q.OnDoCustomLogQueryInfo = [](TXQuery&, QString& info) { info = QStringLiteral("<bilgi kul=\"AYSE\"/>"); };
    // The query re-opens after each write, which forgets the last statement.
    QString written;
    q.AfterPost = q.AfterDelete = [&](TXKvxSet&) { written = q.LastExecutedSQL(); };
    OpenTable(q);
    q.Insert();
    q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("K1"));
    q.FieldByName(QStringLiteral("ADI"))->SetAsString(QString());   // an empty text is written as NULL
    q.Post();
    EXPECT_EQ(written, QStringLiteral("Insert Into TBLPOST (KOD, ADI, KAYITYAPANKUL, KAYITTARIHI)\r\n"
                                                  " Values ( :KOD ,  :ADI ,  :KAYITYAPANKUL ,  :KAYITTARIHI )\r\n"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID, KOD, ADI, KAYITYAPANKUL, CASE WHEN KAYITTARIHI IS NULL THEN 1 ELSE 0 END, "
                                  "DUZELTMEYAPANKUL FROM TBLPOST")),
              QStringList{QStringLiteral("1|K1|NULL|AYSE|0|NULL")});

    // The procedure received the block's information: a log row written
    // next on the same connection, without a call of its own, carries it.
    TXQuery log;
    log.SetDDLStatement(true);
    log.Execute(QStringLiteral("EXEC KSP_INTERNALLOGISLE 'TBLPOST', 'O', 'x'"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT SORGUBILGISI FROM KVXINTERNALLOG")),
              QStringList{QStringLiteral("<bilgi kul=\"AYSE\"/>")});

    q.First();
    ASSERT_EQ(F(q, "KOD"), QStringLiteral("K1"));
    q.FieldByName(QStringLiteral("ADI"))->SetAsString(QStringLiteral("Yeni ünvan"));
    q.Post();
    EXPECT_EQ(written, QStringLiteral("Update TBLPOST Set ADI =  :ADI , DUZELTMEYAPANKUL =  :DUZELTMEYAPANKUL , "
                                                  "DUZELTMETARIHI =  :DUZELTMETARIHI  \r\nWhere (ID =  :WhrX_ID ) "));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ADI, DUZELTMEYAPANKUL, CASE WHEN DUZELTMETARIHI IS NULL THEN 1 ELSE 0 END "
                                  "FROM TBLPOST")),
              QStringList{QStringLiteral("Yeni ünvan|AYSE|0")});

    q.First();
    q.Delete();
    EXPECT_EQ(written, QStringLiteral("Delete From TBLPOST Where (ID =  :ID ) "));
    EXPECT_TRUE(Rows(QStringLiteral("SELECT ID FROM TBLPOST")).isEmpty());
}

TEST_F(Post, ChangesAreReportedWithTheirKindAndValues)
{
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD) VALUES ('K1')"));
    TXQuery q(nullptr, true);
    OpenTable(q);
    QStringList reports;
    q.OnDataChanged = [&](const QString& values, const QString& newValues, int kind) {
        reports << QString::number(kind) + u'|' + values + u'|' + newValues.section(QStringLiteral("\r\n"), 0, 0);
    };
    q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("K2"));
    q.Post();
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD FROM TBLPOST")), QStringList{QStringLiteral("K2")});
    q.First();
    q.Delete();
    EXPECT_EQ(reports, (QStringList{QStringLiteral("2|1|KOD:K2"), QStringLiteral("3|1|ID:1")}));
}

TEST_F(Post, MissingRightsAreRefusedWithTheModuleAndProgram)
{
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD) VALUES ('K1')"));
    struct Case {
        int granted;
        QString text;
        std::function<void(TXQuery&)> act;
    };
    const Case cases[] = {
        {15 & ~2, QStringLiteral("T-1343"), [](TXQuery& q) { q.Insert(); q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("Y")); q.Post(); }},
        {15 & ~4, QStringLiteral("T-1344"), [](TXQuery& q) { q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("Y")); q.Post(); }},
        {15 & ~8, QStringLiteral("T-1345"), [](TXQuery& q) { q.Delete(); }},
    };
    for (const Case& c : cases) {
        Grant(c.granted);
        TXQuery q(nullptr, true);
        OpenTable(q);
        try {
            c.act(q);
            ADD_FAILURE() << "allowed without the right: " << c.text.toStdString();
        } catch (const EKvxDataBaseError& e) {
            EXPECT_EQ(e.Message(), c.text + QStringLiteral("\r\n") + kName);
        }
    }
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID, KOD FROM TBLPOST")), QStringList{QStringLiteral("1|K1")});
}

TEST_F(Post, RowsDatedOutsideTheUserLockPeriodAreRefused)
{
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD, TARIH) VALUES ('ESKI', '2023-06-01')"));
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD, TARIH) VALUES ('YENI', '2024-06-01')"));
    Env.Session->SetAdminMi(false);
    Env.Session->SetKvxUser_tKilit_Bas(TDateTime::FromDate(QDate(2024, 1, 1)));
    Env.Session->SetKvxUser_TKilit_Bit(TDateTime::FromDate(QDate(2024, 12, 31)));
    TXQuery q(nullptr, true);
    q.SetLockDateFields(QStringLiteral("TARIH"));
    OpenTable(q);

    // The row as it was read counts too: moving an old row into the period is refused.
    ASSERT_EQ(F(q, "KOD"), QStringLiteral("ESKI"));
    q.FieldByName(QStringLiteral("TARIH"))->SetAsDateTime(TDateTime::FromDate(QDate(2024, 2, 1)));
    EXPECT_THROW(q.Post(), EDatabaseError);
    EXPECT_EQ(q.FieldByName(QStringLiteral("TARIH"))->AsDateTime().ToDate(), QDate(2024, 2, 1));   // restored after the check
    q.Cancel();
    EXPECT_THROW(q.Delete(), EDatabaseError);

    q.Next();
    ASSERT_EQ(F(q, "KOD"), QStringLiteral("YENI"));
    q.FieldByName(QStringLiteral("ADI"))->SetAsString(QStringLiteral("olur"));
    q.Post();
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD, ADI FROM TBLPOST ORDER BY ID")),
              (QStringList{QStringLiteral("ESKI|NULL"), QStringLiteral("YENI|olur")}));
}

TEST_F(Post, DocumentLockVetoExitsAbortsOrWarns)
{
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD) VALUES ('K1')"));
    struct Case {
        TLockedCheckResultType type;
        bool raisesWarning;
        bool raisesAbort;
    };
    const Case cases[] = {{TLockedCheckResultType::lcrtExit, false, false},
                          {TLockedCheckResultType::lcrtAbort, false, true},
                          {TLockedCheckResultType::lcrtRaiseExecption, true, false}};
    for (const Case& c : cases) {
        TXQuery q(nullptr, true);
        TCheckLockedOpr seen = TCheckLockedOpr::cloAll;
        q.OnLockedCheck = [&](TXQuery&, TLockedCheckResult& r) {
            seen = r.CheckLockedOpr;
            r.ResultType = c.type;
            r.ResultMessage = QStringLiteral("Belge kilitli");
        };
        OpenTable(q);
        q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("X"));
        if (c.raisesWarning)
            EXPECT_THROW(q.Post(), EKovaraWarning);
        else if (c.raisesAbort)
            EXPECT_THROW(q.Post(), EAbort);
        else
            EXPECT_NO_THROW(q.Post());
        EXPECT_EQ(seen, TCheckLockedOpr::cloPost);
    }
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD FROM TBLPOST")), QStringList{QStringLiteral("K1")});
}

TEST_F(Post, FailingSupplementaryWriteRollsTheMainWriteBack)
{
    Exec(QStringLiteral("CREATE TABLE TBLPOSTEK (CARIID INT NOT NULL PRIMARY KEY, NOTU VARCHAR(5) NULL)"));
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD) VALUES ('K1')"));
    Exec(QStringLiteral("INSERT INTO TBLPOSTEK (CARIID, NOTU) VALUES (1, 'n')"));
    TXQuery q(nullptr, true);
    q.SetSuppTableName(QStringLiteral("TBLPOSTEK"));
    q.SetSuppFieldCount(2);
    q.SetTableName(QStringLiteral("TBLPOST"));
    q.SetMasterFields({QStringLiteral("ID"), QStringLiteral("*CARIID")});
    q.SetSQLText(QStringLiteral("SELECT * FROM TBLPOST"));
    q.Open();
    q.FieldByName(QStringLiteral("TBLPOST.KOD"))->SetAsString(QStringLiteral("K2"));
    q.FieldByName(QStringLiteral("TBLPOSTEK.NOTU"))->SetAsString(QStringLiteral("çok uzun bir not"));
    EXPECT_THROW(q.Post(), EKvxDataBaseError);
    EXPECT_TRUE(q.LastExecutedSQL().startsWith(QStringLiteral("Update TBLPOSTEK Set NOTU ="))) << q.LastExecutedSQL().toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD, DUZELTMEYAPANKUL FROM TBLPOST")), QStringList{QStringLiteral("K1|NULL")});
    EXPECT_EQ(Rows(QStringLiteral("SELECT NOTU FROM TBLPOSTEK")), QStringList{QStringLiteral("n")});
}

TEST_F(Post, UpdateWithoutKeyFieldsIsRefusedAndChangesNothing)
{
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD) VALUES ('K1')"));
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD) VALUES ('K2')"));
    TXQuery q(nullptr, true);
    q.SetOprTableName(QStringLiteral("TBLPOST"));
    q.RecSQL(QStringLiteral("SELECT KOD FROM TBLPOST ORDER BY ID"));
    q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("HEPSI"));
    EXPECT_THROW(q.Post(), EKvxDataBaseError);
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD FROM TBLPOST ORDER BY ID")),
              (QStringList{QStringLiteral("K1"), QStringLiteral("K2")}));
}

TEST_F(Post, NewRowIdentityIsTheRowsOwnEvenWhenATriggerInsertsElsewhere)
{
    // The trigger's table numbers far ahead of TBLPOST, so the two ids differ.
    Exec(QStringLiteral("CREATE TABLE TBLPOSTIZ (ID INT IDENTITY(500,1) NOT NULL PRIMARY KEY, NOTU VARCHAR(20) NULL)"));
    Exec(QStringLiteral("INSERT INTO TBLPOSTIZ (NOTU) VALUES ('tohum')"));
    // CREATE TRIGGER must stand alone in its batch, so it goes straight to the connection.
    TDBConnection c(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO")));
    c.Open();
    c.Execute(QStringLiteral("CREATE TRIGGER TRG_TBLPOST_IZ ON TBLPOST AFTER INSERT AS INSERT INTO TBLPOSTIZ (NOTU) VALUES ('iz')"), 0);
    c.Close();
    TXQuery q(nullptr, true);
    q.SetGetLastRecordId(true);
    q.SetSequenceName(QStringLiteral("SEQ_TBLPOST"));
    OpenTable(q);
    for (const char* kod : {"A", "B"}) {
        q.Insert();
        q.FieldByName(QStringLiteral("KOD"))->SetAsString(QString::fromLatin1(kod));
        q.Post();
    }
    EXPECT_EQ(q.LastRecordId(), 2);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM TBLPOSTIZ")), QStringList{QStringLiteral("3")});
}

} // namespace
