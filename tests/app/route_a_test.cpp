// Route A end to end on the embedded company database, with the list served
// over loopback; and the exact statement texts of both dialects.
#include "route_test_env.h"

#include "app/failure_text.h"
#include "app/replaced_parties.h"
#include "app/run_progress.h"
#include "app/update_texts.h"
#include "app/user_list_reader.h"
#include "app/work_tables.h"
#include "platform/time_limits.h"
#include "common/fake_sql_session.h"
#include "common/scoped_env.h"
#include "core/kovara_warning.h"
#include "core/sql_dialect.h"

#include "app/run_lock.h"
#include "app/work_table_file_lock.h"
#include "core/command_switches.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace kvx;
using kvx::test::ListUser;

namespace {

// Records the statements the route sends; throws at the statement numbered
// FailAt (1-based) among those that begin with FailPrefix.
struct StatementRecorder {
    QStringList Sent;
    QString FailPrefix;
    int FailAt = 0;
    TRouteAStatementHook Previous;

    StatementRecorder()
    {
        Previous = SetRouteAStatementHookForTests([this](const QString& sql) {
            Sent << sql;
            if (FailAt > 0 && sql.startsWith(FailPrefix) && --FailAt == 0)
                throw Exception(QStringLiteral("injected failure"));
        });
    }
    ~StatementRecorder() { SetRouteAStatementHookForTests(std::move(Previous)); }

    QStringList Starting(const QString& prefix) const
    {
        QStringList out;
        for (const QString& s : Sent)
            if (s.startsWith(prefix))
                out << s;
        return out;
    }
};

class RouteA : public test::RouteTestBase {
protected:
    // A party row with every column; an empty text is NULL.
    void AddPartyRow(const QStringList& values)
    {
        QStringList sql;
        for (const QString& v : values)
            sql << (v.isEmpty() ? QStringLiteral("NULL") : SQLQuotedStr(v));
        Exec(QStringLiteral("INSERT INTO KOVARA..TBLEFATCARI (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, PROFILEID, AKTIF, "
                            "C_YEDEK1, C_YEDEK2, D_YEDEK7) VALUES (")
             + sql.join(u',') + u')');
    }
    QStringList WholePartyTable() { return Rows(QStringLiteral("SELECT * FROM KOVARA..TBLEFATCARI ORDER BY 1, 2")); }
    // A work table with a trigger of its own takes its rows through
    // statements, as a server's does.
    void TakeWorkRowsThroughStatements()
    {
        EnsureWorkTable(WorkTableEFatCari);
        Exec(QStringLiteral("CREATE TRIGGER TRG_TMPEFATCARI ON KOVARA..TMPEFATCARI AFTER INSERT AS SET NOCOUNT ON"));
    }
};

// What the code under test writes to standard error (file descriptor 2),
// into a file or a pseudo-terminal.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(bool Terminal)
    {
        std::fflush(stderr);
        if (Terminal) {
            FRead = ::posix_openpt(O_RDWR | O_NOCTTY);
            ::grantpt(FRead);
            ::unlockpt(FRead);
            FWrite = ::open(::ptsname(FRead), O_RDWR | O_NOCTTY);
        } else {
            char name[] = "/tmp/route_a_stderr_XXXXXX";
            FWrite = ::mkstemp(name);
            FRead = ::open(name, O_RDONLY);
            ::unlink(name);
        }
        FSaved = ::dup(STDERR_FILENO);
        ::dup2(FWrite, STDERR_FILENO);
    }
    ~StandardErrorCapture() { Restore(); }

    // Everything written so far, lines without their ends.
    QStringList Lines() { return Text().remove(u'\r').split(u'\n', Qt::SkipEmptyParts); }

    // Everything written so far, as it was written.
    QString Text()
    {
        Restore();
        ::fcntl(FRead, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = ::read(FRead, buffer, sizeof buffer)) > 0;)
            FText.append(buffer, n);
        return QString::fromUtf8(FText);
    }

private:
    void Restore()
    {
        if (FSaved < 0)
            return;
        std::fflush(stderr);
        ::dup2(FSaved, STDERR_FILENO);
        ::close(FSaved);
        ::close(FWrite);
        FSaved = -1;
    }
    int FRead = -1;
    int FWrite = -1;
    int FSaved = -1;
    QByteArray FText;
};

QStringList Matching(const QStringList& lines, const QString& pattern)
{
    return lines.filter(QRegularExpression(pattern));
}

