// No error a caller of the embedded database sees carries SQLite's own
// words: every T-SQL text of the data-driven cases (standin_cases/*.case),
// of the T-SQL fuzz corpus, of the conformance corpus (the shared folder
// beside the clone, or the one KVX_CONFORMANCE_DIR names) and of the probes
// below runs on a fresh company database, and every message it raises is
// read for the phrases SQLite writes.
#include "platform/dbclient.h"
#include "platform/sqlengine/embedded_database.h"
#include "platform/sqlengine/storage/schema_scripts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

// Phrases of SQLite's messages and names of the engine's own that no
// message of SQL Server holds (compared with their case: "Cannot drop the
// table" and "Ambiguous column name" are the server's).
const char* const kSqliteWords[] = {
    "no such table", "no such column", "no such function", "no such savepoint", "no such index", "misuse of",
    "SQL logic error", "near \"", "syntax error", "incomplete input", "constraint failed", "database is locked",
    "UNIQUE constraint", "NOT NULL constraint", "datatype mismatch", "malformed", "unrecognized token",
    "has no column named", "ambiguous column name", "wrong number of arguments", "error in index", "error in view",
    "error in trigger", "cannot drop PRIMARY KEY column", "cannot drop UNIQUE column", "cannot drop column",
    "no other columns exist", "too many terms", "too many columns on", "too many SQL variables", "no tables specified",
    "abort due to ROLLBACK", "cannot start a transaction", "cannot commit", "readonly database", "disk I/O error",
    "unable to open", "parser stack overflow", "Expression tree is too large", "integer overflow", "ORDER BY term",
    "GROUP BY term", "KVX|", "kvx_",
};

QString SqliteWordIn(const QString& message)
{
    for (const char* w : kSqliteWords)
        if (message.contains(QLatin1String(w)))
            return QLatin1String(w);
    return QString();
}

struct TTexts {
    QString Name;
    QStringList Texts;   // each a script, its batches split at GO
};

// The T-SQL of every ::setup, ::sql and ::check of a case file, by case.
std::vector<TTexts> CaseTexts(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<TTexts> cases;
    bool inText = false;
    for (QString line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(QLatin1String("=== "))) {
            cases.push_back(TTexts{QFileInfo(path).fileName() + QStringLiteral(": ") + line.mid(4).trimmed(), {}});
            inText = false;
        } else if (cases.empty()) {
            continue;
        } else if (line.startsWith(QLatin1String("::"))) {
            const QString kind = line.mid(2).section(u' ', 0, 0);
            inText = kind == u"setup" || kind == u"sql" || kind == u"check";
            if (inText)
                cases.back().Texts << QString();
        } else if (inText) {
            cases.back().Texts.last() += line + u'\n';
        }
    }
    return cases;
}

// Batches that once reached the caller with SQLite's words, each after the
// set-up before the bar.
const char* const kProbes[] = {
    "CREATE TABLE p (id int PRIMARY KEY, a int UNIQUE, b int, c int); CREATE INDEX ix_b ON p (b) | "
    "ALTER TABLE p DROP COLUMN id",
    "CREATE TABLE p (id int PRIMARY KEY, a int UNIQUE, b int, c int); CREATE INDEX ix_b ON p (b) | "
    "ALTER TABLE p DROP COLUMN a",
    "CREATE TABLE p (id int PRIMARY KEY, a int UNIQUE, b int, c int); CREATE INDEX ix_b ON p (b) | "
    "ALTER TABLE p DROP COLUMN b",
    "CREATE TABLE p (id int PRIMARY KEY, b int); CREATE INDEX ix_b ON p (id) WHERE b > 0 | ALTER TABLE p DROP COLUMN b",
    "CREATE TABLE p (a int) | ALTER TABLE p DROP COLUMN a",
    "CREATE TABLE p (a int, b int) | CREATE VIEW v AS SELECT a, b FROM p | ALTER TABLE p DROP COLUMN b",
    "CREATE TABLE p (a int) | BEGIN TRAN; SAVE TRAN s; ROLLBACK TRAN s; ROLLBACK TRAN s; ROLLBACK TRAN t",
    "CREATE TABLE p (a int) | SELECT * FROM p WHERE a = 1 AND",
    "CREATE TABLE p (a int) | SELECT TOP 1 WITH TIES a FROM p ORDER BY ROW_NUMBER() OVER (ORDER BY a)",
    "CREATE TABLE p (a int) | SELECT a FROM p GROUP BY 1",
    "CREATE TABLE p (a int) | INSERT INTO p (a, a) VALUES (1, 2)",
    "CREATE TABLE p (a int) | SELECT x.a FROM p x, p y WHERE a = 1",
    "CREATE TABLE p (a int) | UPDATE p SET a = 1, a = 2",
    "CREATE TABLE p (a int) | CREATE INDEX ix ON p (a); CREATE INDEX ix ON p (a)",
    "CREATE TABLE p (a int) | DROP INDEX p.nope",
    "CREATE TABLE p (a int) | SELECT SUM(a) OVER (ORDER BY a ROWS BETWEEN 1 FOLLOWING AND 1 PRECEDING) FROM p",
    "CREATE TABLE p (a int) | SELECT a FROM p GROUP BY a HAVING ROW_NUMBER() OVER (ORDER BY a) > 1",
    "CREATE TABLE p (a int PRIMARY KEY) | INSERT INTO p VALUES (1) | ALTER TABLE p ADD c int NOT NULL DEFAULT 0 CHECK (c > 0)",
    "CREATE TABLE a (id int); CREATE TABLE log (s varchar(9)) | "
    "CREATE TRIGGER ta ON a AFTER INSERT AS BEGIN SAVE TRAN s1; SAVE TRAN s2; INSERT INTO log VALUES ('x'); ROLLBACK TRAN s1 END | "
    "BEGIN TRAN; SAVE TRAN s0; INSERT INTO a VALUES (1); ROLLBACK TRAN s0; ROLLBACK TRAN s0; COMMIT",
};

