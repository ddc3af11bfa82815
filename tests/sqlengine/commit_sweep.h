#pragma once
// Transactions of the embedded database under faults, power cuts and kills:
// a data folder made once and put back byte for byte before every run,
// numbered transactions over the company's file, the common file or both,
// what each COMMIT answered, and the check that the files, opened again,
// hold each transaction whole or not at all, as its COMMIT answered.
#include "common/recordset_rows.h"
#include "platform/dbclient.h"
#include "platform/sqlengine/embedded_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <vector>

namespace kvxtest {

using namespace kvx;

// The sweeps sync thousands of times: their files go to memory where the
// machine has it.
inline QString SweepFolderPattern()
{
    const QString root = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return root + QStringLiteral("/kvx-commit-sweep-XXXXXX");
}

// The company TESTCO and its common file, made by Setup (batches apart on
// lines GO), and the empty
// companies Others beside it, kept byte for byte.
class TTemplateFolder {
public:
    explicit TTemplateFolder(const QString& Setup, const QStringList& Others = {}) : FDir(SweepFolderPattern())
    {
        for (const QString& company : QStringList{QStringLiteral("TESTCO")} + Others) {
            TDBConnection c(EmbeddedConnectionString(Path(), company, true));
            c.Open();
            if (company == u"TESTCO")
                for (const QString& batch : Setup.split(QStringLiteral("\nGO\n")))
                    c.Execute(batch);
        }
        for (const QString& name : QDir(Path()).entryList({QStringLiteral("*.sqlite")}, QDir::Files)) {
            QFile file(Path() + u'/' + name);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            FFiles[name] = file.readAll();
        }
    }
    QString Path() const { return FDir.path(); }
    // The folder as it was made: every other file (logs, records, the
    // identity reservations) goes.
    void Restore() const
    {
        QDir dir(Path());
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
            dir.remove(name);
        for (auto it = FFiles.cbegin(); it != FFiles.cend(); ++it) {
            QFile file(Path() + u'/' + it.key());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(it.value()), it.value().size());
        }
    }

private:
    QTemporaryDir FDir;
    QHash<QString, QByteArray> FFiles;
};

// What one transaction writes: rows of the company's table c, rows of the
// common table m and a count in the common table n (or, without common rows,
// in the company's table cn), each row (k, part); CompanyTables also makes a
// company table c<k> in it (a change of that file's tables).
struct TShape {
    int CompanyRows = 0;
    int CommonRows = 0;
    bool CompanyTables = false;
};

inline const QString kSweepSetup = QStringLiteral(
    "CREATE TABLE c (k int NOT NULL, part int NOT NULL); CREATE TABLE cn (n int NOT NULL); INSERT INTO cn VALUES (0); "
    "CREATE TABLE KOVARA..m (k int NOT NULL, part int NOT NULL); CREATE TABLE KOVARA..n (n int NOT NULL); "
    "INSERT INTO KOVARA..n VALUES (0)");

// Beside the sweep's tables, in each file: t (a key) and u (none) of five
// rows, ik with an identity; in the company's, digits (0..9), numbers (0 to
// 99,999) and ct, whose trigger inserts into the common m.
inline const QString kTwoFileSetup =
    kSweepSetup +
    QStringLiteral("; CREATE TABLE t (a int NOT NULL PRIMARY KEY); CREATE TABLE u (a int NULL); "
                   "CREATE TABLE KOVARA..t (a int NOT NULL PRIMARY KEY); CREATE TABLE KOVARA..u (a int NULL); "
                   "CREATE TABLE ik (id int IDENTITY(1,1) PRIMARY KEY, v int NULL); "
                   "CREATE TABLE KOVARA..ik (id int IDENTITY(1,1) PRIMARY KEY, v int NULL); CREATE TABLE ct (k int NULL); "
                   "INSERT INTO t VALUES (1), (2), (3), (4), (5); INSERT INTO u VALUES (1), (2), (3), (4), (5); "
                   "INSERT INTO KOVARA..t VALUES (1), (2), (3), (4), (5); INSERT INTO KOVARA..u VALUES (1), (2), (3), (4), (5); "
                   "INSERT INTO ik (v) VALUES (1), (2); INSERT INTO KOVARA..ik (v) VALUES (1), (2); "
                   "CREATE TABLE digits (d int NOT NULL); INSERT INTO digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9); "
                   "CREATE TABLE numbers (n int NOT NULL PRIMARY KEY); INSERT INTO numbers SELECT a.d + 10 * b.d + 100 * c.d + "
                   "1000 * e.d + 10000 * f.d FROM digits a CROSS JOIN digits b CROSS JOIN digits c CROSS JOIN digits e CROSS JOIN digits f"
                   "\nGO\nCREATE TRIGGER ctw ON ct AFTER INSERT AS INSERT INTO KOVARA..m SELECT k, 0 FROM inserted");