TEST_F(RouteA, BatchesCarryOneUserThenAThousandThenTheRemainder)
{
    struct Case {
        int Users;
        std::vector<int> UnionAllPerStatement;
    };
    TakeWorkRowsThroughStatements();
    for (const Case& c : {Case{1, {0}}, Case{1001, {0, 999}}, Case{1002, {0, 999, 0}}}) {
        SCOPED_TRACE(c.Users);
        Document = test::ListXml(test::NumberedUsers(c.Users));
        StatementRecorder rec;
        const TRouteASummary summary = UpdatePartiesDirectWithSummary();
        const QStringList inserts = rec.Starting(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI"));
        ASSERT_EQ(inserts.size(), static_cast<qsizetype>(c.UnionAllPerStatement.size()));
        for (size_t s = 0; s < c.UnionAllPerStatement.size(); ++s) {
            const QStringList lines = inserts[static_cast<qsizetype>(s)].split(QStringLiteral("\r\n"));
            EXPECT_EQ(lines.count(QStringLiteral("UNION ALL")), c.UnionAllPerStatement[s]);
            EXPECT_EQ(lines.first(), QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI"));
        }
        EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI")), QStringList{QString::number(c.Users)});
        EXPECT_EQ(summary.UsersRead, c.Users);
        EXPECT_EQ(summary.WorkRows, c.Users);
    }
}

// The embedded database takes the rows without statements; they are the rows
// the statements leave, empty texts as empty texts. A value only the
// database refuses names the users it may concern: the batch's, or the one.
TEST_F(RouteA, BothRoadsOfTheWorkRowsLeaveTheSameRowsAndNameTheUsersOfAFailure)
{
    std::vector<ListUser> users = test::NumberedUsers(1003);
    users[1] = {QStringLiteral("1000000001"), QStringLiteral("urn:mail:o'neil@ş.com"), QString(), QString(),
                QStringLiteral("2021-03-04")};
    users[2].Title = QStringLiteral("  İĞÜŞÖÇ ığüşöç  ");
    users[1002] = users[2];   // a repeated user goes as well; the de-duplication takes it out
    const QString rows = QStringLiteral("SELECT IDENTIFIER, ALIAS, ISNULL(TITLE, '<null>'), ISNULL(EFATTYPE, '<null>'), "
                                        "TARIH, PROFILEID, AKTIF FROM KOVARA..TMPEFATCARI ORDER BY 1, 2");
    QStringList workRows[2];
    for (const bool statements : {false, true}) {
        SCOPED_TRACE(statements ? "statements" : "bulk");
        if (statements)
            TakeWorkRowsThroughStatements();
        Document = test::ListXml(users);
        StatementRecorder rec;
        const TRouteASummary summary = UpdatePartiesDirectWithSummary();
        EXPECT_EQ(rec.Starting(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI")).size(), statements ? 3 : 0);
        EXPECT_EQ(summary.UsersRead, 1003);
        EXPECT_EQ(summary.WorkRows, 1002);
        workRows[statements] = Rows(rows);
    }
    EXPECT_EQ(workRows[0], workRows[1]);
    ASSERT_EQ(workRows[0].size(), 1002);
    EXPECT_EQ(workRows[0][1], QStringLiteral("1000000001|urn:mail:o'neil@ş.com|||2021-03-04T00:00:00.000|0|E"));
    EXPECT_EQ(workRows[0][2].section(u'|', 2, 2), QStringLiteral("İĞÜŞÖÇ ığüşöç"));

    // A work table that refuses a title.
    users[1].Title = QStringLiteral("yasak");
    Document = test::ListXml(users);
    for (const bool statements : {false, true}) {
        SCOPED_TRACE(statements ? "statements" : "bulk");
        Exec(QStringLiteral("DROP TABLE KOVARA..TMPEFATCARI"));
        Exec(QStringLiteral("CREATE TABLE KOVARA..TMPEFATCARI (IDENTIFIER VARCHAR(15), ALIAS VARCHAR(200), TITLE "
                            "VARCHAR(200) CHECK (TITLE <> 'yasak'), EFATTYPE VARCHAR(15), TARIH DATETIME NULL, "
                            "PROFILEID tinyint, AKTIF CHAR(1))"));
        if (statements)
            TakeWorkRowsThroughStatements();
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EPartyUpdateFailed& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Listenin 2. ile %1. kullanıcıları")
                                                 .arg(statements ? UpdateCount(1001) : QStringLiteral("2"))))
                << e.Message().toStdString();
        }
    }
}

TEST_F(RouteA, WorkRowsAreCutTrimmedAndDatedAsTheListSays)
{
    const QString longTitle = QString(210, u'Ş');
    Document = test::ListXml({{QStringLiteral("  1234567890 "), QStringLiteral(" urn:mail:a@b.com "), longTitle,
                               QStringLiteral(" Kamu"), QStringLiteral("2021-03-04T10:11:12.345+03:00")}});
    UpdatePartiesDirect();
    EXPECT_EQ(Rows(QStringLiteral("SELECT IDENTIFIER, ALIAS, LEN(TITLE), EFATTYPE, TARIH, PROFILEID, AKTIF FROM "
                                  "KOVARA..TMPEFATCARI")),
              QStringList{QStringLiteral("1234567890|urn:mail:a@b.com|200| Kamu|2021-03-04T00:00:00.000|0|E")});
}

TEST_F(RouteA, MergeReplacesChangedAliasesKeepsMarksDeletesVanishedAndInsertsNew)
{
    EnsureWorkTable(WorkTableEFatCari);
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:eski@a.com"), 1, QStringLiteral("H"));
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:ayni@a.com"), 0, QStringLiteral("E"));
    AddParty(QStringLiteral("2222222222"), QStringLiteral("urn:mail:b@b.com"), 0, QStringLiteral("E"));
    AddParty(QStringLiteral("3333333333"), QStringLiteral("urn:mail:c@c.com"), 1, QStringLiteral("H"));
    const QString t = QStringLiteral("2020-01-01T00:00:00");
    Document = test::ListXml({
        {QStringLiteral("1111111111"), QStringLiteral("urn:mail:yeni@a.com"), QStringLiteral("A"), QStringLiteral("Özel"), t},
        {QStringLiteral("1111111111"), QStringLiteral("urn:mail:ayni@a.com"), QStringLiteral("A"), QStringLiteral("Özel"), t},
        {QStringLiteral("1111111111"), QStringLiteral("urn:mail:ayni@a.com"), QStringLiteral("A"), QStringLiteral("Özel"), t},
        {QStringLiteral("3333333333"), QStringLiteral("urn:mail:c@c.com"), QStringLiteral("C"), QStringLiteral("Özel"), t},
        {QStringLiteral("4444444444"), QStringLiteral("urn:mail:d@d.com"), QStringLiteral("D"), QStringLiteral("Kamu"), t},
    });
    const TRouteASummary summary = UpdatePartiesDirectWithSummary();
    EXPECT_EQ(Parties(), (QStringList{QStringLiteral("1111111111|urn:mail:ayni@a.com|1|H"),
                                      QStringLiteral("1111111111|urn:mail:yeni@a.com|1|H"),
                                      QStringLiteral("3333333333|urn:mail:c@c.com|1|H"),
                                      QStringLiteral("4444444444|urn:mail:d@d.com|0|E")}));
    EXPECT_EQ(summary.UsersRead, 5);
    EXPECT_EQ(summary.WorkRows, 4);
    // 2222222222 vanished; both rows of 1111111111 (alias) and 3333333333 (title) replaced
    EXPECT_EQ(summary.PartiesRemoved, 4);
    EXPECT_EQ(summary.PartiesInserted, 4);
    EXPECT_EQ(DetailLogLines().size(), 2);
    EXPECT_TRUE(DetailLogLines().first().contains(
        QStringLiteral(" DetayLog | ADMIN kullanıcısı tarafından Online Efatura Güncelleme işlemi başlatıldı.")));
    EXPECT_TRUE(DetailLogLines().last().contains(QStringLiteral("işlemi bitirildi.")));
}

// Over a party table about as large as the list (a nightly run) new parties
// are found by a set difference and changed ones by reading the whole work
// table, over a small one (a first run) new ones are looked up one by one
// and changed ones among the party table's identifiers only: the same rows
// either way. A party's marks go to the list's rows
// only where they replace it.
TEST_F(RouteA, BothPlansOfTheInsertAddTheSameNewPartiesAndMarksGoToReplacedParties)
{
    EnsureWorkTable(WorkTableEFatCari);
    const QString t = QStringLiteral("2018-01-01T00:00:00");
    std::vector<test::ListUser> users;
    for (int i = 0; i < 6; ++i)
        users.push_back({QStringLiteral("500000000%1").arg(i), QStringLiteral("urn:mail:p@x"), QStringLiteral("Eski"),
                         QStringLiteral("Özel"), t});
    users.push_back({QStringLiteral("6000000000"), QStringLiteral("urn:mail:yeni@a"), QStringLiteral("Eski"),
                     QStringLiteral("Özel"), t});
    users.push_back({QStringLiteral("6000000001"), QStringLiteral("urn:mail:b@b"), QStringLiteral("Eski"),
                     QStringLiteral("Özel"), t});
    users.push_back({QStringLiteral("7000000000"), QStringLiteral("urn:mail:c@c"), QStringLiteral("Yeni"),
                     QStringLiteral("Özel"), t});
    users.push_back({QStringLiteral("7000000001"), QStringLiteral("urn:mail:d@d"), QStringLiteral("Yeni"),
                     QStringLiteral("Özel"), t});
    Document = test::ListXml(users);
    QStringList expected;
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("500000000%1|urn:mail:p@x|0|E").arg(i);
    expected << QStringLiteral("6000000000|urn:mail:yeni@a|1|H") << QStringLiteral("6000000001|urn:mail:b@b|1|H")
             << QStringLiteral("7000000000|urn:mail:c@c|0|E") << QStringLiteral("7000000001|urn:mail:d@d|0|E");
    for (const bool nightly : {true, false}) {
        SCOPED_TRACE(nightly ? "nightly" : "first run");
        Exec(QStringLiteral("DELETE FROM KOVARA..TBLEFATCARI"));
        if (nightly) {
            for (int i = 0; i < 6; ++i)
                AddParty(QStringLiteral("500000000%1").arg(i), QStringLiteral("urn:mail:p@x"), 0, QStringLiteral("E"));
            AddParty(QStringLiteral("6000000001"), QStringLiteral("urn:mail:b@b"), 1, QStringLiteral("H"));
        }
        AddParty(QStringLiteral("6000000000"), QStringLiteral("urn:mail:eski@a"), 1, QStringLiteral("H"));   // replaced
        StatementRecorder rec;
        UpdatePartiesDirect();
        const TNewPartiesPlan plan = nightly ? TNewPartiesPlan::Noted : TNewPartiesPlan::LookUp;
        EXPECT_EQ(rec.Starting(NewPartiesSQL(plan)).size(), 1);
        EXPECT_EQ(rec.Starting(NoteListDifferencesSQL(nightly ? TListedSide::Whole : TListedSide::PartiesOnly)).size(),
                  1);
        EXPECT_EQ(Parties(), nightly ? expected : expected.mid(0, 6) + expected.mid(6, 1) + QStringList{
                                  QStringLiteral("6000000001|urn:mail:b@b|0|E")} + expected.mid(8));
        // The unchanged marked party kept its own rows; its listed row took no mark.
        EXPECT_TRUE(WorkRows().contains(QStringLiteral("6000000001|urn:mail:b@b|0|E")));
        EXPECT_TRUE(WorkRows().contains(QStringLiteral("6000000000|urn:mail:yeni@a|1|H")));
    }
}

TEST_F(RouteA, AListWithoutUsersLeavesBothTablesAsTheyWere)
{
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('9', 'x', 't', 'Özel', NULL, 0, 'E')"));
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@a.com"), 0, QStringLiteral("E"));
    Document = "<?xml version=\"1.0\"?><UserList><Kullanici/></UserList>";
    StatementRecorder rec;
    const TRouteASummary summary = UpdatePartiesDirectWithSummary();
    EXPECT_TRUE(rec.Sent.isEmpty());
    EXPECT_EQ(summary.UsersRead, 0);
    EXPECT_EQ(WorkRows(), QStringList{QStringLiteral("9|x|0|E")});
    EXPECT_EQ(Parties(), QStringList{QStringLiteral("1111111111|urn:mail:a@a.com|0|E")});
    EXPECT_EQ(DetailLogLines().size(), 2);
}

TEST_F(RouteA, AWorkTableWithoutAktifIsRebuiltBeforeLoading)
{
    Exec(QStringLiteral("CREATE TABLE KOVARA..TMPEFATCARI (IDENTIFIER VARCHAR(15), ALIAS VARCHAR(200), TITLE "
                        "VARCHAR(200), EFATTYPE VARCHAR(15), TARIH DATETIME NULL, PROFILEID tinyint)"));
    Document = test::ListXml(test::NumberedUsers(2));
    UpdatePartiesDirect();
    EXPECT_EQ(WorkRows().size(), 2);
    EXPECT_TRUE(WorkRows().first().endsWith(QStringLiteral("|E")));
}

// A value the work table cannot take is the list's fault, wherever the user
// stands: a list error naming the user and the element (not a usage error, and
// no SQL in the message), raised before any statement carries the value, and
// both tables stay as they were.
TEST_F(RouteA, AValueTheWorkTableCannotTakeIsAListErrorNamingTheUserAndTouchesNoTable)
{
    struct Case {
        const char* Name;
        int Users;
        int Bad;   // 0-based
        QString ListUser::*Field;
        QString Value;
        QString Message;
    };
    const Case cases[] = {
        {"identifier in the first statement", 3, 0, &ListUser::Identifier, QStringLiteral("1234567890123456"),
         QStringLiteral("1. kullanıcı: Identifier '1234567890123456' sütununa sığmıyor (en çok 15 karakter)")},
        {"type in the final statement", 3, 2, &ListUser::Type, QStringLiteral("Özel Entegratör Kullanıcısı"),
         QStringLiteral("3. kullanıcı: Type 'Özel Entegratör Kullanıcısı' sütununa sığmıyor (en çok 15 karakter)")},
        {"a date that is none", 1235, 1233, &ListUser::RegisterTime, QStringLiteral("2020-13-45"),
         UpdateCount(1234) + QStringLiteral(". kullanıcı: RegisterTime '2020-13-45' bir tarih değil")},
        {"a date with a time that is none", 2, 1, &ListUser::RegisterTime, QStringLiteral("dün T 10:00"),
         QStringLiteral("2. kullanıcı: RegisterTime 'dün T 10:00' bir tarih değil")},
        {"a runaway type", 2, 1, &ListUser::Type, QString(5000, u'x'),
         QStringLiteral("2. kullanıcı: Type '") + QString(40, u'x') + QStringLiteral("…' sütununa sığmıyor (en çok 15 karakter)")},
        {"a blank identifier", 3, 1, &ListUser::Identifier, QStringLiteral("   "),
         QStringLiteral("2. kullanıcı: Identifier boş")},
        {"an empty alias", 2, 1, &ListUser::Alias, QString(), QStringLiteral("2. kullanıcı: Alias boş")},
    };
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('9', 'x', 't', 'Özel', NULL, 0, 'E')"));
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@a.com"), 0, QStringLiteral("E"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<ListUser> users = test::NumberedUsers(c.Users);
        users[static_cast<size_t>(c.Bad)].*c.Field = c.Value;
        Document = test::ListXml(users);
        StatementRecorder rec;
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EPartyUpdateListFailed& e) {
            // The user reads what to do first, then which value of the list.
            EXPECT_EQ(e.Message(), UpdateFailureSentence(TUpdateFailureKind::ListFormat) + u'\n' + c.Message);
        } catch (const Exception& e) {
            FAIL() << e.ClassName().toStdString() << ": " << e.Message().toStdString();
        }
        for (const QString& sql : rec.Sent)
            EXPECT_FALSE(!c.Value.trimmed().isEmpty() && sql.contains(SQLQuotedStr(c.Value)))
                << "the value reached the database";
        EXPECT_EQ(WorkRows(), QStringList{QStringLiteral("9|x|0|E")});
        EXPECT_EQ(Parties(), QStringList{QStringLiteral("1111111111|urn:mail:a@a.com|0|E")});
    }

    // A user without one of the elements.
    QByteArray doc = test::ListXml(test::NumberedUsers(2));
    doc.replace("</UserList>", "<User><Identifier>5</Identifier><Alias>a</Alias><Title>t</Title><Type>x</Type></User>"
                               "</UserList>");
    Document = doc;
    try {
        UpdatePartiesDirect();
        FAIL() << "no error";
    } catch (const EPartyUpdateListFailed& e) {
        EXPECT_EQ(e.Message(), UpdateFailureSentence(TUpdateFailureKind::ListFormat)
                                   + QStringLiteral("\n3. kullanıcının RegisterTime öğesi yok"));
    }
    EXPECT_EQ(WorkRows(), QStringList{QStringLiteral("9|x|0|E")});
    // Each run's start line, failure and end line.
    EXPECT_EQ(DetailLogLines().size(), 3 * (static_cast<int>(std::size(cases)) + 1));
}

