// Generated writes through the query object on the embedded company
// database: insert, update and delete with their statement texts, audit
// columns, query information, rights, date lock, document-lock veto,
// rollback of a failing supplementary write, the identity of a new row, and
// rows posted one after another with the query information left out once the
// session keeps it.
#include "xquery_test_env.h"

#include "core/kovara_warning.h"
#include "database/db_texts.h"
#include "database/transaction_helpers.h"

#include <utility>

using namespace kvx;

namespace {

// Exercises Insert, Post and Delete of TXQuery on one small table, checking the generated
// statement, the stored rows and the events raised on the way. The Post fixture creates TBLPOST
// and installs two replaceable providers, for rights and for message texts, which the tests rely
// on when they withhold a right or compare an error. PostedRows adds a unique index and an insert
// trigger, so a batch can fail midway and each insert leaves a trace in a second table. Its
// comparison tests run the same batch on two roads, with the query information kept by the session
// and with it changing on every row, and expect equal results.
const QString kName = QStringLiteral("Cari - Kart");

// Options such as lock date fields and the supplementary table are set on a query before it opens;
// OpenTable supplies the table, key and SELECT shared by most tests.
class Post : public test::XQueryTestBase {
protected:
    void SetUp() override
    {
        Exec(QStringLiteral("CREATE TABLE TBLPOST (ID INT IDENTITY(1,1) NOT NULL PRIMARY KEY, KOD VARCHAR(10) NULL, "
                            "ADI VARCHAR(30) NULL, TARIH DATETIME NULL, KAYITYAPANKUL VARCHAR(30) NULL, "
                            "KAYITTARIHI DATETIME NULL, DUZELTMEYAPANKUL VARCHAR(30) NULL, DUZELTMETARIHI DATETIME NULL)"));
        Env.Session->SetKovara_User_Name(QStringLiteral("AYSE"));
        // 15 has all four low bits set. The rights test shows three of them: 2 for insert, 4 for
        // update and 8 for delete.
        Grant(15);
        // Message number n becomes the text T followed by n, for example T-1343, so tests can
        // recognise a message without depending on its wording.
        SetDBTextProvider({[](int n) { return QStringLiteral("T%1").arg(n); }, {}});
    }
    void TearDown() override
    {
        // Both providers are set through free functions and outlive the fixture, so they are put
        // back here; otherwise a later test would run with this one's rights and texts.
        SetPostRightProvider({});
        ResetDBTextProvider();
    }
    void Grant(int mask)
    {
        // The mask is captured by value because the provider is called long after Grant returns.
        // With mask 13 (15 without 2), asking for bit 2 gives 13 & 2 = 0, a refusal, while bits 4
        // and 8 still pass.
        TPostRightProvider p;
        p.HasProgramRight = [mask](int bit) { return (mask & bit) != 0; };
        p.ModulProgramNameStr = [] { return kName; };
        SetPostRightProvider(p);
    }
    // An editing query on TBLPOST keyed by ID, standing on the first row.
    void OpenTable(TXQuery& q)
    {
        q.SetTableName(QStringLiteral("TBLPOST"));
        // ID is the key from which update and delete build their WHERE clause; a query without key
        // fields is refused, as a later test shows.
        q.SetMasterFields({QStringLiteral("ID")});
        q.SetSQLText(QStringLiteral("SELECT * FROM TBLPOST"));
        q.Open();
    }
    QString F(TXQuery& q, const char* name) { return q.FieldByName(QString::fromLatin1(name))->AsString(); }
};

TEST_F(Post, InsertUpdateAndDeleteWriteTheRowWithAuditColumnsAndQueryInformation)
{
    TXQuery q(nullptr, true);
    // The handler replaces the whole information text, which makes the logged value predictable.
    q.OnDoCustomLogQueryInfo = [](TXQuery&, QString& info) { info = QStringLiteral("<bilgi kul=\"AYSE\"/>"); };
    // The query re-opens after each write, which forgets the last statement.
    QString written;
    // One handler serves both events and copies the statement while it is still available; written
    // is captured by reference, so each check below sees the latest write.
    q.AfterPost = q.AfterDelete = [&](TXKvxSet&) { written = q.LastExecutedSQL(); };
    OpenTable(q);
    q.Insert();
    q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("K1"));
    q.FieldByName(QStringLiteral("ADI"))->SetAsString(QString());   // an empty text is written as NULL
    q.Post();
    // The statement names the two assigned fields and the two insert audit columns. ADI is listed
    // although its text is empty, because it was assigned; TARIH was not touched and is left out.
    EXPECT_EQ(written, QStringLiteral("Insert Into TBLPOST (KOD, ADI, KAYITYAPANKUL, KAYITTARIHI)\r\n"
                                                  " Values ( :KOD ,  :ADI ,  :KAYITYAPANKUL ,  :KAYITTARIHI )\r\n"));
    // The time itself changes from run to run, so the CASE reduces it to 0 for filled and 1 for
    // NULL.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID, KOD, ADI, KAYITYAPANKUL, CASE WHEN KAYITTARIHI IS NULL THEN 1 ELSE 0 END, "
                                  "DUZELTMEYAPANKUL FROM TBLPOST")),
              QStringList{QStringLiteral("1|K1|NULL|AYSE|0|NULL")});

    // The procedure received the block's information: a log row written
    // next on the same connection, without a call of its own, carries it.
    TXQuery log;
    // This query must not send information of its own, or the log row would show that instead of
    // what the post left on the connection.
    log.SetDDLStatement(true);
    log.Execute(QStringLiteral("EXEC KSP_INTERNALLOGISLE 'TBLPOST', 'O', 'x'"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT SORGUBILGISI FROM KVXINTERNALLOG")),
              QStringList{QStringLiteral("<bilgi kul=\"AYSE\"/>")});

    // The query was re-opened by the insert, so the cursor is placed on the row again before it is
    // edited.
    q.First();
    ASSERT_EQ(F(q, "KOD"), QStringLiteral("K1"));
    q.FieldByName(QStringLiteral("ADI"))->SetAsString(QStringLiteral("Yeni ünvan"));
    q.Post();
    // KOD was not edited and is missing from the SET list. The key's parameter carries the prefix
    // WhrX_, which keeps the WHERE value apart from a SET parameter for a column of the same name.
    EXPECT_EQ(written, QStringLiteral("Update TBLPOST Set ADI =  :ADI , DUZELTMEYAPANKUL =  :DUZELTMEYAPANKUL , "
                                                  "DUZELTMETARIHI =  :DUZELTMETARIHI  \r\nWhere (ID =  :WhrX_ID ) "));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ADI, DUZELTMEYAPANKUL, CASE WHEN DUZELTMETARIHI IS NULL THEN 1 ELSE 0 END "
                                  "FROM TBLPOST")),
              QStringList{QStringLiteral("Yeni ünvan|AYSE|0")});

    q.First();
    q.Delete();
    // A delete has no SET list, so its key parameter is plain :ID.
    EXPECT_EQ(written, QStringLiteral("Delete From TBLPOST Where (ID =  :ID ) "));
    EXPECT_TRUE(Rows(QStringLiteral("SELECT ID FROM TBLPOST")).isEmpty());
}