class StandinWords : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FWork.isValid());
        FTemplate = FWork.filePath(QStringLiteral("template"));
        CreateEmbeddedCompanyDatabase(FTemplate, QStringLiteral("TEST"), QStringLiteral(KVX_SOURCE_DIR "/db"));
    }

    // Runs the scripts of one case on a fresh database, one connection, and
    // fails on every message with SQLite's words.
    void Run(const QString& name, const QStringList& scripts)
    {
        SCOPED_TRACE(name.toStdString());
        const QString dir = FWork.filePath(QStringLiteral("case%1").arg(++FCount));
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const char* file : {"TEST.sqlite", "KOVARA.sqlite"})
            ASSERT_TRUE(QFile::copy(FTemplate + u'/' + QLatin1String(file), dir + u'/' + QLatin1String(file)));
        {
            TDBConnection conn(EmbeddedConnectionString(dir, QStringLiteral("TEST")));
            conn.Open();
            for (const QString& script : scripts)
                for (const QString& batch : SplitScriptBatches(script)) {
                    try {
                        conn.Execute(batch, 0);
                    } catch (const EDBClientError& e) {
                        for (const TDBError& one : e.Errors()) {
                            const QString word = SqliteWordIn(one.Description);
                            EXPECT_TRUE(word.isEmpty()) << one.NativeError << " " << one.Description.toStdString() << "\n  from: "
                                                        << batch.toStdString();
                        }
                    }
                }
        }
        QDir(dir).removeRecursively();
    }

    void RunCaseFiles(const QString& folder)
    {
        const QDir dir(folder);
        const QStringList files = dir.entryList({QStringLiteral("*.case")}, QDir::Files, QDir::Name);
        EXPECT_FALSE(files.isEmpty()) << folder.toStdString();
        for (const QString& file : files)
            for (const TTexts& c : CaseTexts(dir.filePath(file)))
                Run(c.Name, c.Texts);
    }

    QTemporaryDir FWork;
    QString FTemplate;
    int FCount = 0;
};

} // namespace

TEST_F(StandinWords, TheProjectsCasesRaiseNoSqliteWords)
{
    RunCaseFiles(QStringLiteral(KVX_SOURCE_DIR "/tests/sqlengine/standin_cases"));
}

TEST_F(StandinWords, TheConformanceCorpusRaisesNoSqliteWords)
{
    // The shared corpus lies beside the repository's clone on the
    // developers' machines and in CI; the variable points elsewhere.
    QString folder = qEnvironmentVariable("KVX_CONFORMANCE_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(KVX_SOURCE_DIR "/../shared/conformance");
    if (!QDir(folder).exists())
        GTEST_SKIP() << "no folder of conformance cases beside the clone, and KVX_CONFORMANCE_DIR names none";
    RunCaseFiles(folder);
}

TEST_F(StandinWords, TheFuzzCorpusAndTheProbesRaiseNoSqliteWords)
{
    // The fuzz corpus: each file one batch, whole and as the fuzzer reads
    // it (its first byte chooses how parameters are written).
    const QDir fuzz(QStringLiteral(KVX_SOURCE_DIR "/fuzz/corpus/tsql"));
    const QStringList files = fuzz.entryList(QDir::Files, QDir::Name);
    EXPECT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        QFile f(fuzz.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        for (const QByteArray& text : {bytes, bytes.mid(1)})
            Run(file, {QStringLiteral("CREATE TABLE T (A int, B numeric(18, 2)); CREATE TABLE U (X int)"), QString::fromUtf8(text)});
    }
    for (const char* probe : kProbes) {
        const QString text = QString::fromUtf8(probe);
        QStringList scripts;
        for (const QString& part : text.split(QStringLiteral(" | ")))
            scripts << part;
        Run(text, scripts);
    }
}