TEST_F(RouteA, AFailureAtAnyMergeStatementLeavesThePartyTableAsItWas)
{
    EnsureWorkTable(WorkTableEFatCari);
    AddParty(QStringLiteral("1000000000"), QStringLiteral("urn:mail:eski@a.com"), 1, QStringLiteral("H"));
    AddParty(QStringLiteral("2222222222"), QStringLiteral("urn:mail:b@b.com"), 0, QStringLiteral("E"));
    const QStringList before = Parties();
    Document = test::ListXml(test::NumberedUsers(3));
    const QStringList merge = PartyMergeSQL();
    for (int k = 0; k < merge.size(); ++k) {
        SCOPED_TRACE(k + 1);
        StatementRecorder rec;
        // The statement's first line, which both plans of a statement share.
        rec.FailPrefix = merge[k].section(QStringLiteral("\r\n"), 0, 0);
        rec.FailAt = 1;
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EPartyUpdateFailed& e) {
            EXPECT_EQ(e.Message(), UpdateFailureSentence(TUpdateFailureKind::Database)
                                       + QStringLiteral("\ninjected failure"));
        }
        EXPECT_EQ(rec.Starting(rec.FailPrefix).size(), 1);
        EXPECT_EQ(Parties(), before);
        // The marks carried to the work table went back with the rest.
        EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM KOVARA..TMPEFATCARI WHERE PROFILEID = 1 OR AKTIF = 'H'")),
                  QStringList{QStringLiteral("0")});
    }
    UpdatePartiesDirect();
    EXPECT_EQ(Parties().size(), 3);
}

