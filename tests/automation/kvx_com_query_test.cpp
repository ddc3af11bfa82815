// The automation query object over the framework's query on the embedded
// company database: rows and moves, the settings it passes through, key
// searches, clones, the query information, the connection test, the hooks it
// leaves in a query it does not own, and the workplace step around a post.
#include "automation/query/kvx_com_query.h"
#include "automation/query/workplace_workflow.h"
#include "automation_test_env.h"

#include "database/kvx_strings.h"
#include "platform/dbclient.h"

using namespace kvx;

namespace {

class ComQuery : public test::AutomationTest {
protected:
    void SetUp() override
    {
        Exec(QStringLiteral("CREATE TABLE PARTY (ID INT NOT NULL PRIMARY KEY, TITLE VARCHAR(40) NULL)"));
        Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE) VALUES (1, 'Bir')"));
        Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE) VALUES (2, 'İki')"));
        Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE) VALUES (3, 'Üç')"));
    }
    // A new automation query that owns a new query.
    IKvxDalvenorPtr NewQuery() { return IKvxDalvenorPtr(new TKvxComQuery(nullptr, CurrentStackGlobal())); }
    // Gives the framework query behind the automation object, so a test can compare the two sides.
    // The reference is valid only while that query exists, and q must really be a TKvxComQuery,
    // because the cast result is not checked.
    static TXQuery& Inner(const IKvxDalvenorPtr& q) { return *dynamic_cast<TKvxComQuery*>(q.get())->XQuery(); }
    // Builds a string list with a number beside each line, which FindKey reads as a mark. Lines
    // without a number in objects get 0, so List({"A", "B"}) leaves both unmarked.
    static IKvxStringsPtr List(const QStringList& lines, const QList<int>& objects = {})
    {
        IKvxStringsPtr l(new TKvxStrings());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            l->Add(lines[i]);
            l->Set_Objects(static_cast<std::int32_t>(i), i < objects.size() ? objects[i] : 0);
        }
        return l;
    }
    // Reads a field of the current row as a script would, through the field object's AsString
    // property. A missing field is recorded as a failure and gives an empty text.
    static QString Text(const IKvxDalvenorPtr& q, const char* field)
    {
        IDispatchPtr f;
        EXPECT_EQ(q->FieldByName(QString::fromLatin1(field), &f), S_OK);
        return f ? DispGetProperty(f, QStringLiteral("AsString")).toString() : QString();
    }
};

TEST_F(ComQuery, IsEmptyAndMoveByFollowTheRows)
{
    IKvxDalvenorPtr q = NewQuery();
    WordBool empty = VARIANT_FALSE;
    ASSERT_EQ(q->Get_IsEmpty(&empty), S_OK);
    EXPECT_EQ(empty, VARIANT_TRUE) << "a closed query";
    WordBool found = VARIANT_FALSE;
    ASSERT_EQ(q->RecSQL(QStringLiteral("SELECT ID FROM PARTY ORDER BY ID"), &found), S_OK);
    EXPECT_EQ(found, VARIANT_TRUE);
    q->Get_IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_FALSE) << "open on the first of three rows";

    std::int32_t moved = 0;
    // The query stands on the first of three rows, so five steps forward can cover only two.
    // MoveBy reports the rows really passed and stays on the last one.
    ASSERT_EQ(q->MoveBy(5, &moved), S_OK);
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(Text(q, "ID"), QStringLiteral("3"));
    q->MoveBy(1, &moved);
    EXPECT_EQ(moved, 0) << "nothing is left to move over at the end";
    // The failed step past the end did not leave the last row, so one step back lands on ID 2.
    q->MoveBy(-1, &moved);
    EXPECT_EQ(moved, -1);
    EXPECT_EQ(Text(q, "ID"), QStringLiteral("2"));
    q->Get_IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_FALSE);

    q->RecSQL(QStringLiteral("SELECT ID FROM PARTY WHERE ID = 99"), &found);
    EXPECT_EQ(found, VARIANT_FALSE);
    q->Get_IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_TRUE) << "open without rows";
}