TEST_F(Post, ChangesAreReportedWithTheirKindAndValues)
{
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD) VALUES ('K1')"));
    TXQuery q(nullptr, true);
    OpenTable(q);
    QStringList reports;
    // A report holds the kind, the row's key value and the changed values as Name:Value lines
    // parted by CR LF. Keeping the first line leaves later ones, such as an audit time, out of the
    // comparison.
    q.OnDataChanged = [&](const QString& values, const QString& newValues, int kind) {
        reports << QString::number(kind) + u'|' + values + u'|' + newValues.section(QStringLiteral("\r\n"), 0, 0);
    };
    // No explicit edit call is needed: assigning a field of the current row starts the edit.
    q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("K2"));
    q.Post();
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD FROM TBLPOST")), QStringList{QStringLiteral("K2")});
    q.First();
    q.Delete();
    // Kind 2 is an update and 3 a delete. Both carry key value 1; the delete reports the key
    // itself, ID:1, where the update reports the new KOD.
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
    // Each case clears one bit and performs the one operation that needs it. The other rights stay
    // granted, so a wrong bit test would let the operation through and reach ADD_FAILURE.
    const Case cases[] = {
        {15 & ~2, QStringLiteral("T-1343"), [](TXQuery& q) { q.Insert(); q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("Y")); q.Post(); }},
        {15 & ~4, QStringLiteral("T-1344"), [](TXQuery& q) { q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("Y")); q.Post(); }},
        {15 & ~8, QStringLiteral("T-1345"), [](TXQuery& q) { q.Delete(); }},
    };
    for (const Case& c : cases) {
        // The right is withdrawn before the query is created, and Grant replaces the whole
        // provider, so nothing carries over from the case before.
        Grant(c.granted);
        TXQuery q(nullptr, true);
        OpenTable(q);
        try {
            c.act(q);
            ADD_FAILURE() << "allowed without the right: " << c.text.toStdString();
        } catch (const EKvxDataBaseError& e) {
            // The message is the provider's text, a line break and the name from
            // ModulProgramNameStr.
            EXPECT_EQ(e.Message(), c.text + QStringLiteral("\r\n") + kName);
        }
    }
    // One unchanged row proves that the refused insert, update and delete were stopped before they
    // wrote.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID, KOD FROM TBLPOST")), QStringList{QStringLiteral("1|K1")});
}