TEST_F(RouteA, TheRequestAsksForTheListWithANewBracedGuid)
{
    Document = test::ListXml(test::NumberedUsers(1));
    UpdatePartiesDirect();
    UpdatePartiesDirect();
    const QStringList requests = Server.Requests();
    ASSERT_GE(requests.size(), 2);
    const QRegularExpression target(QStringLiteral(
        "^/kovarahata/EFaturaKullanicilari\\.php\\?ts=\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(target.match(requests.first()).hasMatch()) << requests.first().toStdString();
    EXPECT_NE(requests.first(), requests.last());
}

// ---- Download failures ------------------------------------------------------------------

struct FailureCase {
    const char* Name;
    int Status;
    QByteArray Document;
    qint64 CutAfter;
    const char* Cause;   // part of the message
    TUpdateFailureKind Kind;
};

TEST_F(RouteA, AFailedDownloadEndsAnUnattendedRunWithTheMessageAndTouchesNoTable)
{
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('9', 'x', 't', 'Özel', NULL, 0, 'E')"));
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@a.com"), 0, QStringLiteral("E"));
    const QByteArray good = test::ListXml(test::NumberedUsers(50));
    const FailureCase cases[] = {
        {"server error", 500, good, -1, "HTTP 500", TUpdateFailureKind::Download},
        {"not found", 404, good, -1, "HTTP 404", TUpdateFailureKind::Download},
        {"malformed", 200, "<UserList><User><Identifier>1</Identifier></UserList>", -1, "geçerli bir belge değil",
         TUpdateFailureKind::ListFormat},
        {"cut short", 200, good, good.size() / 2, "", TUpdateFailureKind::ListFormat},
        {"document type", 200,
         "<?xml version=\"1.0\"?><!DOCTYPE UserList [<!ENTITY x \"1\">]><UserList><User><Identifier>&x;</Identifier>"
         "</User></UserList>",
         -1, "belge türü bildirimi", TUpdateFailureKind::ListFormat},
        {"unknown entity", 200, "<UserList><User><Identifier>&x;</Identifier></User></UserList>", -1,
         "geçerli bir belge değil", TUpdateFailureKind::ListFormat},
        {"bad entity late in the list", 200, QByteArray(good).replace("</UserList>", "<User>&x;</User></UserList>"), -1,
         "geçerli bir belge değil", TUpdateFailureKind::ListFormat},
        {"html page", 200, QStringLiteral("<html><body><p>Bakım çalışması</p></body></html>").toUtf8(), -1,
         "kullanıcı listesi değil: kök öğesi <UserList> değil, <html>", TUpdateFailureKind::ListFormat},
        {"error document", 200, "<?xml version=\"1.0\"?><Error><Code>503</Code><User>x</User></Error>", -1,
         "kullanıcı listesi değil: kök öğesi <UserList> değil, <Error>", TUpdateFailureKind::ListFormat},
        {"empty answer", 200, "", -1, "geçerli bir belge değil", TUpdateFailureKind::ListFormat},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Status = c.Status;
        Document = c.Document;
        CutAfter = c.CutAfter;
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EPartyUpdateFailed& e) {
            EXPECT_TRUE(e.Message().startsWith(UpdateFailureSentence(c.Kind) + u'\n')) << e.Message().toStdString();
            EXPECT_EQ(UpdateFailureKindOf(e), c.Kind);
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Cause))) << e.Message().toStdString();
            // The address without the request's GUID.
            EXPECT_FALSE(e.Message().contains(QStringLiteral("?ts="))) << e.Message().toStdString();
        }
        EXPECT_EQ(WorkRows(), QStringList{QStringLiteral("9|x|0|E")});
        EXPECT_EQ(Parties(), QStringList{QStringLiteral("1111111111|urn:mail:a@a.com|0|E")});
    }
    // Start line, failure text and end line of each run.
    EXPECT_EQ(DetailLogLines().size(), 3 * static_cast<int>(std::size(cases)));
}

// The session's language picks the words: an English session reads the
// failure, the cause and the progress in English.
TEST_F(RouteA, AnEnglishSessionReadsTheFailureInEnglish)
{
    Env.Session->SetKovara_Dil(1);
    Status = 500;
    StandardErrorCapture capture(false);
    try {
        UpdatePartiesDirect();
        FAIL() << "no error";
    } catch (const EPartyUpdateDownloadFailed& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The e-invoice user list could not be downloaded; check the "
                                                          "internet connection")))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\nThe server answered HTTP 500")))
            << e.Message().toStdString();
    }
    EXPECT_EQ(Matching(capture.Lines(), QStringLiteral("efatcari: ")).value(0).section(u' ', 2),
              QStringLiteral("efatcari: downloading the list..."));

    // The list is read and its rows built on threads of the load: their
    // failures speak the session's language too.
    Status = 200;
    std::vector<ListUser> users = test::NumberedUsers(600);
    users[599].Alias = QStringLiteral("  ");
    const QByteArray whole = test::ListXml(users);
    for (const auto& [document, cause] :
         {std::pair(whole, QStringLiteral("\nUser 600: Alias is empty")),
          std::pair(whole.left(whole.size() - 200), QStringLiteral("\nThe list is not a valid document"))}) {
        Document = document;
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EPartyUpdateListFailed& e) {
            EXPECT_TRUE(e.Message().contains(cause)) << e.Message().toStdString();
        }
    }
    Env.Session->SetKovara_Dil(0);
}

TEST_F(RouteA, AMissingOrInvalidAddressIsAFailedDownload)
{
    for (const QString& address : {QString(), QStringLiteral("file:///etc"), QStringLiteral("http://")}) {
        SetListAddress(address);
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EPartyUpdateDownloadFailed& e) {
            EXPECT_TRUE(e.Message().contains(UserListAddressValue)) << e.Message().toStdString();
        }
    }
}

// A failed download never passes for an update with no users: a run with
// windows fails as an unattended one does, and shows no box of its own (the
// window tells its user, in its own caption).
TEST_F(RouteA, AnInteractiveRunFailsAsAnUnattendedOneAndShowsNoBoxOfItsOwn)
{
    SetHeadless(false);
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@a.com"), 0, QStringLiteral("E"));
    Status = 503;
    EXPECT_THROW(UpdatePartiesDirectWithSummary(), EPartyUpdateDownloadFailed);
    EXPECT_EQ(Parties(), QStringList{QStringLiteral("1111111111|urn:mail:a@a.com|0|E")});
    const QString calls = test::RecordedCalls(GenelDLLHandle(gdUserInterfaceDLL)).join(u'\n');
    EXPECT_FALSE(calls.contains(QStringLiteral("ShowKvxMesaj"))) << calls.toStdString();
}

// A party is replaced only when its aliases or titles changed: a run over an
// unchanged list (in whatever order it lists a party's aliases) rewrites no
// row, keeps every row id and removes and inserts nothing.
TEST_F(RouteA, ARunOverAnUnchangedListLeavesEveryColumnOfEveryPartyAsItWas)
{
    EnsureWorkTable(WorkTableEFatCari);
    const QString b = QStringLiteral("Boğaziçi Tekstil A.Ş.");
    const QString c = QStringLiteral("Çukurova Kimya Ltd. Şti.");
    const QString d1 = QStringLiteral("2019-10-02"), d2 = QStringLiteral("2015-04-03");
    const QString p = QStringLiteral("Özel");
    // identifier, alias, title, type, date, PROFILEID, AKTIF, C_YEDEK1, C_YEDEK2, D_YEDEK7
    const QList<QStringList> parties = {
        {"5942859575", "urn:mail:a1@b.com", b, p, d1, "1", "E", "E", "kod 1", "2021-05-06 07:08:09.123"},
        {"5942859575", "urn:mail:a2@b.com", b, p, d1, "1", "E", "", "", ""},
        {"5942859575", "urn:mail:a3@b.com", b, p, d1, "1", "E", "H", "x", "2022-01-01"},
        {"1922121676", "urn:mail:c1@c.com", c, p, d2, "0", "H", "", "", ""},
        {"1922121676", "urn:mail:c2@c.com", c, p, d2, "0", "H", "", "y", ""},
        {"3000000000", "urn:mail:d@d.com", QStringLiteral("Tek"), QStringLiteral("Kamu"), d2, "0", "E", "E", "", "2020-02-02"},
    };
    std::vector<ListUser> users;
    for (const QStringList& row : parties) {
        AddPartyRow(row);
        users.push_back({row[0], row[1], row[2], row[3], row[4] + QStringLiteral("T10:15:22")});
    }
    std::reverse(users.begin(), users.end());
    Document = test::ListXml(users);
    const QString withRowIds = QStringLiteral("SELECT rowid, * FROM KOVARA.TBLEFATCARI ORDER BY 2, 3");
    const QStringList before = NativeRows(withRowIds);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const TRouteASummary summary = UpdatePartiesDirectWithSummary();
        EXPECT_EQ(NativeRows(withRowIds), before);
        EXPECT_EQ(summary.PartiesRemoved, 0);
        EXPECT_EQ(summary.PartiesInserted, 0);
    }
}

// A party whose title or alias the list changed is replaced by the list's row
// and keeps its marks and the user's own columns.
TEST_F(RouteA, AChangedTitleOrAliasIsReplacedKeepingMarksAndUserColumns)
{
    struct Case {
        const char* Name;
        QString Alias, Title;
    };
    for (const Case& c : {Case{"title", QStringLiteral("urn:mail:eski@e.com"), QStringLiteral("Yeni Unvan A.Ş.")},
                          Case{"alias", QStringLiteral("urn:mail:yeni@e.com"), QStringLiteral("Eski Unvan")}}) {
        SCOPED_TRACE(c.Name);
        Exec(QStringLiteral("DELETE FROM KOVARA..TBLEFATCARI"));
        AddPartyRow({"7000000000", "urn:mail:eski@e.com", "Eski Unvan", "Özel", "2019-01-01", "1", "H", "E", "kod",
                     "2021-05-06 07:08:09.123"});
        Document = test::ListXml({{QStringLiteral("7000000000"), c.Alias, c.Title, QStringLiteral("Özel"),
                                   QStringLiteral("2019-01-01T00:00:00")}});
        UpdatePartiesDirect();
        EXPECT_EQ(Rows(QStringLiteral("SELECT IDENTIFIER, ALIAS, TITLE, PROFILEID, AKTIF, C_YEDEK1, C_YEDEK2, D_YEDEK7 "
                                      "FROM KOVARA..TBLEFATCARI")),
                  QStringList{QStringLiteral("7000000000|") + c.Alias + u'|' + c.Title
                              + QStringLiteral("|1|H|E|kod|2021-05-06T07:08:09.123")});
    }
}