TEST_F(ComQuery, PositioningChoicesRoundTripAndRefuseOtherValues)
{
    // Pairs a setter with its getter as member pointers, so the same loop can check the four
    // properties. last is the highest value the property accepts; the lowest is 0.
    struct Choice {
        const char* name;
        HRESULT (IKvxDalvenor::*set)(const std::int32_t&);
        HRESULT (IKvxDalvenor::*get)(std::int32_t*);
        std::int32_t last;
    };
    const Choice choices[] = {
        {"after-open", &IKvxDalvenor::Set_AfterOpenOpr, &IKvxDalvenor::Get_AfterOpenOpr, 2},
        {"after-insert", &IKvxDalvenor::Set_AfterInsertOpr, &IKvxDalvenor::Get_AfterInsertOpr, 3},
        {"after-update", &IKvxDalvenor::Set_AfterUpdateOpr, &IKvxDalvenor::Get_AfterUpdateOpr, 5},
        {"after-delete", &IKvxDalvenor::Set_AfterDeleteOpr, &IKvxDalvenor::Get_AfterDeleteOpr, 5},
    };
    IKvxDalvenorPtr q = NewQuery();
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.name);
        for (std::int32_t v = 0; v <= c.last; ++v) {
            ASSERT_EQ(((*q).*c.set)(v), S_OK);
            std::int32_t back = -1;
            ASSERT_EQ(((*q).*c.get)(&back), S_OK);
            EXPECT_EQ(back, v);
        }
        // The values just outside the range are refused on both sides. For the after-open choice
        // these are 3 and -1.
        test::ExpectFailure(((*q).*c.set)(c.last + 1), QStringLiteral("is not a valid"));
        test::ExpectFailure(((*q).*c.set)(-1), QStringLiteral("is not a valid"));
    }
    // The update choice stands apart from the open choice.
    q->Set_AfterOpenOpr(1);
    q->Set_AfterUpdateOpr(4);
    std::int32_t update = 0, open = 0;
    q->Get_AfterUpdateOpr(&update);
    q->Get_AfterOpenOpr(&open);
    EXPECT_EQ(update, 4);
    EXPECT_EQ(open, 1);
}

TEST_F(ComQuery, MasterFieldsByTextAndByListAreTheQuerysOwnList)
{
    IKvxDalvenorPtr q = NewQuery();
    // The list object is taken before the changes and compared with one taken after them, to show
    // that the property keeps handing out the same object.
    IDispatchPtr before;
    ASSERT_EQ(q->Get_MasterFields(&before), S_OK);
    ASSERT_EQ(q->Set_MasterFieldText(QStringLiteral("ID\r\nTITLE")), S_OK);
    QString text;
    q->Get_MasterFieldText(&text);
    // Reading the text puts a line break after each line, the last one too, so it is longer than
    // the text that was set.
    EXPECT_EQ(text, QStringLiteral("ID\r\nTITLE\r\n"));
    EXPECT_EQ(Inner(q).MasterFields(), (QStringList{QStringLiteral("ID"), QStringLiteral("TITLE")}));

    // The list is emptied first, so the result below must come from the assignment of the list
    // object and not from the text set earlier.
    Inner(q).SetMasterFields({});
    ASSERT_EQ(q->Set_MasterFields(List({QStringLiteral("ID"), QStringLiteral("TITLE")}).As<IDispatch>()), S_OK);
    q->Get_MasterFieldText(&text);
    EXPECT_EQ(text, QStringLiteral("ID\r\nTITLE\r\n"));
    IDispatchPtr after;
    q->Get_MasterFields(&after);
    EXPECT_TRUE(SameObject(before, after));
    // The wrapper reads and changes the query's list itself.
    EXPECT_EQ(DispGetProperty(after, QStringLiteral("Count")).toInt(), 2);
    // A line added through the list object is at once in the query's own fields, with no
    // assignment back: ID, TITLE and EXTRA make three.
    DispCall(after, QStringLiteral("AddText"), {QStringLiteral("EXTRA")});
    EXPECT_EQ(Inner(q).MasterFields().size(), 3);
}

TEST_F(ComQuery, SqlListChangesCloseTheQueryAsTheQuerysSetterDoes)
{
    IKvxDalvenorPtr q = NewQuery();
    WordBool found = VARIANT_FALSE;
    q->RecSQL(QStringLiteral("SELECT ID FROM PARTY"), &found);
    IDispatchPtr sql;
    ASSERT_EQ(q->Get_SQL(&sql), S_OK);
    EXPECT_EQ(DispGetProperty(sql, QStringLiteral("Text")).toString(), QStringLiteral("SELECT ID FROM PARTY\r\n"));
    DispSetProperty(sql, QStringLiteral("Text"), QStringLiteral("SELECT TITLE FROM PARTY WHERE ID = 2"));
    // A new SQL text closes the open query. It has to be opened again before the new rows can be
    // read.
    EXPECT_FALSE(Inner(q).Active());
    ASSERT_EQ(q->Open(), S_OK);
    EXPECT_EQ(Text(q, "TITLE"), QStringLiteral("İki"));
}