TEST_F(Post, RowsDatedOutsideTheUserLockPeriodAreRefused)
{
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD, TARIH) VALUES ('ESKI', '2023-06-01')"));
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD, TARIH) VALUES ('YENI', '2024-06-01')"));
    // The user is made a non-administrator so that the period set below applies: 2024-01-01 to
    // 2024-12-31. ESKI, dated 2023-06-01, lies outside it and YENI, dated 2024-06-01, inside.
    Env.Session->SetAdminMi(false);
    Env.Session->SetKvxUser_tKilit_Bas(TDateTime::FromDate(QDate(2024, 1, 1)));
    Env.Session->SetKvxUser_TKilit_Bit(TDateTime::FromDate(QDate(2024, 12, 31)));
    TXQuery q(nullptr, true);
    q.SetLockDateFields(QStringLiteral("TARIH"));
    OpenTable(q);

    // The row as it was read counts too: moving an old row into the period is refused.
    ASSERT_EQ(F(q, "KOD"), QStringLiteral("ESKI"));
    // The new date 2024-02-01 is within the period, so the refusal can come only from the stored
    // 2023-06-01.
    q.FieldByName(QStringLiteral("TARIH"))->SetAsDateTime(TDateTime::FromDate(QDate(2024, 2, 1)));
    EXPECT_THROW(q.Post(), EDatabaseError);
    EXPECT_EQ(q.FieldByName(QStringLiteral("TARIH"))->AsDateTime().ToDate(), QDate(2024, 2, 1));   // restored after the check
    // The refused post leaves the edit open. Cancel drops it, so the delete is judged on the row
    // as stored and Next can move on without a pending change.
    q.Cancel();
    EXPECT_THROW(q.Delete(), EDatabaseError);

    q.Next();
    // The SELECT has no ORDER BY, so the row is confirmed before it is edited.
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
    // Exit makes Post return quietly without writing, Abort raises EAbort, and the third raises a
    // warning. At most one flag is set in each case.
    const Case cases[] = {{TLockedCheckResultType::lcrtExit, false, false},
                          {TLockedCheckResultType::lcrtAbort, false, true},
                          {TLockedCheckResultType::lcrtRaiseExecption, true, false}};
    for (const Case& c : cases) {
        TXQuery q(nullptr, true);
        // cloAll is a start value the handler is expected to overwrite with cloPost; if the
        // handler were not called, the check after the post would fail.
        TCheckLockedOpr seen = TCheckLockedOpr::cloAll;
        // The handler gets the operation in the result record and answers through the same record,
        // by setting its type and message.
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
    // Checked once after all three cases: the quiet exit must have written as little as the two
    // exceptions.
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD FROM TBLPOST")), QStringList{QStringLiteral("K1")});
}