// Which changes replace a party (all its rows deleted and the list's
// inserted, new row ids) and which leave it exactly as it is.
TEST_F(RouteA, APartyIsReplacedOnlyWhenItsSetOfAliasesAndTitlesChanged)
{
    struct Case {
        const char* Name;
        QStringList Party;                         // alias|title of each party row ('~': no title)
        QList<QPair<QString, QString>> Listed;     // alias, title of each listed user
        bool Replaced;
    };
    const Case cases[] = {
        {"the same pairs in another order", {"a|A", "b|A"}, {{"b", "A"}, {"a", "A"}}, false},
        {"an alias in other letter case", {"urn:mail:iş@x"}, {{"URN:MAİL:İŞ@X", "A"}}, false},
        {"a title the party has none of", {"a|~"}, {{"a", "A"}}, false},
        {"an alias more", {"a|A"}, {{"a", "A"}, {"b", "A"}}, true},
        {"an alias fewer", {"a|A", "b|A"}, {{"a", "A"}}, true},
        {"another alias", {"a|A"}, {{"b", "A"}}, true},
        {"another title of one alias", {"a|A", "b|A"}, {{"a", "A"}, {"b", "B"}}, true},
        {"an alias fewer beside one without a title", {"a|~", "b|A"}, {{"a", "A"}}, true},
        {"a title one alias has none of beside another title", {"a|~", "b|A"}, {{"a", "A"}, {"b", "B"}}, true},
    };
    EnsureWorkTable(WorkTableEFatCari);
    const QString id = QStringLiteral("7000000000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Exec(QStringLiteral("DELETE FROM KOVARA..TBLEFATCARI"));
        // A second party that stays as it is in every case.
        AddPartyRow({"8000000000", "urn:mail:z@z", "Z", "Özel", "2019-01-01", "0", "E", "", "", ""});
        for (const QString& row : c.Party) {
            const QStringList parts = row.split(u'|');
            const QString title = parts.value(1, QStringLiteral("A"));
            AddPartyRow({id, parts[0], title == u"~" ? QString() : title, "Özel", "2019-01-01", "0", "E", "", "", ""});
        }
        // The list gives every user another type: a party row that carries
        // it was inserted from the list, one that keeps its own was left.
        std::vector<ListUser> users{{QStringLiteral("8000000000"), QStringLiteral("urn:mail:z@z"), QStringLiteral("Z"),
                                     QStringLiteral("Kamu"), QStringLiteral("2019-01-01T00:00:00")}};
        for (const auto& [alias, title] : c.Listed)
            users.push_back({id, alias, title, QStringLiteral("Kamu"), QStringLiteral("2019-01-01T00:00:00")});
        Document = test::ListXml(users);
        const TRouteASummary summary = UpdatePartiesDirectWithSummary();
        const QString types = QStringLiteral("SELECT EFATTYPE FROM KOVARA..TBLEFATCARI WHERE IDENTIFIER = '%1'");
        EXPECT_EQ(Rows(types.arg(QStringLiteral("8000000000"))), QStringList{QStringLiteral("Özel")});
        const QStringList rows = Rows(types.arg(id));
        if (c.Replaced) {
            EXPECT_EQ(summary.PartiesRemoved, c.Party.size());
            EXPECT_EQ(summary.PartiesInserted, c.Listed.size());
            EXPECT_EQ(rows, QStringList(c.Listed.size(), QStringLiteral("Kamu")));
        } else {
            EXPECT_EQ(summary.PartiesRemoved, 0);
            EXPECT_EQ(summary.PartiesInserted, 0);
            EXPECT_EQ(rows, QStringList(c.Party.size(), QStringLiteral("Özel")));
        }
    }
}

// A list cut short but well formed must not empty the party table: a run
// that would remove too many of the parties no longer listed changes nothing
// and says how many and which setting allows it.
TEST_F(RouteA, ARunThatWouldRemoveMostPartiesChangesNothingUntilTheSettingAllowsIt)
{
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('9', 'x', 't', 'Özel', NULL, 0, 'E')"));
    const std::vector<ListUser> earlier = test::NumberedUsers(143);
    for (const ListUser& u : earlier)
        AddParty(u.Identifier, u.Alias, 0, QStringLiteral("E"));
    Document = test::ListXml({earlier.front()});
    const QStringList before = WholePartyTable();
    try {
        UpdatePartiesDirect();
        FAIL() << "the run was not refused";
    } catch (const EPartyUpdateRefused& e) {
        EXPECT_EQ(e.Message(), UpdateFailureSentence(TUpdateFailureKind::Refused) + u'\n'
                                   + PartyRemovalRefusal(142, 143, TPartyRemovalLimits()));
        // Counts and shares in the session's number format.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("143 cariden 142 tanesini (%1) silecekti").arg(UpdatePercent(99.3))))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("en çok %1 kadarını").arg(UpdatePercent(50, 0))));
        EXPECT_TRUE(e.Message().contains(RemovalSharePercentValue));
        // The parties are named as a user knows them, not by their table.
        EXPECT_FALSE(e.Message().contains(PartyTableEFatCari, Qt::CaseInsensitive));
    }
    EXPECT_EQ(WholePartyTable(), before);
    EXPECT_EQ(WorkRows(), QStringList{QStringLiteral("9|x|0|E")});

    SetListSetting(RemovalSharePercentValue, 100);
    UpdatePartiesDirect();
    EXPECT_EQ(Parties().size(), 1);
}

TEST(RouteARemovalGuard, RefusesMoreThanHalfOrMoreThanATenthAboveAThousand)
{
    struct Case {
        std::int64_t Removed, Parties;
        TPartyRemovalLimits Limits;
        const char* Setting;   // the value the refusal names; null: allowed
    };
    const TPartyRemovalLimits standard;
    const Case cases[] = {
        {1, 4, standard, nullptr},             // the demo's table: one of four gone
        {2, 4, standard, nullptr},             // exactly half
        {3, 5, standard, "SilmeSiniriYuzde"},
        {142, 143, standard, "SilmeSiniriYuzde"},
        {1000, 5000, standard, nullptr},       // a fifth, but not over a thousand
        {1001, 5000, standard, "BuyukSilmeSiniriAdet"},
        {1001, 10010, standard, nullptr},      // exactly a tenth
        {1002, 10010, standard, "BuyukSilmeSiniriAdet"},
        {142, 143, {100, 10, 1000}, nullptr},
        {5000, 10000, {100, 100, 1000}, nullptr},
        {3, 10, {20, 10, 1000}, "SilmeSiniriYuzde"},
        {0, 0, standard, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 of %2").arg(c.Removed).arg(c.Parties).toStdString());
        const QString refusal = PartyRemovalRefusal(c.Removed, c.Parties, c.Limits);
        if (!c.Setting) {
            EXPECT_EQ(refusal, QString());
            continue;
        }
        EXPECT_TRUE(refusal.contains(QLatin1String(c.Setting))) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QStringLiteral("%2 cariden %1 tanesini")
                                         .arg(TRunProgress::Grouped(c.Removed), TRunProgress::Grouped(c.Parties))))
            << refusal.toStdString();
    }
}

TEST_F(RouteA, TheLayoutCheckReadsNoRowOfTheWorkTable)
{
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('9', 'x', 't', 'Özel', NULL, 0, 'E')"));
    Document = test::ListXml(test::NumberedUsers(1));
    StatementRecorder rec;
    UpdatePartiesDirect();
    EXPECT_TRUE(rec.Sent.contains(QStringLiteral("SELECT * FROM KOVARA..TMPEFATCARI WHERE 1=0")));
    EXPECT_FALSE(rec.Sent.contains(QStringLiteral("SELECT * FROM KOVARA..TMPEFATCARI")));
}