TEST_F(ComQuery, FindKeyTakesTheListsMarkedValuesAndRefusesMoreThanTheQueryHolds)
{
    // Both rows have 'A' in the first key field, so only the second one tells them apart: null in
    // one row, 'B' in the other.
    Exec(QStringLiteral("CREATE TABLE PAIRS (K1 VARCHAR(5) NOT NULL, K2 VARCHAR(5) NULL, TITLE VARCHAR(10) NULL)"));
    Exec(QStringLiteral("INSERT INTO PAIRS (K1, K2, TITLE) VALUES ('A', NULL, 'no second')"));
    Exec(QStringLiteral("INSERT INTO PAIRS (K1, K2, TITLE) VALUES ('A', 'B', 'with B')"));
    IKvxDalvenorPtr q = NewQuery();
    q->Set_TableName(QStringLiteral("PAIRS"));
    q->Set_MasterFieldText(QStringLiteral("K1\r\nK2"));
    q->Set_SQLText(QStringLiteral("SELECT * FROM PAIRS"));
    ASSERT_EQ(q->Open(), S_OK);

    WordBool found = VARIANT_FALSE;
    // The second value is not marked: it is searched as a null key.
    ASSERT_EQ(q->FindKey(List({QStringLiteral("A"), QStringLiteral("B")}, {1, 0}).As<IDispatch>(), &found), S_OK);
    EXPECT_EQ(found, VARIANT_TRUE);
    EXPECT_EQ(Text(q, "TITLE"), QStringLiteral("no second"));
    ASSERT_EQ(q->FindKey(List({QStringLiteral("A"), QStringLiteral("B")}, {1, 1}).As<IDispatch>(), &found), S_OK);
    EXPECT_EQ(Text(q, "TITLE"), QStringLiteral("with B"));
    QString value;
    // The index counts from 0, so 1 is the second key value of the last search.
    ASSERT_EQ(q->Get_FindValues(1, &value), S_OK);
    EXPECT_EQ(value, QStringLiteral("B"));

    QStringList many;
    for (int i = 0; i < 22; ++i)
        many << QStringLiteral("A");
    // The limit is on the number of lines: none of these 22 is marked, and the list is still
    // refused.
    test::ExpectFailure(q->FindKey(List(many).As<IDispatch>(), &found),
                        QStringLiteral("FindKey takes at most 21 key values; the list holds 22"));
    test::ExpectFailure(q->FindKey(IDispatchPtr(), &found), QStringLiteral("FindKey needs a string list"));
}

TEST_F(ComQuery, CloneIsAClosedQueryWithTheSameSettings)
{
    IKvxDalvenorPtr q = NewQuery();
    q->Set_TableName(QStringLiteral("PARTY"));
    q->Set_MasterFieldText(QStringLiteral("ID"));
    q->Set_RightChecking(VARIANT_FALSE);
    q->Set_ReportQuery(VARIANT_TRUE);
    // The packet size and the module number get values of their own here, so the -1 found in the
    // copy shows that they were left out.
    q->Set_PacketSize(25);
    q->Set_CustomMdlNo(5001);
    WordBool found = VARIANT_FALSE;
    ASSERT_EQ(q->RecSQL(QStringLiteral("SELECT * FROM PARTY"), &found), S_OK);
    ASSERT_TRUE(Inner(q).Active());
    q->Set_SuppTableName(QStringLiteral("PARTYEK"));
    q->Set_SuppFieldCount(2);
    // Sets the workplace flag on the original without starting a step, to check that the copy does
    // not take it over.
    q->Set_KvxTransac(VARIANT_TRUE);

    IDispatchPtr copyDisp;
    ASSERT_EQ(q->Clone(&copyDisp), S_OK);
    const IKvxDalvenorPtr copy = copyDisp.As<IKvxDalvenor>();
    ASSERT_TRUE(copy);
    const TXQuery& a = Inner(q);
    const TXQuery& b = Inner(copy);
    EXPECT_FALSE(b.Active());
    // The copy has the table, keys and switches of the original but no SQL text, so it needs one
    // before it can be opened.
    EXPECT_EQ(b.SQLText(), QString());
    EXPECT_EQ(b.DataBaseName(), a.DataBaseName());
    EXPECT_EQ(b.UserName(), a.UserName());
    EXPECT_EQ(b.TableName(), QStringLiteral("PARTY"));
    EXPECT_EQ(b.MasterFields(), QStringList{QStringLiteral("ID")});
    EXPECT_FALSE(b.RightChecking());
    EXPECT_TRUE(b.ReportQuery());
    EXPECT_EQ(b.SuppTableName(), QStringLiteral("PARTYEK"));
    EXPECT_EQ(b.SuppFieldCount(), 2);
    // Not carried over: the packet size, the custom numbers, and a workplace
    // step the copy never began.
    EXPECT_EQ(b.PacketSize(), -1);
    EXPECT_FALSE(b.KvxTransac());
    std::int32_t module = 0;
    copy->Get_CustomMdlNo(&module);
    EXPECT_EQ(module, -1);
    EXPECT_EQ(b.AfterOpenOpr(), TAfterOpenOpr::aoFirst);
}