TEST_F(Post, FailingSupplementaryWriteRollsTheMainWriteBack)
{
    // NOTU takes 5 characters. The text posted below has 16, so the second write fails while the
    // first, to TBLPOST, is valid.
    Exec(QStringLiteral("CREATE TABLE TBLPOSTEK (CARIID INT NOT NULL PRIMARY KEY, NOTU VARCHAR(5) NULL)"));
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD) VALUES ('K1')"));
    Exec(QStringLiteral("INSERT INTO TBLPOSTEK (CARIID, NOTU) VALUES (1, 'n')"));
    TXQuery q(nullptr, true);
    q.SetSuppTableName(QStringLiteral("TBLPOSTEK"));
    // TBLPOSTEK has two columns, CARIID and NOTU, which this count matches.
    q.SetSuppFieldCount(2);
    q.SetTableName(QStringLiteral("TBLPOST"));
    // The starred name is the supplementary table's key. ID 1 pairs with CARIID 1, so one post
    // updates a row in each table.
    q.SetMasterFields({QStringLiteral("ID"), QStringLiteral("*CARIID")});
    q.SetSQLText(QStringLiteral("SELECT * FROM TBLPOST"));
    q.Open();
    // The record joins two tables, so its fields are addressed with the table name in front.
    q.FieldByName(QStringLiteral("TBLPOST.KOD"))->SetAsString(QStringLiteral("K2"));
    q.FieldByName(QStringLiteral("TBLPOSTEK.NOTU"))->SetAsString(QStringLiteral("çok uzun bir not"));
    EXPECT_THROW(q.Post(), EKvxDataBaseError);
    // The last statement being the supplementary update shows that the failure came there, after
    // the main update. The unchanged K1 and the empty audit column below are then the work of the
    // rollback.
    EXPECT_TRUE(q.LastExecutedSQL().startsWith(QStringLiteral("Update TBLPOSTEK Set NOTU ="))) << q.LastExecutedSQL().toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD, DUZELTMEYAPANKUL FROM TBLPOST")), QStringList{QStringLiteral("K1|NULL")});
    EXPECT_EQ(Rows(QStringLiteral("SELECT NOTU FROM TBLPOSTEK")), QStringList{QStringLiteral("n")});
}

TEST_F(Post, UpdateWithoutKeyFieldsIsRefusedAndChangesNothing)
{
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD) VALUES ('K1')"));
    // The second row makes an update without a WHERE clause visible: it would turn both codes into
    // HEPSI.
    Exec(QStringLiteral("INSERT INTO TBLPOST (KOD) VALUES ('K2')"));
    TXQuery q(nullptr, true);
    // The write target is named but no key fields are given, and the SELECT does not fetch ID
    // either, so Post has nothing with which to single out a row.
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
    // The seed row takes 500, so the trigger's rows get 501 and 502 while TBLPOST counts 1, 2.
    Exec(QStringLiteral("INSERT INTO TBLPOSTIZ (NOTU) VALUES ('tohum')"));
    // CREATE TRIGGER must stand alone in its batch, so it goes straight to the connection.
    TDBConnection c(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO")));
    c.Open();
    c.Execute(QStringLiteral("CREATE TRIGGER TRG_TBLPOST_IZ ON TBLPOST AFTER INSERT AS INSERT INTO TBLPOSTIZ (NOTU) VALUES ('iz')"), 0);
    c.Close();
    TXQuery q(nullptr, true);
    // The identity is read back on request; queries in this file that leave this unset report -1.
    q.SetGetLastRecordId(true);
    q.SetSequenceName(QStringLiteral("SEQ_TBLPOST"));
    OpenTable(q);
    for (const char* kod : {"A", "B"}) {
        q.Insert();
        q.FieldByName(QStringLiteral("KOD"))->SetAsString(QString::fromLatin1(kod));
        q.Post();
    }
    // The second row's own identity is 2. Reading the last identity of the connection, whatever
    // the table, would give 502 from the trigger's insert.
    EXPECT_EQ(q.LastRecordId(), 2);
    // The seed row plus one trigger row for each of the two posts: proof that the trigger really
    // fired.
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM TBLPOSTIZ")), QStringList{QStringLiteral("3")});
}