// Another company's run holds the shared work table: this run waits as long
// as the command time-out and fails with a clear message, touching nothing.
TEST_F(RouteA, ARunWhileAnotherCompanysRunHoldsTheWorkTableFailsClearlyAndTouchesNoTable)
{
    {
        TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::ReadWrite);
        ASSERT_TRUE(reg.OpenKey(test::DbxcSettingsKey, true));
        reg.WriteInteger(QStringLiteral("KomutZamanAsimi"), 1);
    }
    EnsureWorkTable(WorkTableEFatCari);
    Exec(QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI VALUES ('9', 'x', 't', 'Özel', NULL, 0, 'E')"));
    // A party of the list: the run that finally goes through removes nothing.
    AddParty(QStringLiteral("1000000000"), QStringLiteral("urn:mail:defaultpk@1000000000.com.tr"), 0, QStringLiteral("E"));
    CreateEmbeddedCompanyDatabase(Env.DataDir(), QStringLiteral("OTHERCO"));
    TDBConnection other(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("OTHERCO")));
    other.Open();
    Document = test::ListXml(test::NumberedUsers(3));
    // Another run of this route holds the database's write lock; one of the
    // component route holds the work table's lock file.
    for (const bool componentRoute : {false, true}) {
        SCOPED_TRACE(componentRoute ? "component route" : "this route");
        std::optional<TRunLock> held;
        std::optional<TWorkTableFileLock> file;
        if (componentRoute)
            file.emplace(other, QStringList{WorkTableEFatCari});
        else
            held.emplace(other, QStringList{WorkTableEFatCari});
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EPartyUpdateLocked& e) {
            // The lock file of the component route's run is named (its holder,
            // this process, cannot be seen from here).
            const QString sentence =
                componentRoute ? QStringLiteral("Bu veritabanında başka bir cari güncellemesi sürüyor (kilit: %1 "
                                                "dosyası); o bittikten sonra yeniden deneyin.")
                                     .arg(TWorkTableFileLock::LockFilePath(other, WorkTableEFatCari))
                               : UpdateFailureSentence(TUpdateFailureKind::Locked);
            EXPECT_EQ(e.Message(), sentence + u'\n' + RunLockBusyText());
        }
        if (held)
            held->Release();
        EXPECT_EQ(WorkRows(), QStringList{QStringLiteral("9|x|0|E")});
        EXPECT_EQ(Parties(), QStringList{QStringLiteral("1000000000|urn:mail:defaultpk@1000000000.com.tr|0|E")});
    }
    UpdatePartiesDirect();
    EXPECT_EQ(Parties().size(), 3);
}

// ---- Download limits ------------------------------------------------------------------

TEST_F(RouteA, ADownloadLargerThanTheLimitIsAbandonedWithAClearMessage)
{
    SetListSetting(UserListSizeLimitValue, 1);
    AddParty(QStringLiteral("1111111111"), QStringLiteral("urn:mail:a@a.com"), 0, QStringLiteral("E"));
    const QByteArray big = test::ListXml(test::NumberedUsers(6000));   // about 1.7 MB
    ASSERT_GT(big.size(), 1024 * 1024);
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with its length" : "streamed");
        Document = big;
        Stream = nullptr;
        if (!announced) {
            qsizetype at = 0;
            Stream = [big, at]() mutable {
                const QByteArray piece = big.mid(at, 64 * 1024);
                at += piece.size();
                return piece;
            };
        }
        try {
            UpdatePartiesDirect();
            FAIL() << "no error";
        } catch (const EKovaraWarning& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("1 MB sınırından büyük"))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(UserListSizeLimitValue));
        }
        EXPECT_EQ(Parties(), QStringList{QStringLiteral("1111111111|urn:mail:a@a.com|0|E")});
    }
}

// Standard error is the program's: a timed-out transfer leaves no warning of Qt's.
// A temporary folder with no space left says so, and where, instead of the
// "Unknown error" a buffered write may leave behind.
TEST_F(RouteA, AFolderWithNoSpaceLeftIsNamedWhenTheListCannotBeStored)
{
    Document = test::ListXml(test::NumberedUsers(3000));
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    const QUrl url = UserListUrl(Server.BaseAddress(), NewBracedGuidText());
    try {
        DownloadUserList(url, 10, full, 1 << 30);
        FAIL() << "the list was stored";
    } catch (const EListStoreError& e) {
        EXPECT_EQ(UpdateFailureKindOf(e), TUpdateFailureKind::DiskFull);
        EXPECT_EQ(e.Message(), QStringLiteral("/dev klasöründe liste için yer kalmadı; orada yer açın ya da TMPDIR ortam "
                                              "değişkeninde yeri olan bir klasör gösterin."));
    }
    QBuffer closed;   // not open for writing: its own reason stands
    EXPECT_EQ(ListStoreFailure(closed, EBADF), QStringLiteral("Liste yazılamadı: ") + closed.errorString());
}

TEST_F(RouteA, ATimeOutBeyondWhatMillisecondsHoldIsBoundedWhenRead)
{
    SetListSetting(UserListTimeoutValue, 2'000'000'000);
    EXPECT_EQ(ReadUserListSettings().TimeoutSeconds, MaxTimeoutSeconds);
}

TEST_F(RouteA, ATimedOutDownloadFailsWithoutQtsWarnings)
{
    SetListSetting(UserListTimeoutValue, 1);
    const QByteArray head = test::ListXml(test::NumberedUsers(3)).left(100);
    int piece = 0;
    Stream = [head, piece]() mutable -> QByteArray {
        if (piece++ == 0)
            return head;
        QThread::msleep(2500);   // the server stalls longer than the time-out
        return QByteArray();
    };
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type != QtDebugMsg)
            warnings << m;
    });
    try {
        UpdatePartiesDirect();
        ADD_FAILURE() << "no error";
    } catch (const EKovaraWarning& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("zaman aşımına uğradı (1 saniye"))) << e.Message().toStdString();
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList{});
}

// ---- Progress ---------------------------------------------------------------------------

// On a terminal a phase's line is rewritten in place as it advances; in a log
// every phase and merge statement has a line of its own with its time.
TEST_F(RouteA, ProgressIsRewrittenInPlaceOnATerminalAndTimestampedInALog)
{
    Document = test::ListXml(test::NumberedUsers(3));
    QStringList statements;
    for (int i = 0; i < PartyMergeSteps().size(); ++i)
        statements << QStringLiteral("efatcari: TBLEFATCARI tablosu güncelleniyor: adım %1 / 7, %2")
                          .arg(i + 1)
                          .arg(PartyMergeSteps().at(i));
    {
        SCOPED_TRACE("terminal");
        StandardErrorCapture capture(true);
        UpdatePartiesDirect();
        const QString text = capture.Text();
        QStringList shown;   // what stays on the screen: each line as last drawn
        for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.endsWith(u'\r'))   // the terminal's own end of line
                line.chop(1);
            shown << line.section(u'\r', -1).remove(QStringLiteral("\x1b[K"));
        }
        EXPECT_EQ(Matching(shown, QStringLiteral("^efatcari: ")),
                  (QStringList{"efatcari: liste indiriliyor...", "efatcari: kullanıcılar yükleniyor... 3 / 3",
                               "efatcari: yinelenen satırlar ayıklanıyor...", statements.last()}));
        for (const QString& s : statements)
            EXPECT_TRUE(text.contains(u'\r' + s + QStringLiteral("\x1b[K"))) << s.toStdString();
    }
    {
        SCOPED_TRACE("log");
        StandardErrorCapture capture(false);
        UpdatePartiesDirect();
        QStringList texts;
        for (const QString& line : Matching(capture.Lines(), QStringLiteral("efatcari: "))) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (efatcari: .*)$")).match(line);
            EXPECT_TRUE(m.hasMatch()) << line.toStdString();
            texts << m.captured(1);
        }
        EXPECT_EQ(texts, (QStringList{"efatcari: liste indiriliyor...", "efatcari: kullanıcılar yükleniyor...",
                                      "efatcari: yinelenen satırlar ayıklanıyor...",
                                      "efatcari: TBLEFATCARI tablosu güncelleniyor..."}
                          + statements));
    }
}