TEST_F(ComQuery, QueryInformationFromModule5000Up)
{
    Env.Session->SetClientName(QStringLiteral("PC-7"));
    Env.Session->SetOldLogRec(QLatin1Char('E'));
    IKvxDalvenorPtr q = NewQuery();
    auto& object = *dynamic_cast<TKvxComQuery*>(q.get());
    const QString session = QStringLiteral("<session/>");

    q->Set_CustomMdlNo(4999);
    QString info = session;
    // Calls the hook directly, as the query would. Below module 5000 it leaves the text it is
    // given untouched; from 5000 on it replaces the whole text.
    Inner(q).OnDoCustomLogQueryInfo(Inner(q), info);
    EXPECT_EQ(info, session);

    q->Set_CustomMdlNo(5000);
    q->Set_CustomPrgNo(12);
    Inner(q).OnDoCustomLogQueryInfo(Inner(q), info);
    // The user number, login name, PC name and OldLogRec come from the session. No caption has
    // been set, and FrmCap then holds a single blank instead of being empty.
    EXPECT_EQ(info, QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-9\"?><KvxQInfo>"
                                   "<MNo><![CDATA[5000]]></MNo><PNo><![CDATA[12]]></PNo><KKul><![CDATA[5]]></KKul>"
                                   "<LName><![CDATA[ADMIN]]></LName><PCName><![CDATA[PC-7]]></PCName>"
                                   "<Log><![CDATA[H]]></Log><OldLogRec><![CDATA[E]]></OldLogRec>"
                                   "<ExPrgName><![CDATA[VELQOR]]></ExPrgName><FrmCap><![CDATA[ ]]></FrmCap>"
                                   "</KvxQInfo>\r\n"))
        << info.toStdString();
    // A caption cannot end its section early.
    q->Set_CustomCaption(QStringLiteral("  Kart ]]> <x/> "));
    object.BuildCustomQueryInfo(info);
    // The caption is trimmed, and the ]]> inside it is split over two sections: the first ends
    // after the two brackets and the second begins with the > sign. An XML reader joins them to
    // the original caption again.
    EXPECT_TRUE(info.contains(QStringLiteral("<FrmCap><![CDATA[Kart ]]]]><![CDATA[> <x/>]]></FrmCap>")))
        << info.toStdString();
}

