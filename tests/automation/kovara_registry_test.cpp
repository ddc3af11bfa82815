// The database key/value store on the embedded database: scopes and paths,
// typed values, the statements it sends, and writers racing on one name.
#include "automation/registry/kovara_registry.h"
#include "automation_test_env.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QThread>

#include <cmath>

using namespace kvx;

namespace {

// One message covers both mistakes: reading or writing before a key is opened, and giving a name
// that is blank.
const QString kNullKeyOrName = QStringLiteral("Kovara key/AName value cannot be null");

class Registry : public test::AutomationTest {
protected:
    // Makes a store for the current session. internalUsing divides the entries into two sets:
    // stores that differ in it do not see each other's values, even under the same key, name and
    // user.
    IKvxRegistryPtr NewStore(bool internalUsing = true)
    {
        return IKvxRegistryPtr(new KovaraRegistry(CurrentStackGlobal(), internalUsing));
    }
    // The store's rows of a value name: key | name | number is null | blob is null.
    QStringList StoreRows(const QString& name)
    {
        // Shows only whether the number and the blob are null, which tells the column a value went
        // to without depending on how it is stored. An integer under K and " PAD " reads as
        // "1\1\ADMIN_DEMO_1_5\K| PAD |V|N".
        return Rows(QStringLiteral("SELECT REGKEY, REGNAME, CASE WHEN REGNUMBERVAL IS NULL THEN 'N' ELSE 'V' END, "
                                   "CASE WHEN REGBLOBVAL IS NULL THEN 'N' ELSE 'V' END FROM KOVARAREGISTRY "
                                   "WHERE REGNAME = ")
                        + SQLQuotedStr(name) + QStringLiteral(" ORDER BY REGKEY"),
                    QStringLiteral("KOVARA"));
    }
};

// One behaviour to check. run gets a fresh store and a function that lists the rows of a value
// name, because the case functions capture nothing and cannot call the fixture themselves.
struct StoreCase {
    const char* name;
    std::function<void(IKvxRegistry&, std::function<QStringList(const QString&)>)> run;
};

TEST_F(Registry, BehavesAsTheFamilysStoreDoes)
{
    const StoreCase cases[] = {
        {"a new object refuses values but tells its path",
         [](IKvxRegistry& r, auto) {
             QString text;
             // No key has been opened yet, so the read fails although the name itself is good. The
             // path can still be asked for: it is the user's scope, ending in a backslash with no
             // key after it.
             test::ExpectFailure(r.ReadString(QStringLiteral("ABC"), &text), kNullKeyOrName);
             QString path;
             ASSERT_EQ(r.GetCurrentPath(&path), S_OK);
             EXPECT_EQ(path, QStringLiteral("1\\1\\ADMIN_DEMO_1_5\\"));
         }},
        {"the key is trimmed and the scope follows ForUser",
         [](IKvxRegistry& r, auto) {
             QString path;
             // The key loses its outer blanks and is put in upper case, so "  layout1 " becomes
             // LAYOUT1. ForUser picks the part before it: the user's scope when true, the MACHINE
             // scope when false.
             ASSERT_EQ(r.OpenKey(QStringLiteral("  layout1 "), VARIANT_TRUE), S_OK);
             r.GetCurrentPath(&path);
             EXPECT_EQ(path, QStringLiteral("1\\1\\ADMIN_DEMO_1_5\\LAYOUT1"));
             ASSERT_EQ(r.OpenKey(QStringLiteral("layout1"), VARIANT_FALSE), S_OK);
             r.GetCurrentPath(&path);
             EXPECT_EQ(path, QStringLiteral("1\\0\\MACHINE\\LAYOUT1"));
         }},
        {"a blank name fails, a padded one is kept with its blanks",
         [](IKvxRegistry& r, auto rows) {
             r.OpenKey(QStringLiteral("k"), VARIANT_TRUE);
             // A name of blanks alone counts as no name. Unlike a key, a name with other
             // characters is not trimmed: " pad " is stored as " PAD ", blanks included.
             test::ExpectFailure(r.WriteInteger(QStringLiteral("   "), 1), kNullKeyOrName);
             ASSERT_EQ(r.WriteInteger(QStringLiteral(" pad "), 7), S_OK);
             EXPECT_EQ(rows(QStringLiteral(" PAD ")), QStringList{QStringLiteral("1\\1\\ADMIN_DEMO_1_5\\K| PAD |V|N")});
         }},
        {"missing names read as nothing, except a date",
         [](IKvxRegistry& r, auto) {
             r.OpenKey(QStringLiteral("k"), VARIANT_TRUE);
             // The outputs start with values other than the expected ones, so the checks prove
             // that the reads overwrote them.
             std::int32_t i = 9;
             double f = 9;
             WordBool b = VARIANT_TRUE;
             QString s = QStringLiteral("x");
             EXPECT_EQ(r.ReadInteger(QStringLiteral("NONE"), &i), S_OK);
             EXPECT_EQ(r.ReadFloat(QStringLiteral("NONE"), &f), S_OK);
             EXPECT_EQ(r.ReadBool(QStringLiteral("NONE"), &b), S_OK);
             EXPECT_EQ(r.ReadString(QStringLiteral("NONE"), &s), S_OK);
             EXPECT_EQ(i, 0);
             EXPECT_EQ(f, 0.0);
             EXPECT_EQ(b, VARIANT_FALSE);
             EXPECT_EQ(s, QString());
             // A date has no such empty result: the null found for a missing name cannot be
             // converted, and the read fails instead of giving 0.
             double d = 0;
             test::ExpectFailure(r.ReadDate(QStringLiteral("NONE"), &d),
                                 QStringLiteral("Could not convert variant of type (Null) into type (Date)"));
         }},
        {"booleans are numbers whose lowest byte decides",
         [](IKvxRegistry& r, auto) {
             r.OpenKey(QStringLiteral("k"), VARIANT_TRUE);
             std::int32_t i = 0;
             WordBool b = VARIANT_TRUE;
             r.WriteBool(QStringLiteral("B"), VARIANT_TRUE);
             r.ReadInteger(QStringLiteral("B"), &i);
             // VARIANT_TRUE is -1, and it is stored as that number, so a boolean can be read back
             // as an integer.
             EXPECT_EQ(i, -1);
             // 256 is 0x100: it is not zero, but its lowest byte is, so it reads as false.
             r.WriteInteger(QStringLiteral("N"), 256);
             r.ReadBool(QStringLiteral("N"), &b);
             EXPECT_EQ(b, VARIANT_FALSE);
         }},
        {"a blank text stores a row of nulls",
         [](IKvxRegistry& r, auto rows) {
             r.OpenKey(QStringLiteral("k"), VARIANT_TRUE);
             // The write succeeds and leaves a row, but neither column gets a value. Reading it
             // gives an empty text, the same result as for a missing name.
             ASSERT_EQ(r.WriteString(QStringLiteral("BLANK"), QStringLiteral("   ")), S_OK);
             EXPECT_EQ(rows(QStringLiteral("BLANK")), QStringList{QStringLiteral("1\\1\\ADMIN_DEMO_1_5\\K|BLANK|N|N")});
             QString s = QStringLiteral("x");
             r.ReadString(QStringLiteral("BLANK"), &s);
             EXPECT_EQ(s, QString());
         }},
        {"a write replaces the other kind of value, in the one row",
         [](IKvxRegistry& r, auto rows) {
             r.OpenKey(QStringLiteral("k"), VARIANT_TRUE);
             r.WriteString(QStringLiteral("MIX"), QStringLiteral("text"));
             EXPECT_EQ(rows(QStringLiteral("MIX")), QStringList{QStringLiteral("1\\1\\ADMIN_DEMO_1_5\\K|MIX|N|V")});
             // The lower-case name addresses the same row, as names are put in upper case. Writing
             // the number clears the blob, and writing a text later clears the number, so a row
             // never shows both kinds in this case.
             r.WriteFloat(QStringLiteral("mix"), 2.5);
             EXPECT_EQ(rows(QStringLiteral("MIX")), QStringList{QStringLiteral("1\\1\\ADMIN_DEMO_1_5\\K|MIX|V|N")});
             r.WriteString(QStringLiteral("MIX"), QStringLiteral("again"));
             EXPECT_EQ(rows(QStringLiteral("MIX")), QStringList{QStringLiteral("1\\1\\ADMIN_DEMO_1_5\\K|MIX|N|V")});
             QString s;
             r.ReadString(QStringLiteral("MIX"), &s);
             EXPECT_EQ(s, QStringLiteral("again"));
         }},
        {"floats and dates keep 15 significant digits",
         [](IKvxRegistry& r, auto) {
             r.OpenKey(QStringLiteral("k"), VARIANT_TRUE);
             double f = 0;
             // One third is cut to fifteen threes after the point, so the value read back differs
             // slightly from the double that was written.
             r.WriteFloat(QStringLiteral("THIRD"), 1.0 / 3.0);
             r.ReadFloat(QStringLiteral("THIRD"), &f);
             EXPECT_EQ(f, 0.333333333333333);
             // The five digits before the point count too, which leaves ten after it:
             // 45292.123456789012345 comes back as 45292.1234567890.
             r.WriteDate(QStringLiteral("WHEN"), 45292.123456789012345);
             r.ReadDate(QStringLiteral("WHEN"), &f);
             EXPECT_EQ(f, 45292.1234567890);
         }},
        {"texts of any letters come back as written",
         [](IKvxRegistry& r, auto) {
             r.OpenKey(QStringLiteral("k"), VARIANT_TRUE);
             for (const QString& text : {QStringLiteral("<View Name=\"A\"/>"), QStringLiteral("ĞŞİÇÖÜ"),
                                         QStringLiteral("Привет"), QStringLiteral("Şirket görünümü 1")}) {
                 // The texts go to the same name one after another, so each pass also checks that
                 // the new text has fully replaced the previous one.
                 ASSERT_EQ(r.WriteString(QStringLiteral("T"), text), S_OK);
                 QString back;
                 ASSERT_EQ(r.ReadString(QStringLiteral("T"), &back), S_OK);
                 EXPECT_EQ(back, text);
             }
         }},
        {"the key path and the machine scope address separate rows",
         [](IKvxRegistry& r, auto rows) {
             r.OpenKey(QStringLiteral("scope"), VARIANT_TRUE);
             r.WriteInteger(QStringLiteral("S"), 1);
             r.OpenKey(QStringLiteral("scope"), VARIANT_FALSE);
             r.WriteInteger(QStringLiteral("S"), 2);
             r.WriteInteger(QStringLiteral("S"), 3);
             std::int32_t i = 0;
             r.ReadInteger(QStringLiteral("S"), &i);
             EXPECT_EQ(i, 3);
             EXPECT_EQ(rows(QStringLiteral("S")),
                       (QStringList{QStringLiteral("1\\0\\MACHINE\\SCOPE|S|V|N"),
                                    QStringLiteral("1\\1\\ADMIN_DEMO_1_5\\SCOPE|S|V|N")}));
         }},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases reuse the key K and count rows, so each starts from an empty table and a new store
        // with no key open.
        Exec(QStringLiteral("DELETE FROM KOVARA..KOVARAREGISTRY"));
        IKvxRegistryPtr store = NewStore();
        c.run(*store, [this](const QString& name) { return StoreRows(name); });
    }
}

TEST_F(Registry, SendsTheFamilysSelectWithQuotedValues)
{
    IKvxRegistryPtr store = NewStore();
    store->OpenKey(QStringLiteral("ABC"), VARIANT_TRUE);
    // The key is opened before tracing begins, so the list holds just what the two reads send: one
    // statement each.
    const QStringList sent = test::TracedStatements([&] {
        QString text;
        ASSERT_EQ(store->ReadString(QStringLiteral("ABC"), &text), S_OK);
        ASSERT_EQ(store->ReadString(QStringLiteral("it's"), &text), S_OK);
    });
    // The comparison is exact, down to the two blanks before WHERE. The name is put in upper case
    // and its quote doubled, so it's becomes 'IT''S'.
    EXPECT_EQ(sent, (QStringList{
                        QStringLiteral("SELECT REGBLOBVAL FROM KOVARAREGISTRY  WHERE REGKEY = "
                                       "'1\\1\\ADMIN_DEMO_1_5\\ABC' AND REGNAME = 'ABC'"),
                        QStringLiteral("SELECT REGBLOBVAL FROM KOVARAREGISTRY  WHERE REGKEY = "
                                       "'1\\1\\ADMIN_DEMO_1_5\\ABC' AND REGNAME = 'IT''S'"),
                    }));
}

TEST_F(Registry, OtherCallersEntriesAndOtherUsersStayApart)
{
    IKvxRegistryPtr own = NewStore(true);
    IKvxRegistryPtr other = NewStore(false);
    own->OpenKey(QStringLiteral("grid"), VARIANT_TRUE);
    other->OpenKey(QStringLiteral("grid"), VARIANT_TRUE);
    own->WriteString(QStringLiteral("LAYOUT"), QStringLiteral("framework"));
    other->WriteString(QStringLiteral("LAYOUT"), QStringLiteral("caller"));
    // The store asks the session for its user at the time of the call: the path changes from _5 to
    // _6 without a new OpenKey, and the key stays GRID.
    Env.Session->SetKovara_User(6);
    QString path;
    own->GetCurrentPath(&path);
    EXPECT_EQ(path, QStringLiteral("1\\1\\ADMIN_DEMO_1_6\\GRID"));
    QString text = QStringLiteral("x");
    own->ReadString(QStringLiteral("LAYOUT"), &text);
    // User 6 has no row under this key, so the read gives an empty text and not user 5's layout.
    EXPECT_EQ(text, QString());
    Env.Session->SetKovara_User(5);
    own->ReadString(QStringLiteral("LAYOUT"), &text);
    EXPECT_EQ(text, QStringLiteral("framework"));
    other->ReadString(QStringLiteral("LAYOUT"), &text);
    EXPECT_EQ(text, QStringLiteral("caller"));
}

// ---- Two processes writing one name ---------------------------------------------------------

const char* const kWriterDataDir = "KVX_TEST_REGISTRY_WRITER_DATADIR";
// The tag is put before each value a child writes, so the parent can tell whose write came last.
// The start variable holds a moment in milliseconds since the epoch that both children wait for.
const char* const kWriterTag = "KVX_TEST_REGISTRY_WRITER_TAG";
const char* const kWriterStart = "KVX_TEST_REGISTRY_WRITER_START";
// The parent's checks depend on this number: the last round is 999, and the store must end up with
// 1000 round names plus the shared one.
constexpr int kWrites = 1000;

// Run only as a child of RacingWritersLeaveOneRow, on its data folder. Each
// round writes the one shared name, and a name new to both writers, which
// both try to create at about the same moment.
TEST_F(Registry, DISABLED_WriterProcess)
{
    const QString shared = qEnvironmentVariable(kWriterDataDir);
    // Stops the test when it is run directly, without the variables the parent sets.
    ASSERT_FALSE(shared.isEmpty());
    // The data folder has to be set before the store is made and used, so that both children work
    // on the parent's database.
    test::SetDbxcSetting(QStringLiteral("VeriDizini"), shared);
    IKvxRegistryPtr store = NewStore();
    ASSERT_EQ(store->OpenKey(QStringLiteral("race"), VARIANT_TRUE), S_OK);
    const QString tag = qEnvironmentVariable(kWriterTag);
    const qint64 start = qEnvironmentVariable(kWriterStart).toLongLong();
    // Both children wait for the same moment, so their rounds start together however long each
    // took to load. A missing start value converts to 0 and ends the wait at once.
    while (QDateTime::currentMSecsSinceEpoch() < start)
        QThread::msleep(1);
    for (int i = 0; i < kWrites; ++i) {
        for (const QString& name : {QStringLiteral("SHARED"), QStringLiteral("ROUND%1").arg(i)}) {
            // In round 500 the child tagged A writes "A500" to both SHARED and ROUND500. Losing
            // the race to create a row must not show as an error: a result other than S_OK ends
            // the child and fails its run.
            const HRESULT hr = store->WriteString(name, tag + QString::number(i));
            ASSERT_EQ(hr, S_OK) << name.toStdString() << ": "
                                << GetErrorInfo().value_or(TErrorInfo{}).Description.toStdString();
        }
    }
}

TEST_F(Registry, RacingWritersLeaveOneRow)
{
    QList<QProcess*> writers;
    // The start lies two seconds ahead to give both processes time to load before the race begins.
    const QString start = QString::number(QDateTime::currentMSecsSinceEpoch() + 2000);
    for (const QString& tag : {QStringLiteral("A"), QStringLiteral("B")}) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWriterDataDir), Env.DataDir());
        env.insert(QString::fromLatin1(kWriterTag), tag);
        env.insert(QString::fromLatin1(kWriterStart), start);
        env.remove(QStringLiteral("KOVARA_REGISTRY_DIR"));   // a hive of its own
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same test program again, limited to the writer test. That test is disabled,
        // so it runs only because the first argument asks for disabled tests as well.
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=Registry.DISABLED_WriterProcess")});
        writers << p;
    }
    for (QProcess* p : writers) {
        ASSERT_TRUE(p->waitForFinished(240000));
        // A failed assertion in a child gives a nonzero exit code. Its output and error channels
        // were merged, so the message shows both.
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
        delete p;
    }
    EXPECT_EQ(Rows(QStringLiteral("SELECT REGKEY, REGNAME FROM KOVARAREGISTRY WHERE REGNAME = 'SHARED'"),
                   QStringLiteral("KOVARA")),
              QStringList{QStringLiteral("1\\1\\ADMIN_DEMO_1_5\\RACE|SHARED")});
    // Equal counts of rows and of distinct names mean that no name was inserted twice: 1000 round
    // names and SHARED make 1001 for both.
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT REGNAME) FROM KOVARAREGISTRY"), QStringLiteral("KOVARA")),
              QStringList{QStringLiteral("%1|%1").arg(kWrites + 1)});
    IKvxRegistryPtr store = NewStore();
    store->OpenKey(QStringLiteral("race"), VARIANT_TRUE);
    QString last;
    ASSERT_EQ(store->ReadString(QStringLiteral("SHARED"), &last), S_OK);
    // Either child may finish last, but the value must be one from the last round. An earlier
    // number would mean that a late write was lost.
    EXPECT_TRUE(last == QStringLiteral("A999") || last == QStringLiteral("B999")) << last.toStdString();
    ASSERT_EQ(store->ReadString(QStringLiteral("ROUND500"), &last), S_OK);
    EXPECT_TRUE(last == QStringLiteral("A500") || last == QStringLiteral("B500")) << last.toStdString();
}

} // namespace