TEST_F(RouteA, TheDebugSwitchOrThePhaseTimesVariablePrintTheTimeOfEveryPhase)
{
    Document = test::ListXml(test::NumberedUsers(3));
    for (const bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "DEBUG" : "KOVARA_PHASE_TIMES");
        std::optional<kvxtest::ScopedEnv> times;
        if (debug)
            SetCommandLineParams({QStringLiteral("SILENT"), QStringLiteral("TESTCO"), QStringLiteral("1"),
                                  QStringLiteral("DEBUG")});
        else
            times.emplace("KOVARA_PHASE_TIMES", QStringLiteral("1"));
        StandardErrorCapture capture(false);
        UpdatePartiesDirect();
        const QStringList lines = Matching(capture.Lines(), QStringLiteral("^efatcari: aşama "));
        ResetCommandLineParams();
        QStringList names;
        for (const QString& line : lines) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^efatcari: aşama ([a-z-]+): [0-9]+ µs$")).match(line);
            EXPECT_TRUE(m.hasMatch()) << line.toStdString();
            names << m.captured(1);
        }
        EXPECT_EQ(names, (QStringList{"download", "load", "dedup", "merge-differences", "merge-vanished", "merge-note",
                                      "merge-profile", "merge-passive", "merge-changed", "merge-insert", "merge-restore",
                                      "commit"}));
    }
}

// ---- Statement texts --------------------------------------------------------------------

TEST(RouteATexts, WorkRowLinesAndMergeStatementsInBothDialects)
{
    test::FakeSqlSession session;
    const TWorkRow row{QStringLiteral("1"), QStringLiteral("a'b"), QStringLiteral("T"), QStringLiteral("Özel"),
                       QStringLiteral("'03/04/2021'"), QStringLiteral("03/04/2021")};
    QStringList batch;
    AppendWorkRowSql(batch, row);
    AppendWorkRowSql(batch, row);
    AppendWorkRowSql(batch, row);
    EXPECT_EQ(batch, (QStringList{"INSERT INTO KOVARA..TMPEFATCARI", "SELECT '1','a''b','T','Özel','03/04/2021',0,'E'",
                                  "UNION ALL", "SELECT '1','a''b','T','Özel','03/04/2021',0,'E'", "UNION ALL",
                                  "SELECT '1','a''b','T','Özel','03/04/2021',0,'E'"}));
    EXPECT_EQ(PartyMergeSQL(),
              (QStringList{
                  "INSERT INTO KOVARA..TMPCARIFARK (IDENTIFIER, ALIAS, TITLE, KIND)\r\n"
                  "SELECT L.IDENTIFIER, L.ALIAS, L.TITLE, CASE WHEN EXISTS (SELECT 1 FROM KOVARA..TBLEFATCARI Y WHERE "
                  "Y.IDENTIFIER = L.IDENTIFIER) THEN 'L' ELSE 'N' END FROM (SELECT IDENTIFIER, ALIAS, TITLE FROM "
                  "KOVARA..TMPEFATCARI WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM KOVARA..TBLEFATCARI) EXCEPT SELECT "
                  "IDENTIFIER, ALIAS, TITLE FROM KOVARA..TBLEFATCARI) L\r\nUNION ALL\r\n"
                  "SELECT P.IDENTIFIER, P.ALIAS, NULL, CASE WHEN EXISTS (SELECT 1 FROM KOVARA..TMPEFATCARI Y WHERE "
                  "Y.IDENTIFIER = P.IDENTIFIER) THEN 'P' ELSE 'V' END FROM (SELECT IDENTIFIER, ALIAS FROM "
                  "KOVARA..TBLEFATCARI EXCEPT SELECT IDENTIFIER, ALIAS FROM KOVARA..TMPEFATCARI WHERE IDENTIFIER "
                  "IN (SELECT IDENTIFIER FROM KOVARA..TBLEFATCARI)) P",
                  NotePartiesToReplaceSQL(
                      QStringLiteral("KOVARA..TBLEFATCARI"),
                      "SELECT D.IDENTIFIER FROM KOVARA..TMPCARIFARK D WHERE D.KIND = 'P' OR (D.KIND = 'L' AND NOT EXISTS "
                      "(SELECT 1 FROM KOVARA..TBLEFATCARI Z WHERE Z.IDENTIFIER = D.IDENTIFIER AND Z.ALIAS = D.ALIAS AND "
                      "(Z.TITLE = D.TITLE OR Z.TITLE IS NULL OR D.TITLE IS NULL)))"),
                  "UPDATE KOVARA..TMPEFATCARI SET PROFILEID = 1 WHERE IDENTIFIER IN (SELECT R.IDENTIFIER FROM "
                  "KOVARA..TMPCARIDEGISEN R WHERE R.SIRA = 1 AND EXISTS (SELECT 1 FROM KOVARA..TBLEFATCARI M WHERE "
                  "M.IDENTIFIER = R.IDENTIFIER AND M.PROFILEID = 1))",
                  "UPDATE KOVARA..TMPEFATCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT R.IDENTIFIER FROM "
                  "KOVARA..TMPCARIDEGISEN R WHERE R.SIRA = 1 AND EXISTS (SELECT 1 FROM KOVARA..TBLEFATCARI M WHERE "
                  "M.IDENTIFIER = R.IDENTIFIER AND M.AKTIF = 'H'))",
                  "DELETE FROM KOVARA..TBLEFATCARI WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM KOVARA..TMPCARIDEGISEN "
                  "UNION ALL SELECT IDENTIFIER FROM KOVARA..TMPCARIFARK WHERE KIND = 'V')",
                  "INSERT INTO KOVARA..TBLEFATCARI (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)\r\nSELECT "
                  "IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF FROM KOVARA..TMPEFATCARI WHERE IDENTIFIER NOT "
                  "IN (SELECT IDENTIFIER FROM KOVARA..TBLEFATCARI)",
                  RestoreUserColumnsSQL(QStringLiteral("KOVARA..TBLEFATCARI"))}));
    EXPECT_EQ(PartyMergeSQL()[NewPartiesStatement], NewPartiesSQL(TNewPartiesPlan::LookUp));
    EXPECT_EQ(PartyMergeSQL()[ListDifferencesStatement], NoteListDifferencesSQL(TListedSide::PartiesOnly));
    // A nightly run reads the whole list.
    EXPECT_EQ(NoteListDifferencesSQL(TListedSide::Whole).indexOf(QStringLiteral("KOVARA..TMPEFATCARI WHERE")), -1);
    EXPECT_EQ(NewPartiesSQL(TNewPartiesPlan::Noted),
              "INSERT INTO KOVARA..TBLEFATCARI (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)\r\nSELECT "
              "IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF FROM KOVARA..TMPEFATCARI WHERE IDENTIFIER IN "
              "(SELECT IDENTIFIER FROM KOVARA..TMPCARIFARK WHERE KIND = 'N' UNION ALL SELECT IDENTIFIER FROM "
              "KOVARA..TMPCARIDEGISEN)");
    // A party table small beside the list (a first run) looks new identifiers up.
    const std::pair<std::pair<std::int64_t, std::int64_t>, TNewPartiesPlan> plans[] = {
        {{0, 0}, TNewPartiesPlan::LookUp},        {{0, 1000}, TNewPartiesPlan::LookUp},
        {{10, 1000}, TNewPartiesPlan::LookUp},    {{499, 1000}, TNewPartiesPlan::LookUp},
        {{500, 1000}, TNewPartiesPlan::Noted}, {{1200, 1000}, TNewPartiesPlan::Noted},
    };
    for (const auto& [counts, plan] : plans)
        EXPECT_EQ(NewPartiesPlanFor(counts.first, counts.second), plan) << counts.first << " " << counts.second;

    session.DataBaseType = TDataBaseType::dtOracle;
    batch.clear();
    AppendWorkRowSql(batch, row);
    AppendWorkRowSql(batch, row);
    EXPECT_EQ(batch, (QStringList{"INSERT INTO KOVARA.TMPEFATCARI (IDENTIFIER,ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID, AKTIF)",
                                  "SELECT '1','a''b','T','Özel','03/04/2021',0 , 'E' FROM DUAL", "UNION ALL",
                                  "SELECT '1','a''b','T','Özel','03/04/2021',0 , 'E' FROM DUAL"}));
    const QStringList oracle = PartyMergeSQL();
    EXPECT_EQ(oracle[3], QStringLiteral("UPDATE KOVARA.TMPEFATCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT "
                                        "R.IDENTIFIER FROM KOVARA.TMPCARIDEGISEN R WHERE R.SIRA = 1 AND EXISTS (SELECT 1 "
                                        "FROM KOVARA.TBLEFATCARI M WHERE M.IDENTIFIER = R.IDENTIFIER AND M.AKTIF = 'H'))"));
    EXPECT_NE(oracle[0].indexOf(QStringLiteral(" MINUS SELECT IDENTIFIER, ALIAS, TITLE FROM KOVARA.TBLEFATCARI) L")), -1);
    EXPECT_NE(oracle[4].indexOf(QStringLiteral("FROM KOVARA.TMPCARIFARK WHERE")), -1);
    EXPECT_EQ(oracle[5], QStringLiteral("INSERT INTO KOVARA.TBLEFATCARI (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,"
                                        "PROFILEID,AKTIF)\r\nSELECT IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,"
                                        "AKTIF FROM KOVARA.TMPEFATCARI WHERE IDENTIFIER NOT IN (SELECT IDENTIFIER FROM "
                                        "KOVARA.TBLEFATCARI)"));
}

