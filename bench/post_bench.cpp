// Generated inserts at scale. Posts N new rows (default 100,000) through the
// query object on a fresh embedded company database, in one transaction, and
// in the same run inserts the same rows into a fresh database file with one
// prepared statement on the SQLite C API (the floor), the file stored as the
// program stores its own (pages of 16 KB, write-ahead log) and committed as
// durably (the log synced before COMMIT returns). Prints both times, rows per
// second and the ratio program / floor against its aim (2).
//
//   kvx-bench-post [N]
#include "bench_company.h"
#include "floor_update.h"
#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "database/transaction_helpers.h"
#include "database/xquery.h"
#include "platform/dbclient.h"
#include "platform/registry.h"
#include "platform/sqlengine/embedded_database.h"
#include "platform/sqlengine/storage/schema_scripts.h"
#include "platform/tdatetime.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <sqlite3.h>

using namespace kvx;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

QString Code(int i) { return QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0')); }
QString Title(int i) { return QStringLiteral("Ünvan %1 Ticaret A.Ş.").arg(i); }
double Amount(int i) { return i * 1.25; }

void Check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The same rows, with the same audit values, through one prepared INSERT.
double Floor(const QString& file, int n)
{
    const kvxbench::DatabaseHandle handle = kvxbench::OpenFloorDatabase(file.toStdString());
    sqlite3* db = handle.get();
    Check(sqlite3_exec(db,
                       "CREATE TABLE BENCHPOST (ID INTEGER PRIMARY KEY AUTOINCREMENT, KOD VARCHAR(20), ADI VARCHAR(60), "
                       "TUTAR FLOAT, KAYITYAPANKUL VARCHAR(30), KAYITTARIHI DATETIME)",
                       nullptr, nullptr, nullptr),
          db, "create");
    const auto start = Clock::now();
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO BENCHPOST (KOD, ADI, TUTAR, KAYITYAPANKUL, KAYITTARIHI) VALUES (?, ?, ?, ?, ?)",
                             -1, &stmt, nullptr),
          db, "prepare");
    for (int i = 0; i < n; ++i) {
        const QByteArray kod = Code(i).toUtf8();
        const QByteArray adi = Title(i).toUtf8();
        const QByteArray now = CanonicalDateTimeText(QDateTime::currentDateTime()).toUtf8();
        sqlite3_bind_text(stmt, 1, kod.constData(), kod.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, adi.constData(), adi.size(), SQLITE_TRANSIENT);
        sqlite3_bind_double(stmt, 3, Amount(i));
        sqlite3_bind_text(stmt, 4, "BENCH", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 5, now.constData(), now.size(), SQLITE_TRANSIENT);
        Check(sqlite3_step(stmt), db, "insert");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    const double s = Seconds(start);
    return s;
}

// The rows posted one by one through an editing query, as a data import
// would: no re-open after each post.
double Program(int n)
{
    TXQuery setup;
    setup.Execute(QStringLiteral("CREATE TABLE BENCHPOST (ID INT IDENTITY(1,1) NOT NULL PRIMARY KEY, KOD VARCHAR(20) NULL, "
                                 "ADI VARCHAR(60) NULL, TUTAR FLOAT NULL, KAYITYAPANKUL VARCHAR(30) NULL, "
                                 "KAYITTARIHI DATETIME NULL)"));
    TXQuery q(nullptr, true);
    q.SetTableName(QStringLiteral("BENCHPOST"));
    q.SetMasterFields({QStringLiteral("ID")});
    q.SetSQLText(QStringLiteral("SELECT * FROM BENCHPOST"));
    q.SetAfterInsertOpr(TAfterInsertOpr::aiNone);
    q.Open();
    TXField* kod = q.FieldByName(QStringLiteral("KOD"));
    TXField* adi = q.FieldByName(QStringLiteral("ADI"));
    TXField* tutar = q.FieldByName(QStringLiteral("TUTAR"));
    const auto start = Clock::now();
    LoggedBeginTrans(q.DataBase());
    q.SetKvxTransac(true);
    for (int i = 0; i < n; ++i) {
        q.Insert();
        kod->SetAsString(Code(i));
        adi->SetAsString(Title(i));
        tutar->SetAsFloat(Amount(i));
        q.Post();
    }
    LoggedCommitTrans(q.DataBase());
    const double s = Seconds(start);
    TXQuery count;
    if (!count.RecSQL(QStringLiteral("SELECT COUNT(*) FROM BENCHPOST")) || count.Field(0)->AsInteger() != n)
        throw Exception(QStringLiteral("the query object wrote %1 rows, not %2").arg(count.Field(0)->AsInteger()).arg(n));
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program starts.
    kvx::ReadTimeZoneOnce();
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir registryDir;
    QTemporaryDir dataDir;
    if (!registryDir.isValid() || !dataDir.isValid() || n <= 0) {
        std::fprintf(stderr, "usage: kvx-bench-post [N]   (needs a temporary folder)\n");
        return 2;
    }
    // The session finds the family's type libraries beside the bench.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    auto session = kvxbench::OpenBenchSession(registryDir.path(), dataDir.path(), QStringLiteral(KVX_BINARY_DIR "/"));
    session->SetKovara_User_Name(QStringLiteral("BENCH"));
    TPostRightProvider rights;
    rights.HasProgramRight = [](int) { return true; };
    SetPostRightProvider(rights);

    try {
        const double floor = Floor(dataDir.path() + QStringLiteral("/FLOOR.sqlite"), n);
        const double program = Program(n);
        std::printf("rows                 %d\n", n);
        std::printf("floor (C API)        %8.3f s  %10.0f rows/s\n", floor, n / floor);
        std::printf("program (TXQuery)    %8.3f s  %10.0f rows/s\n", program, n / program);
        std::printf("ratio program/floor  %8.2f   (aim <= 2: %s)\n", program / floor, program <= 2 * floor ? "met" : "NOT met");
    } catch (const Exception& e) {
        std::fprintf(stderr, "kvx-bench-post: %s\n", e.Message().toUtf8().constData());
        return 1;
    }
    return 0;
}