// Rows posted one after another, as an import posts them: the embedded
// database keeps the query information for its session, so the post sends it
// only when the session holds another. What the rows leave must be what the
// same posts leave when the information goes with every row.
class PostedRows : public Post {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the column, index and trigger below all need TBLPOST
        // to exist.
        Post::SetUp();
        Exec(QStringLiteral("CREATE TABLE TBLPOSTIZ (ID INT IDENTITY(500,1) NOT NULL PRIMARY KEY, KOD VARCHAR(10) NULL)"));
        // No test assigns DURUM. It ends up as A only if the insert leaves untouched columns out,
        // since an explicit NULL would break NOT NULL.
        Exec(QStringLiteral("ALTER TABLE TBLPOST ADD DURUM VARCHAR(5) NOT NULL DEFAULT 'A'"));
        // Gives the tests a simple way to make a post fail: repeat a code.
        Exec(QStringLiteral("CREATE UNIQUE INDEX IX_TBLPOST_KOD ON TBLPOST (KOD)"));
        TDBConnection c(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO")));
        c.Open();
        c.Execute(QStringLiteral("CREATE TRIGGER TRG_TBLPOST_IZ ON TBLPOST AFTER INSERT AS "
                                 "INSERT INTO TBLPOSTIZ (KOD) SELECT KOD FROM inserted"), 0);
    }
    // The query information differs from row to row: it goes with every row.
    static void InfoOnEveryRow(TXQuery& q)
    {
        // The counter lives inside the mutable lambda and is appended at each call, giving endings
        // 1, 2, 3 and so on. No two consecutive texts are equal, so the session's copy never
        // matches and the information is sent again.
        q.OnDoCustomLogQueryInfo = [calls = 0](TXQuery&, QString& info) mutable { info += QString::number(++calls); };
    }
    // Empty tables whose identities start again.
    void Empty()
    {
        // TRUNCATE resets an identity to its seed, which DELETE does not. Both roads therefore
        // start at 1 and 500, and their IDs can be compared directly.
        Exec(QStringLiteral("TRUNCATE TABLE TBLPOST"));
        Exec(QStringLiteral("TRUNCATE TABLE TBLPOSTIZ"));
    }

    // Posts each row (its code, and its name when it has one) and tells what
    // became of each post: the identity read back, or the error's text.
    QStringList PostAll(TXQuery& q, const std::vector<std::pair<QString, QString>>& rows)
    {
        QStringList outcome;
        for (const auto& [kod, adi] : rows) {
            q.Insert();
            q.FieldByName(QStringLiteral("KOD"))->SetAsString(kod);
            // Leaving ADI unassigned, not assigning an empty text, changes the column set from row
            // to row and with it the insert statement.
            if (!adi.isEmpty())
                q.FieldByName(QStringLiteral("ADI"))->SetAsString(adi);
            try {
                q.Post();
                // A query that was not asked for identities adds -1 here, which still marks the
                // post as successful.
                outcome << QString::number(q.LastRecordId());
            } catch (const Exception& e) {
                outcome << e.Message();
                // A failed post leaves the query inserting with its edited fields. Without Cancel,
                // a name from the failed row could reach the next one.
                q.Cancel();
            }
        }
        return outcome;
    }
    QStringList Table()
    {
        // The trigger's rows are appended to the main ones, so one list comparison covers both
        // tables. The time is reduced to a flag because it differs between the roads.
        return Rows(QStringLiteral("SELECT ID, KOD, ADI, DURUM, KAYITYAPANKUL, CASE WHEN KAYITTARIHI IS NULL THEN 0 ELSE 1 END "
                                   "FROM TBLPOST ORDER BY ID"))
               + Rows(QStringLiteral("SELECT ID, KOD FROM TBLPOSTIZ ORDER BY ID"));
    }
};