// The batch the route sends is built in place; its text is the lines'.
TEST(RouteATexts, TheBatchBuiltInPlaceIsTheLinesJoined)
{
    test::FakeSqlSession session;
    const TWorkRow a{QStringLiteral("1"), QStringLiteral("a'b"), QStringLiteral("T"), QStringLiteral("Özel"),
                     QStringLiteral("'03/04/2021'"), QStringLiteral("03/04/2021")};
    const TWorkRow b{QStringLiteral("2"), QStringLiteral("c"), QStringLiteral("O'Neil"), QString(), QStringLiteral("NULL"),
                     QString()};
    for (const TDataBaseType type : {TDataBaseType::dtMsSQL, TDataBaseType::dtOracle}) {
        session.DataBaseType = type;
        QStringList lines;
        TWorkRowBatch batch;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            AppendWorkRowSql(lines, i % 2 ? b : a);
            batch.Append(i % 2 ? b : a);
            EXPECT_EQ(batch.Text(), lines.join(SqlLineBreak));
        }
        batch.Clear();
        EXPECT_TRUE(batch.IsEmpty());
        batch.Append(b);
        EXPECT_EQ(batch.Text(), WorkRowInsertHeadSQL() + SqlLineBreak + WorkRowSelectSQL(b));
    }
}

TEST(RouteATexts, RegisterTimeGivesTheDateBeforeItsT)
{
    EXPECT_EQ(RegisterTimeDate(QStringLiteral("2019-10-02T10:15:22")), TDateTime::FromDate(QDate(2019, 10, 2)));
    EXPECT_EQ(RegisterTimeDate(QStringLiteral("2019-10-02")), TDateTime::FromDate(QDate(2019, 10, 2)));
    EXPECT_THROW(RegisterTimeDate(QStringLiteral("T10:15:22")), EConvertError);
    EXPECT_THROW(RegisterTimeDate(QStringLiteral("02.10.2019T10:15")), EConvertError);
}

TEST(RouteATexts, TheListAddressKeepsTheBracesOfTheGuid)
{
    const QString guid = NewBracedGuidText();
    EXPECT_EQ(guid.size(), 38);
    const QUrl url = UserListUrl(QStringLiteral("https://liste.example.com/"), guid);
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), QStringLiteral("https://liste.example.com/kovarahata/EFaturaKullanicilari.php"));
    EXPECT_EQ(url.query(QUrl::FullyDecoded), QStringLiteral("ts=") + guid);
}

// ---- The list reader ------------------------------------------------------------------

TEST(UserListReader, UsersInDocumentOrderWithTheFirstDirectChildOfEachName)
{
    QByteArray doc = "<UserList><x><User><Identifier>1<b>2</b><![CDATA[<3>]]>&amp;</Identifier><Alias>a</Alias>"
                     "<Alias>ignored</Alias><Extra><Title>deep</Title></Extra><Title>t</Title>"
                     "<User><Identifier>inner</Identifier></User></User></x><User/></UserList>";
    QBuffer buffer(&doc);
    buffer.open(QIODevice::ReadOnly);
    TUserListReader reader(buffer);
    TListUser u;
    ASSERT_TRUE(reader.Next(u));
    EXPECT_EQ(u.Text(TListUser::fIdentifier), QStringLiteral("12<3>&"));
    EXPECT_EQ(u.Text(TListUser::fAlias), QStringLiteral("a"));
    EXPECT_EQ(u.Text(TListUser::fTitle), QStringLiteral("t"));
    EXPECT_FALSE(u.Present[TListUser::fType]);
    ASSERT_TRUE(reader.Next(u));
    EXPECT_EQ(u.Text(TListUser::fIdentifier), QStringLiteral("inner"));
    ASSERT_TRUE(reader.Next(u));
    EXPECT_FALSE(u.Present[TListUser::fIdentifier]);
    EXPECT_FALSE(reader.Next(u));

    buffer.seek(0);
    EXPECT_EQ(TUserListReader(buffer).CountUsers(), 3);
}

// However long an element's text, the reader keeps no more than its limit
// and says that it cut.
TEST(UserListReader, KeepsAtMostTheLimitOfAValue)
{
    QByteArray doc = "<UserList><User><Identifier>12</Identifier><Title>" + QByteArray(100000, 'a') + "<b>"
                     + QByteArray(10, 'b') + "</b></Title><Type>" + QByteArray(5, 'c') + "</Type></User></UserList>";
    QBuffer buffer(&doc);
    buffer.open(QIODevice::ReadOnly);
    TUserListReader reader(buffer);
    reader.SetValueLimit(TListUser::fTitle, 200);
    reader.SetValueLimit(TListUser::fType, 5);
    TListUser u;
    ASSERT_TRUE(reader.Next(u));
    EXPECT_EQ(u.Text(TListUser::fTitle), QString(200, u'a'));
    EXPECT_TRUE(u.Cut[TListUser::fTitle]);
    EXPECT_EQ(u.Text(TListUser::fType), QStringLiteral("ccccc"));
    EXPECT_FALSE(u.Cut[TListUser::fType]);
    EXPECT_EQ(u.Text(TListUser::fIdentifier), QStringLiteral("12"));
}

// A list whose one title is as long as asked, made while it is read.
class TLongTitleList final : public QIODevice {
public:
    explicit TLongTitleList(qint64 TitleBytes)
        : FHead("<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><UserList><User><Identifier>1</Identifier><Title>\xDE"),
          FTail("</Title></User><User><Identifier>2</Identifier></User></UserList>"), FTitle(TitleBytes)
    {
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char* Data, qint64 Max) override
    {
        const qint64 total = FHead.size() + FTitle + FTail.size();
        qint64 n = 0;
        for (; n < Max && FAt < total; ++n, ++FAt) {
            if (FAt < FHead.size())
                Data[n] = FHead[FAt];
            else if (FAt < FHead.size() + FTitle)
                Data[n] = 'a';
            else
                Data[n] = FTail[FAt - FHead.size() - FTitle];
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FHead, FTail;
    qint64 FTitle;
    qint64 FAt = 0;
};

qint64 PeakResidentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A runaway title is read in pieces: memory does not grow with it. The
// document's own one-byte encoding is read too.
TEST(UserListReader, AHugeTextIsNeverHeldWhole)
{
    TLongTitleList list(300LL * 1024 * 1024);
    const qint64 before = PeakResidentKB();
    TUserListReader reader(list);
    reader.SetValueLimit(TListUser::fTitle, 200);
    TListUser u;
    ASSERT_TRUE(reader.Next(u));
    EXPECT_EQ(u.Text(TListUser::fTitle), QStringLiteral("Ş") + QString(199, u'a'));
    EXPECT_TRUE(u.Cut[TListUser::fTitle]);
    ASSERT_TRUE(reader.Next(u));
    EXPECT_EQ(u.Text(TListUser::fIdentifier), QStringLiteral("2"));
    EXPECT_FALSE(reader.Next(u));
    if (before > 0) {
        EXPECT_LT(PeakResidentKB() - before, 64 * 1024) << "the title was held whole";
    }
}

} // namespace