TEST_F(ComQuery, ConnectionTestNamesTheCause)
{
    IKvxDalvenorPtr q = NewQuery();
    WordBool ok = VARIANT_FALSE;
    ASSERT_EQ(q->ConnectionTest(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // Switching to a database that does not exist succeeds, because the name is not tried until
    // the connection test.
    ASSERT_EQ(q->SwitchMultiLogin(0, 0, QString(), QStringLiteral("NOSUCHDB"), QString(), QString()), S_OK);
    const HRESULT hr = q->ConnectionTest(&ok);
    test::ExpectFailure(hr, QStringLiteral("Bağlantı kurulamadı.\r\n"));
    // The database type, unlike the name, is checked by the switch itself: 7 lies outside 0 to 3
    // and fails at once.
    test::ExpectFailure(q->SwitchMultiLogin(0, 7, QString(), QStringLiteral("DEMO"), QString(), QString()),
                        QStringLiteral("7 is not a valid database type (0 to 3)"));
}

TEST_F(ComQuery, FailuresCarryTheirMessages)
{
    IKvxDalvenorPtr q = NewQuery();
    WordBool found = VARIANT_FALSE;
    IDispatchPtr field;
    test::ExpectFailure(q->RecSQL(QStringLiteral("SELECT NOPE FROM PARTY"), &found), QStringLiteral("NOPE"));
    q->RecSQL(QStringLiteral("SELECT ID FROM PARTY"), &found);
    test::ExpectFailure(q->FieldByName(QStringLiteral("MISSING"), &field), QStringLiteral("Field 'MISSING' not found"));
    test::ExpectFailure(q->Get_Fields(9, &field), QStringLiteral("List index out of bounds (9)"));
    QString text;
    test::ExpectFailure(q->Get_Params(66, &text), QStringLiteral("List index out of bounds (66)"));
    test::ExpectFailure(q->Get_WhereValues(0, &text), QStringLiteral("WhereValues is not available"));
    std::int16_t record = 0;
    test::ExpectFailure(q->GetRecord(0, 0, VARIANT_FALSE, &record), QStringLiteral("not passed by address"));
    q->Set_IPSSessionId(17);
    std::int32_t id = 0;
    ASSERT_EQ(q->Get_IPSSessionId(&id), S_OK);
    EXPECT_EQ(id, 17);
    // The query keeps the session id as text. The automation property is an integer, so a number
    // such as 17 passes both ways, while a text that is no number fails on reading.
    Inner(q).SetIPSSessionId(QStringLiteral("host-app"));
    test::ExpectFailure(q->Get_IPSSessionId(&id),
                        QStringLiteral("Could not convert variant of type (String) into type (Integer)"));
}

// A sink of the retrieve-data notification.
class Sink : public TAutoIntfObject, public virtual IKvxDalvenorEvents {
public:
    // Writes down each notification as operation/state, so a move that is not part of a key search
    // and has operation 2 becomes "2/0".
    HRESULT OnRetrieveData(std::int32_t FetchOperation, WordBool FindKeyState) override
    {
        Calls << QStringLiteral("%1/%2").arg(FetchOperation).arg(FindKeyState);
        return S_OK;
    }
    QStringList Calls;

protected:
    // Answers requests for the events interface and leaves the others to the base class. The cast
    // comes before the change to void* because the interface is a separate base with its own
    // address, and a plain this could point to the wrong place.
    void* GetInterface(const QUuid& iid) override
    {
        if (iid == IKvxDalvenorEvents::IID())
            return static_cast<IKvxDalvenorEvents*>(this);
        return TAutoIntfObject::GetInterface(iid);
    }
};

TEST_F(ComQuery, HooksInAQueryItDoesNotOwnGoWithTheObject)
{
    TXQuery query(nullptr, true);
    IPtr<Sink> sink(new Sink);
    {
        // With false the object does not own the query: the query lives on the test's stack and
        // must still work after the object is gone.
        IKvxDalvenorPtr q(new TKvxComQuery(&query, false, CurrentStackGlobal()));
        ASSERT_EQ(q->Set_CQEvents(sink.As<IDispatch>()), S_OK);
        WordBool found = VARIANT_FALSE;
        q->RecSQL(QStringLiteral("SELECT ID FROM PARTY ORDER BY ID"), &found);
        q->Next();
        EXPECT_EQ(sink->Calls.last(), QStringLiteral("2/0"));
        ASSERT_TRUE(query.OnDoCustomLogQueryInfo);
        ASSERT_TRUE(query.OnRetrieveData);
    }
    // Both hooks must be cleared when the object goes. Left in place, they would call into a
    // destroyed object at the next move or query.
    EXPECT_FALSE(query.OnDoCustomLogQueryInfo);
    EXPECT_FALSE(query.OnRetrieveData);
    // The query goes on working without the object, and the sink's count must not change, although
    // the sink itself is still alive.
    const qsizetype calls = sink->Calls.size();
    query.RecSQL(QStringLiteral("SELECT ID FROM PARTY"));
    query.Next();
    EXPECT_EQ(sink->Calls.size(), calls);

    // A hook someone else installed since is theirs and stays.
    bool theirs = false;
    {
        IKvxDalvenorPtr q(new TKvxComQuery(&query, false, CurrentStackGlobal()));
        // Replaces the object's hook while the object still lives. Its destructor has to see that
        // the hook is no longer its own and leave it.
        query.OnDoCustomLogQueryInfo = [&theirs](TXQuery&, QString&) { theirs = true; };
    }
    ASSERT_TRUE(query.OnDoCustomLogQueryInfo);
    QString info;
    query.OnDoCustomLogQueryInfo(query, info);
    EXPECT_TRUE(theirs);
}

TEST_F(ComQuery, AnObjectWhoseQueryIsGoneSaysSo)
{
    auto* query = new TXQuery(nullptr, true);
    IKvxDalvenorPtr q(new TKvxComQuery(query, false, CurrentStackGlobal()));
    IDispatchPtr sql;
    // The SQL list is fetched while the query exists, because it is a separate object that can
    // outlive the query as well.
    q->Get_SQL(&sql);
    // The query goes before the object that uses it. From then on calls must return a failure with
    // a message instead of reaching for the deleted query.
    delete query;
    test::ExpectFailure(q->First(), QStringLiteral("no longer exists"));
    QString text;
    test::ExpectFailure(q->Get_TableName(&text), QStringLiteral("no longer exists"));
    // DispGetProperty has no result code to return, so the list's failure arrives as an exception.
    EXPECT_THROW(DispGetProperty(sql, QStringLiteral("Text")), EOleException);
}

// ---- Workplace step ---------------------------------------------------------------------------

class FakeWorkflow : public IWorkplaceWorkflow {
public:
    QString ShowWorkflowPath(std::int32_t, std::int32_t, std::int32_t, TDataSetState, TXQuery&,
                             const QString&) override
    {
        return Path;
    }
    std::int32_t StartDocument(const TWorkplaceDocumentStep& Step, TXQuery& Query) override
    {
        // The step is inserted through the document query's own connection, so it belongs to the
        // transaction opened there and is committed or rolled back with the document.
        Query.DataBase()->Execute(QStringLiteral("INSERT INTO WFSTEP (PATHKODU, TABLENAME, OPTYPE, ACIKLAMA) VALUES (")
                                  + SQLQuotedStr(Step.PathCode) + u',' + SQLQuotedStr(Step.TableName) + u','
                                  + SQLQuotedStr(Step.Inserting ? QStringLiteral("I") : QStringLiteral("U")) + u','
                                  + SQLQuotedStr(Step.Description) + u')');
        // This number is what the tests expect to find in the document's ONAYNUM field.
        return 77;
    }
    void DropPolicy(TXQuery&, const QString& Table, const QString& Header) override
    {
        // Keeps the header and table as one word, such as "drop VELQORWFPLC_DOC", so the list
        // shows both the names and the order of the calls.
        Calls << QStringLiteral("drop ") + Header + Table;
    }
    void AddPolicy(TXQuery&, const QString& Table, const QString& Header) override
    {
        Calls << QStringLiteral("add ") + Header + Table;
    }
    QString Path = QStringLiteral("P1");
    QStringList Calls;
};

class Workplace : public ComQuery {
protected:
    void SetUp() override
    {
        ComQuery::SetUp();
        Exec(QStringLiteral("CREATE TABLE DOC (ID INT NOT NULL PRIMARY KEY, TITLE VARCHAR(20) NULL, ONAYNUM INT NULL, "
                            "ONAYTIPI VARCHAR(1) NULL)"));
        Exec(QStringLiteral("CREATE TABLE WFSTEP (PATHKODU VARCHAR(10) NULL, TABLENAME VARCHAR(20) NULL, "
                            "OPTYPE VARCHAR(1) NULL, ACIKLAMA VARCHAR(40) NULL)"));
        // This row serves two tests: its ONAYTIPI of 'I' keeps an edited document out of the
        // workflow, and its ID 1 makes a second insert of the same key fail.
        Exec(QStringLiteral("INSERT INTO DOC (ID, TITLE, ONAYNUM, ONAYTIPI) VALUES (1, 'approved', 5, 'I')"));
        Env.Session->SetWorkPlaceVarMi(true);
        // The workflow is shared by the whole program, so the previous one is kept and put back
        // after the test.
        Previous = SetWorkplaceWorkflow(Workflow);
    }
    void TearDown() override { SetWorkplaceWorkflow(Previous); }

    // A document query standing on DOC, with a new row begun when asked.
    IKvxDalvenorPtr Document(bool insert)
    {
        IKvxDalvenorPtr q = NewQuery();
        q->Set_RightChecking(VARIANT_FALSE);
        q->Set_TableName(QStringLiteral("DOC"));
        q->Set_MasterFieldText(QStringLiteral("ID"));
        q->Set_SQLText(QStringLiteral("SELECT * FROM DOC"));
        EXPECT_EQ(q->Open(), S_OK);
        if (insert) {
            // The new row is filled but not posted. The calling test decides what happens between
            // the insert and the post.
            EXPECT_EQ(q->Insert(), S_OK);
            Inner(q).FieldByName(QStringLiteral("ID"))->SetAsInteger(2);
            Inner(q).FieldByName(QStringLiteral("TITLE"))->SetAsString(QStringLiteral("new"));
        }
        return q;
    }
    QStringList Steps() { return Rows(QStringLiteral("SELECT PATHKODU, TABLENAME, OPTYPE, ACIKLAMA FROM WFSTEP")); }
    static bool Transac(const IKvxDalvenorPtr& q)
    {
        WordBool v = VARIANT_FALSE;
        q->Get_KvxTransac(&v);
        return v != 0;
    }

    // The fixture keeps its own pointer to the installed workflow, so a test can change Path or
    // read Calls while the query objects use it.
    std::shared_ptr<FakeWorkflow> Workflow = std::make_shared<FakeWorkflow>();
    std::shared_ptr<IWorkplaceWorkflow> Previous;
};

TEST_F(Workplace, AnInsertedDocumentTakesItsStepWithThePost)
{
    IKvxDalvenorPtr q = Document(true);
    ASSERT_EQ(q->DoWorkPlaceBeforePost(QStringLiteral("Fatura"), 3, 40), S_OK);
    EXPECT_EQ(Inner(q).FieldByName(QStringLiteral("ONAYNUM"))->AsInteger(), 77);
    EXPECT_EQ(Inner(q).FieldByName(QStringLiteral("ONAYTIPI"))->AsString(), QStringLiteral("I"));
    EXPECT_TRUE(Transac(q));
    EXPECT_TRUE(Steps().isEmpty()) << "the step is not visible before it is committed";
    ASSERT_EQ(q->Post(), S_OK);
    // The post alone does not end the transaction. DoWorkPlaceAfterPost commits the step and the
    // document together.
    EXPECT_TRUE(Transac(q));
    ASSERT_EQ(q->DoWorkPlaceAfterPost(), S_OK);
    EXPECT_FALSE(Transac(q));
    EXPECT_EQ(Steps(), QStringList{QStringLiteral("P1|DOC|I|Fatura")});
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID, ONAYNUM, ONAYTIPI FROM DOC WHERE ID = 2")),
              QStringList{QStringLiteral("2|77|I")});
}

TEST_F(Workplace, DocumentsOutsideTheWorkflowAreLeftAlone)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool edit;
    };
    const Case cases[] = {
        {"an edited document approved as I", [] {}, true},
        {"a path left blank", [this] { Workflow->Path = QStringLiteral("  "); }, false},
        {"the workplace switch off", [this] { Env.Session->SetWorkPlaceVarMi(false); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the document is opened, so the changed path or switch is in force for the
        // whole case.
        c.arrange();
        // The edit case opens the query without an insert and so stands on the existing row with
        // ID 1.
        IKvxDalvenorPtr q = Document(!c.edit);
        if (c.edit) {
            ASSERT_EQ(q->Edit(), S_OK);
        }
        ASSERT_EQ(q->DoWorkPlaceBeforePost(QStringLiteral("x"), 3, 40), S_OK);
        EXPECT_FALSE(Transac(q));
        // The connection may be null here, and having none also means that no transaction is open.
        EXPECT_FALSE(Inner(q).DataBase() && Inner(q).DataBase()->InTransaction());
        // Puts the path and the switch back, so that the next case differs from the normal setting
        // in one point only.
        Workflow->Path = QStringLiteral("P1");
        Env.Session->SetWorkPlaceVarMi(true);
    }
    // Checked after the loop, as none of the cases may leave a step behind.
    EXPECT_TRUE(Steps().isEmpty());
}

TEST_F(Workplace, AStepWhosePostFailsOrNeverComesIsRolledBack)
{
    struct Case {
        const char* name;
        // Takes the pointer by reference, so that the last case can release the object itself.
        std::function<void(IKvxDalvenorPtr&)> after;   // what follows the step
    };
    const Case cases[] = {
        {"the post through the object fails",
         [](IKvxDalvenorPtr& q) { EXPECT_TRUE(Failed(q->Post())); }},
        {"the post through the query fails and the client still calls AfterPost",
         [](IKvxDalvenorPtr& q) {
             // Posts on the inner query, past the automation object. DoWorkPlaceAfterPost then has
             // to find out that the post failed and roll back, even though the client calls it as
             // if all had gone well.
             EXPECT_ANY_THROW(Inner(q).Post());
             EXPECT_EQ(q->DoWorkPlaceAfterPost(), S_OK);
         }},
        {"the document is cancelled", [](IKvxDalvenorPtr& q) { EXPECT_EQ(q->Cancel(), S_OK); }},
        {"the object goes without AfterPost", [](IKvxDalvenorPtr& q) { q = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ID 1 exists already: the insert of this document fails.
        TXQuery document(nullptr, true);
        // The object does not own the document query, so the connection can still be examined
        // after the last case has released the object.
        IKvxDalvenorPtr q(new TKvxComQuery(&document, false, CurrentStackGlobal()));
        q->Set_RightChecking(VARIANT_FALSE);
        q->Set_TableName(QStringLiteral("DOC"));
        q->Set_MasterFieldText(QStringLiteral("ID"));
        ASSERT_EQ(q->Set_SQLText(QStringLiteral("SELECT * FROM DOC")), S_OK);
        ASSERT_EQ(q->Open(), S_OK);
        ASSERT_EQ(q->Insert(), S_OK);
        document.FieldByName(QStringLiteral("ID"))->SetAsInteger(1);
        // Succeeds although the ID is a duplicate: the database refuses the key when the row is
        // posted, and by then the step is already recorded in the open transaction.
        ASSERT_EQ(q->DoWorkPlaceBeforePost(QStringLiteral("Fatura"), 3, 40), S_OK);
        c.after(q);
        // The object is gone in the last case, so its flag can be read only in the others.
        if (q) {
            EXPECT_FALSE(Transac(q));
        }
        // Later work on the same connection commits nothing of the step.
        Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE) VALUES (10, 'later')"));
        ASSERT_TRUE(document.DataBase());
        EXPECT_FALSE(document.DataBase()->InTransaction());
        EXPECT_TRUE(Steps().isEmpty());
        EXPECT_EQ(Rows(QStringLiteral("SELECT TITLE FROM PARTY WHERE ID = 10")), QStringList{QStringLiteral("later")});
        // ID is the primary key of PARTY, so the row must go before the next case inserts it
        // again.
        Exec(QStringLiteral("DELETE FROM PARTY WHERE ID = 10"));
    }
}

TEST_F(Workplace, PoliciesGoThroughTheWorkflowWithTheFamilysHeader)
{
    IKvxDalvenorPtr q = NewQuery();
    ASSERT_EQ(q->AddWorkplacePolicy(QStringLiteral("DOC")), S_OK);
    ASSERT_EQ(q->DropWorkplacePolicy(QStringLiteral("DOC")), S_OK);
    // Adding a policy drops the one of the same name first, so the add call gives two entries and
    // the drop call a third.
    EXPECT_EQ(Workflow->Calls, (QStringList{QStringLiteral("drop VELQORWFPLC_DOC"), QStringLiteral("add VELQORWFPLC_DOC"),
                                            QStringLiteral("drop VELQORWFPLC_DOC")}));
    // Takes the workflow away for the rest of the test. Both the policy calls and the document
    // step must then fail with a message instead of passing silently.
    SetWorkplaceWorkflow(nullptr);
    test::ExpectFailure(q->AddWorkplacePolicy(QStringLiteral("DOC")), QStringLiteral("not available"));
    IKvxDalvenorPtr d = Document(true);
    test::ExpectFailure(d->DoWorkPlaceBeforePost(QStringLiteral("x"), 3, 40),
                        QStringLiteral("The approval workflow is not available"));
}

} // namespace