TEST_F(PostedRows, LeaveWhatTheSamePostsWithTheInformationOnEveryRowLeave)
{
    // A failed post then good ones, the column set changing between posts
    // and back (a query that stays inserting keeps its edited fields until
    // the failed post is cancelled), and a unique key violated midway.
    const std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral("K1"), QString()}, {QStringLiteral("K2"), QStringLiteral("İkinci")},
        {QStringLiteral("K1"), QString()}, {QStringLiteral("K3"), QString()},
        {QStringLiteral("K3"), QStringLiteral("Yine")}, {QStringLiteral("K4"), QStringLiteral("Dördüncü")},
        {QStringLiteral("K5"), QStringLiteral("Beşinci")}};
    // Index 0 is the road with the information kept, index 1 the one where it changes with each
    // row.
    QStringList outcomes[2];
    QStringList tables[2];
    for (int road = 0; road < 2; ++road) {
        SCOPED_TRACE(road == 0 ? "information kept" : "information on every row");
        // Clears what the road before left, so that the same codes do not collide with the unique
        // index.
        Empty();
        TXQuery q(nullptr, true);
        if (road == 1)
            InfoOnEveryRow(q);
        q.SetGetLastRecordId(true);
        q.SetSequenceName(QStringLiteral("SEQ_TBLPOST"));
        q.SetAfterInsertOpr(TAfterInsertOpr::aiNone);
        OpenTable(q);
        outcomes[road] = PostAll(q, rows);
        tables[road] = Table();
    }
    // Covers the error texts as well as the identities: a failure has to read the same on both
    // roads.
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_EQ(tables[0], tables[1]);
    // Both left the right rows, with the defaults and the trigger's rows; the
    // failed posts wrote nothing and the posts after them went on; each
    // identity read back is its row's.
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD + '|' + ISNULL(ADI, '-') + '|' + DURUM + '|' + KAYITYAPANKUL FROM TBLPOST "
                                  "ORDER BY ID")),
              (QStringList{QStringLiteral("K1|-|A|AYSE"), QStringLiteral("K2|İkinci|A|AYSE"), QStringLiteral("K3|-|A|AYSE"),
                           QStringLiteral("K4|Dördüncü|A|AYSE"), QStringLiteral("K5|Beşinci|A|AYSE")}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD FROM TBLPOSTIZ ORDER BY ID")),
              (QStringList{QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K3"), QStringLiteral("K4"),
                           QStringLiteral("K5")}));
    QStringList identities;
    // The positions of the posts that succeed; 2 repeats K1 and 4 repeats K3. Comparing with the
    // stored IDs instead of fixed numbers allows for gaps left by failed inserts.
    for (int i : {0, 1, 3, 5, 6})
        identities << outcomes[0].value(i);
    EXPECT_EQ(identities, Rows(QStringLiteral("SELECT ID FROM TBLPOST ORDER BY ID")));
    for (int i : {2, 4}) {
        bool number = false;
        // A failed post left an error text instead of an identity, so the conversion to a number
        // must not succeed.
        outcomes[0].value(i).toInt(&number);
        EXPECT_FALSE(number) << outcomes[0].value(i).toStdString();
    }
}

TEST_F(PostedRows, InsideATransactionAFailedPostRollsBackAsOnEveryRoad)
{
    QStringList tables[2];
    for (int road = 0; road < 2; ++road) {
        SCOPED_TRACE(road);
        Empty();
        TXQuery q(nullptr, true);
        if (road == 1)
            InfoOnEveryRow(q);
        q.SetAfterInsertOpr(TAfterInsertOpr::aiNone);
        OpenTable(q);
        // The transaction is opened on the query's own connection after the table is open, so that
        // both posts of the batch run inside it.
        LoggedBeginTrans(q.DataBase());
        q.SetKvxTransac(true);
        // The first K1 is accepted and the second breaks the unique index. That failure must undo
        // the accepted row too.
        const QStringList outcome = PostAll(q, {{QStringLiteral("K1"), QString()}, {QStringLiteral("K1"), QString()}});
        // The failed post has ended the transaction, so K2 is then posted outside it and stays.
        EXPECT_FALSE(q.DataBase()->InTransaction());
        EXPECT_EQ(PostAll(q, {{QStringLiteral("K2"), QString()}}), QStringList{QStringLiteral("-1")}) << outcome.join(u'\n').toStdString();
        tables[road] = Table();
    }
    EXPECT_EQ(tables[0], tables[1]);
    // K1 is missing although its first post succeeded, which shows that the whole transaction was
    // rolled back.
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD FROM TBLPOST")), QStringList{QStringLiteral("K2")});
}