enum class TAnswer { Committed, NotCommitted, Unknown, NotRun };

inline QString RowsOf(const char* table, int k, int rows)
{
    QStringList values;
    for (int part = 1; part <= rows; ++part)
        values << QStringLiteral("(%1, %2)").arg(k).arg(part);
    return QStringLiteral("INSERT INTO %1 VALUES %2; ").arg(QLatin1String(table), values.join(u','));
}

// Transaction K's statements, without BEGIN and COMMIT.
inline QString TransactionStatements(const TShape& Shape, int K)
{
    QString sql;
    if (Shape.CompanyTables)
        sql += QStringLiteral("CREATE TABLE c%1 (x int NULL); INSERT INTO c%1 VALUES (%1); ").arg(K);
    if (Shape.CompanyRows > 0)
        sql += RowsOf("c", K, Shape.CompanyRows);
    if (Shape.CommonRows > 0)
        sql += RowsOf("KOVARA..m", K, Shape.CommonRows) + QStringLiteral("UPDATE KOVARA..n SET n = n + 1");
    else
        sql += QStringLiteral("UPDATE cn SET n = n + 1");
    return sql;
}

// What a COMMIT that raised says of its transaction.
inline TAnswer FailedCommitAnswer(const TDBConnection& Connection)
{
    const TEmbeddedFailedCommit f = EmbeddedFailedCommit(Connection);
    if (!f.Unknown.isEmpty())
        return TAnswer::Unknown;
    return f.Committed.isEmpty() ? TAnswer::NotCommitted : TAnswer::Committed;
}

// Transactions 1 to Count, each in BEGIN TRAN ... COMMIT, on a new
// connection, until one fails; what each COMMIT answered.
inline std::vector<TAnswer> RunTransactions(const QString& Folder, const TShape& Shape, int Count)
{
    std::vector<TAnswer> answers(static_cast<size_t>(Count), TAnswer::NotRun);
    try {
        TDBConnection c(EmbeddedConnectionString(Folder, QStringLiteral("TESTCO")));
        c.Open();
        for (int k = 1; k <= Count; ++k) {
            TAnswer& answer = answers[static_cast<size_t>(k - 1)];
            answer = TAnswer::NotCommitted;
            c.Execute(QStringLiteral("BEGIN TRAN; ") + TransactionStatements(Shape, k));
            try {
                c.Execute(QStringLiteral("COMMIT"));
            } catch (const EDBClientError&) {
                answer = FailedCommitAnswer(c);
                throw;
            }
            answer = TAnswer::Committed;
        }
    } catch (const EDBClientError&) {
        // The run ends at its first failure.
    }
    return answers;
}