TEST_F(PostedRows, EachNewRowIsReportedWithItsOwnValues)
{
    // The new rows share one parameter list, filled again for each row: a
    // failed post, a change of the columns and a row posted from the event
    // of another must each leave every report and row its own values.
    TXQuery q(nullptr, true);
    OpenTable(q);
    QStringList reports;
    q.OnDataChanged = [&](const QString&, const QString& newValues, int kind) {
        // The second line shows which columns the row had: ADI when a name was given, otherwise
        // the audit column KAYITYAPANKUL.
        reports << QString::number(kind) + u'|' + newValues.section(QStringLiteral("\r\n"), 0, 1);
    };
    bool fromEvent = true;
    q.AfterPost = [&](TXKvxSet&) {
        // The inner Post raises AfterPost again. The exchange returns true once and leaves false
        // behind, so the nested call returns at once instead of posting E1 without end.
        if (!std::exchange(fromEvent, false))
            return;
        q.Insert();
        q.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("E1"));
        q.FieldByName(QStringLiteral("ADI"))->SetAsString(QStringLiteral("Olaydan"));
        q.Post();
    };
    const QStringList outcome = PostAll(q, {{QStringLiteral("K1"), QString()}, {QStringLiteral("K2"), QStringLiteral("İki")},
                                            {QStringLiteral("K1"), QString()}, {QStringLiteral("K3"), QString()},
                                            {QStringLiteral("K4"), QStringLiteral("Dört")}});
    // E1 is reported before K1 because it is posted inside K1's AfterPost, which runs before K1's
    // own report. K1 must still show its own values afterwards, and the repeated K1 yields no
    // report.
    EXPECT_EQ(reports, (QStringList{QStringLiteral("1|KOD:E1\r\nADI:Olaydan"), QStringLiteral("1|KOD:K1\r\nKAYITYAPANKUL:AYSE"),
                                    QStringLiteral("1|KOD:K2\r\nADI:İki"), QStringLiteral("1|KOD:K3\r\nKAYITYAPANKUL:AYSE"),
                                    QStringLiteral("1|KOD:K4\r\nADI:Dört")}))
        << outcome.join(u'\n').toStdString();
    // In the table K1 precedes E1, since its row was already inserted when the event ran.
    EXPECT_EQ(Rows(QStringLiteral("SELECT KOD + '|' + ISNULL(ADI, '-') FROM TBLPOST ORDER BY ID")),
              (QStringList{QStringLiteral("K1|-"), QStringLiteral("E1|Olaydan"), QStringLiteral("K2|İki"), QStringLiteral("K3|-"),
                           QStringLiteral("K4|Dört")}));
}

TEST_F(PostedRows, TheInformationIsSentAgainOnceAnotherQuerySetsItsOwn)
{
    TXQuery mine(nullptr, true);
    mine.OnDoCustomLogQueryInfo = [](TXQuery&, QString& info) { info = QStringLiteral("<bilgi kim=\"ben\"/>"); };
    mine.SetAfterInsertOpr(TAfterInsertOpr::aiNone);
    OpenTable(mine);
    TXQuery other(nullptr, true);
    other.OnDoCustomLogQueryInfo = [](TXQuery&, QString& info) { info = QStringLiteral("<bilgi kim=\"o\"/>"); };
    other.SetAfterInsertOpr(TAfterInsertOpr::aiNone);
    OpenTable(other);
    // The kept information belongs to the connection, so the test has meaning only if both queries
    // share one.
    ASSERT_EQ(mine.DataBase(), other.DataBase());
    TXQuery log;
    log.SetDDLStatement(true);
    const QString logRow = QStringLiteral("EXEC KSP_INTERNALLOGISLE 'TBLPOST', 'O', 'x'");
    // The second row has the same information as the first, so it need not be sent again. The -1
    // results come from not asking for identities.
    EXPECT_EQ(PostAll(mine, {{QStringLiteral("K1"), QString()}, {QStringLiteral("K2"), QString()}}),
              (QStringList{QStringLiteral("-1"), QStringLiteral("-1")}));
    log.Execute(logRow);
    PostAll(other, {{QStringLiteral("K3"), QString()}});
    log.Execute(logRow);
    // The connection now holds the other query's text. If mine relied on having sent its own
    // earlier, the third log row would wrongly show the other's.
    PostAll(mine, {{QStringLiteral("K4"), QString()}});
    log.Execute(logRow);
    // Ordering by the text puts the two ben rows before the single o row, whatever order they were
    // logged in.
    EXPECT_EQ(Rows(QStringLiteral("SELECT SORGUBILGISI FROM KVXINTERNALLOG ORDER BY 1")),
              (QStringList{QStringLiteral("<bilgi kim=\"ben\"/>"), QStringLiteral("<bilgi kim=\"ben\"/>"),
                           QStringLiteral("<bilgi kim=\"o\"/>")}));
}

} // namespace