// The first column of the rows SQLite itself gives for Sql on Db (the
// engine's own tables, SQLite's checks).
inline QStringList NativeColumn(sqlite3* Db, const QString& Sql)
{
    sqlite3_stmt* st = nullptr;
    QStringList rows;
    if (sqlite3_prepare_v2(Db, Sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return rows;
}

inline int CountOf(TDBConnection& C, const QString& Sql)
{
    return C.OpenRecordset(Sql)->Value(0).toInt();
}

// The folder, opened again (which settles a commit left over), against the
// answers: each transaction whole or absent in both files, present when its
// COMMIT returned or said it committed, absent when it said it did not or
// never ran; the count the size of what is present. Empty when all holds.
inline QString CheckTransactions(const QString& Folder, const TShape& Shape, const std::vector<TAnswer>& Answers)
{
    QStringList wrong;
    TDBConnection c(EmbeddedConnectionString(Folder, QStringLiteral("TESTCO")));
    try {
        c.Open();
        int present = 0;
        for (size_t i = 0; i < Answers.size(); ++i) {
            const int k = static_cast<int>(i) + 1;
            QList<bool> parts;
            if (Shape.CompanyRows > 0) {
                const int rows = CountOf(c, QStringLiteral("SELECT COUNT(*) FROM c WHERE k = %1").arg(k));
                if (rows != 0 && rows != Shape.CompanyRows)
                    wrong << QStringLiteral("transaction %1 has %2 of its %3 company rows").arg(k).arg(rows).arg(Shape.CompanyRows);
                parts << (rows > 0);
            }
            if (Shape.CommonRows > 0) {
                const int rows = CountOf(c, QStringLiteral("SELECT COUNT(*) FROM KOVARA..m WHERE k = %1").arg(k));
                if (rows != 0 && rows != Shape.CommonRows)
                    wrong << QStringLiteral("transaction %1 has %2 of its %3 common rows").arg(k).arg(rows).arg(Shape.CommonRows);
                parts << (rows > 0);
            }
            if (Shape.CompanyTables)
                parts << (CountOf(c, QStringLiteral("SELECT CASE WHEN OBJECT_ID('c%1') IS NULL THEN 0 ELSE 1 END").arg(k)) > 0);
            const bool in = parts.value(0);
            if (parts.count(in) != parts.size())
                wrong << QStringLiteral("transaction %1 is in one file and not in the other").arg(k);
            present += in ? 1 : 0;
            const TAnswer answer = Answers[i];
            if (answer == TAnswer::Committed && !in)
                wrong << QStringLiteral("transaction %1 committed but is missing").arg(k);
            if ((answer == TAnswer::NotCommitted || answer == TAnswer::NotRun) && in)
                wrong << QStringLiteral("transaction %1 was not committed but is there").arg(k);
        }
        const QString counter = Shape.CommonRows > 0 ? QStringLiteral("KOVARA..n") : QStringLiteral("cn");
        if (const int n = CountOf(c, QStringLiteral("SELECT n FROM %1").arg(counter)); n != present)
            wrong << QStringLiteral("the count says %1 transactions, %2 are there").arg(n).arg(present);
        for (const char* schema : {"main", "KOVARA"}) {
            const QStringList check = NativeColumn(EmbeddedHandle(c), QStringLiteral("PRAGMA %1.integrity_check").arg(QLatin1String(schema)));
            if (check != QStringList{QStringLiteral("ok")})
                wrong << QStringLiteral("%1: %2").arg(QLatin1String(schema), check.join(u' '));
        }
    } catch (const EDBClientError& e) {
        wrong << QStringLiteral("opening again failed: ") + e.Message();
    }
    c.Close();
    if (const QStringList left = QDir(Folder).entryList({QStringLiteral("*.sqlite-commit-*")}, QDir::Files); !left.isEmpty())
        wrong << QStringLiteral("commit records left: ") + left.join(u' ');
    return wrong.join(QStringLiteral("; "));
}

// What both files hold, as a reader compares them: each table's definition
// and rows (sorted), and the engine's own rows but for the commits' marks.
// Identity values a transaction handed out stay taken whether it commits or
// not (sqlite_sequence and the engine's counters only grow): those are
// left to the identity tests.
inline QString FolderContents(const QString& Folder)
{
    QStringList out;
    for (const char* file : {"TESTCO.sqlite", "KOVARA.sqlite"}) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(Folder + u'/' + QLatin1String(file)).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(db);
            return QStringLiteral("cannot open ") + QLatin1String(file);
        }
        const QStringList tables = NativeColumn(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                                                   "'sqlite\\_stat%' ESCAPE '\\' ORDER BY name"));
        for (const QString& table : tables) {
            if (table == u"numbers" || table == u"sqlite_sequence")
                continue;   // numbers: the setup's source of rows, which no transaction changes
            out << QLatin1String(file) + u':' + NativeColumn(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(table)).value(0);
            const QString filter = table == u"KVX_META" ? QStringLiteral(" WHERE KIND NOT LIKE 'COMMIT%' AND KIND <> 'IDENTITY_AT'") : QString();
            QStringList rows;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM \"%1\"%2").arg(table, filter).toUtf8().constData(), -1, &st, nullptr) ==
                SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW) {
                    QStringList values;
                    for (int i = 0; i < sqlite3_column_count(st); ++i)
                        values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
                    rows << values.join(u'|');
                }
            sqlite3_finalize(st);
            rows.sort();
            out << QStringLiteral("  ") + rows.join(QStringLiteral(", "));
        }
        sqlite3_close(db);
    }
    return out.join(u'\n');
}

} // namespace kvxtest
