// Route A at scale: serves a generated registered-user list of N users over
// loopback and loads it into a fresh embedded company database whose party
// table already holds a similar list. Prints wall time, users per second and
// peak memory of
//   - the floor: the same document parsed by a bare streaming pass, inserted
//     with one prepared statement in one transaction, then the merge
//     statements; and
//   - the program itself: `efatcari SILENT BENCH 1` on the same data.
// Each measured run is a child process, so its peak memory is its own.
//
//   kvx-bench-route-a [N]        (default 1500000)
#include "common/http_test_server.h"
#include "platform/dbclient.h"
#include "platform/registry.h"
#include "platform/sqlserver_standin.h"
#include "platform/sqlserver_standin_schema.h"
#include "user_list_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* kListPath = "/kovarahata/EFaturaKullanicilari.php";

// The statements that follow the load on SQL Server, as the program sends them.
const QStringList kMergeStatements = {
    "WITH TEMP AS\n(\nSELECT *, ROW_NUMBER() OVER (PARTITION BY IDENTIFIER, ALIAS ORDER BY IDENTIFIER) SATNO\n"
    "FROM KOVARA..TMPEFATCARI\n)\nDELETE FROM TEMP\nWHERE SATNO > 1",
    "UPDATE KOVARA..TMPEFATCARI SET PROFILEID = 1 WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM "
    "KOVARA..TBLEFATCARI WHERE PROFILEID=1)",
    "UPDATE KOVARA..TMPEFATCARI SET AKTIF = 'H' WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM "
    "KOVARA..TBLEFATCARI WHERE AKTIF = 'H')",
    "DELETE FROM KOVARA..TBLEFATCARI WHERE IDENTIFIER NOT IN (SELECT DISTINCT IDENTIFIER FROM KOVARA..TMPEFATCARI)",
    "DELETE FROM KOVARA..TBLEFATCARI WHERE KOVARA..TBLEFATCARI.IDENTIFIER IN ( SELECT DISTINCT "
    "KOVARA..TMPEFATCARI.IDENTIFIER FROM KOVARA..TMPEFATCARI\nINNER JOIN KOVARA..TBLEFATCARI  ON "
    "(KOVARA..TBLEFATCARI.IDENTIFIER = KOVARA..TMPEFATCARI.IDENTIFIER\nAND KOVARA..TBLEFATCARI.ALIAS <> "
    "KOVARA..TMPEFATCARI.ALIAS))",
    "INSERT INTO KOVARA..TBLEFATCARI (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)\nSELECT IDENTIFIER, "
    "ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF FROM KOVARA..TMPEFATCARI WHERE IDENTIFIER NOT IN (SELECT IDENTIFIER "
    "FROM KOVARA..TBLEFATCARI)",
};

void Check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(2);
    }
}

// The party table before the run: the list of another day, so that the merge
// has deletions, replaced aliases, marks to carry and new users to insert.
void FillPartyTable(const QString& dataDir, std::int64_t count)
{
    kvx::TDBConnection conn(kvx::EmbeddedConnectionString(dataDir, QStringLiteral("BENCH")));
    conn.Open();
    sqlite3* db = kvx::EmbeddedHandle(conn);
    kvxbench::UserListGenerator older(count * 9 / 10);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT OR IGNORE INTO KOVARA.TBLEFATCARI (IDENTIFIER, ALIAS, TITLE, EFATTYPE, TARIH, "
                             "PROFILEID, AKTIF) VALUES (?,?,?,?,?,?,?)",
                             -1, &st, nullptr),
          db, "prepare party insert");
    conn.BeginTrans();
    for (std::int64_t i = 0; i < older.Count(); ++i) {
        kvxbench::GeneratedUser u = older.UserAt(i);
        if (i % 97 == 0)
            u.Alias += QStringLiteral(".eski");
        if (i % 101 == 0)
            u.Identifier = QString::number(9000000000ll + i);   // no longer listed
        const QByteArray f[] = {u.Identifier.toUtf8(), u.Alias.toUtf8(), u.Title.toUtf8(), u.Type.toUtf8(),
                                (u.RegisterDate + QStringLiteral(" 00:00:00.000")).toUtf8()};
        for (int c = 0; c < 5; ++c)
            sqlite3_bind_text(st, c + 1, f[c].constData(), static_cast<int>(f[c].size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 6, i % 13 == 0 ? 1 : 0);
        sqlite3_bind_text(st, 7, i % 17 == 0 ? "H" : "E", 1, SQLITE_STATIC);
        Check(sqlite3_step(st), db, "party insert");
        sqlite3_reset(st);
    }
    conn.CommitTrans();
    sqlite3_finalize(st);
}

// Downloads the list to a temporary file and returns its path.
QString Download(const QString& url, QTemporaryFile& file)
{
    file.open();
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { file.write(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    file.write(reply->readAll());
    file.flush();
    if (reply->error() != QNetworkReply::NoError) {
        std::fprintf(stderr, "download: %s\n", qPrintable(reply->errorString()));
        std::exit(2);
    }
    reply->deleteLater();
    return file.fileName();
}

int RunFloor(const QString& dataDir, const QString& url)
{
    QTemporaryFile file;
    Download(url, file);
    kvx::TDBConnection conn(kvx::EmbeddedConnectionString(dataDir, QStringLiteral("BENCH")));
    conn.Open();
    conn.Execute("IF OBJECT_ID('KOVARA..TMPEFATCARI') is null\nCREATE TABLE KOVARA..TMPEFATCARI(\n"
                 "IDENTIFIER VARCHAR(15),\nALIAS VARCHAR(200),\nTITLE VARCHAR(200),\nEFATTYPE VARCHAR(15),\n"
                 "TARIH DATETIME NULL,\nPROFILEID tinyint,\nAKTIF CHAR(1)\n)");
    conn.Execute("DELETE FROM KOVARA..TMPEFATCARI");
    sqlite3* db = kvx::EmbeddedHandle(conn);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO KOVARA.TMPEFATCARI VALUES (?,?,?,?,?,0,'E')", -1, &st, nullptr), db,
          "prepare");
    file.seek(0);
    QXmlStreamReader xml(&file);
    conn.BeginTrans();
    QString values[5];
    int field = -1;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto n = xml.name();
            field = n == u"Identifier" ? 0 : n == u"Alias" ? 1 : n == u"Title" ? 2 : n == u"Type" ? 3
                  : n == u"RegisterTime" ? 4 : -1;
            if (field >= 0)
                values[field] = xml.readElementText();
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"User") {
            const QByteArray f[] = {values[0].left(155).trimmed().toUtf8(), values[1].left(200).trimmed().toUtf8(),
                                    values[2].left(200).trimmed().toUtf8(), values[3].toUtf8(),
                                    (values[4].section(u'T', 0, 0) + QStringLiteral(" 00:00:00.000")).toUtf8()};
            for (int c = 0; c < 5; ++c)
                sqlite3_bind_text(st, c + 1, f[c].constData(), static_cast<int>(f[c].size()), SQLITE_TRANSIENT);
            Check(sqlite3_step(st), db, "insert");
            sqlite3_reset(st);
        }
    }
    conn.CommitTrans();
    sqlite3_finalize(st);
    if (xml.hasError()) {
        std::fprintf(stderr, "xml: %s\n", qPrintable(xml.errorString()));
        return 2;
    }
    for (const QString& s : kMergeStatements)
        conn.Execute(s);
    return 0;
}

struct Measure {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

Measure RunChild(const QStringList& args, const QStringList& env)
{
    QElapsedTimer timer;
    timer.start();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const QString& e : env)
            putenv(strdup(e.toLocal8Bit().constData()));
        std::vector<QByteArray> a;
        for (const QString& s : args)
            a.push_back(s.toLocal8Bit());
        std::vector<char*> argv;
        for (auto& s : a)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = timer.nsecsElapsed() / 1e9;
    m.peakKb = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

QString FreshDatabase(QTemporaryDir& dir, std::int64_t count)
{
    kvx::CreateEmbeddedCompanyDatabase(dir.path(), QStringLiteral("BENCH"));
    FillPartyTable(dir.path(), count);
    return dir.path();
}

// The settings the program reads, in a registry of the bench's own folder: the
// installation root (the build tree, where the program and Ortak/KvxDBXC.DLL
// are), the embedded database type and folder, the list's address.
void WriteProgramSettings(const QString& registryDir, const QString& dataDir, const QString& listAddress)
{
    qputenv("KOVARA_REGISTRY_DIR", registryDir.toLocal8Bit());
    kvx::TRegistry reg(kvx::HKEY_LOCAL_MACHINE, kvx::TRegAccess::ReadWrite);
    reg.OpenKey(QStringLiteral("\\Software\\Kovara\\9.0"), true);
    reg.WriteString(QStringLiteral("KokDizin"), QFileInfo(QStringLiteral(KVX_PROGRAM_FILE)).absolutePath() + u'/');
    reg.OpenKey(QStringLiteral("\\Software\\Kovara\\9.0\\Murvex"), true);
    reg.WriteString(QStringLiteral("VeriTabaniTipi"), QStringLiteral("MSSQL"));
    reg.OpenKey(QStringLiteral("\\Software\\Kovara\\9.0\\KvxDBXC"), true);
    reg.WriteString(QStringLiteral("VeriDizini"), dataDir + u'/');
    reg.OpenKey(QStringLiteral("\\Software\\Kovara\\9.0\\EFatCari"), true);
    reg.WriteString(QStringLiteral("ListeAdresi"), listAddress);
}

// The company rows the program needs: branch 1 of company 1 and the
// parameter that selects the download route.
void PrepareCompany(const QString& dataDir)
{
    kvx::TDBConnection conn(kvx::EmbeddedConnectionString(dataDir, QStringLiteral("BENCH")));
    conn.Open();
    conn.Execute("INSERT INTO TBLISLETMELER (ISLETME_KODU, ADI) VALUES (1, 'Bench')");
    conn.Execute("INSERT INTO TBLSUBELER (SUBE_KODU, ISLETME_KODU) VALUES (1, 1)");
    conn.Execute("INSERT INTO KOVARA..PRGOZELPRM (PAKETNO, SIRKET_KODU, GRUPKOD, ANAHTAR, DEGER) "
                 "VALUES (0, 'BENCH', 'FATURA', 'CARIGUNCELLEDEFAULT', 'E')");
}

void Print(const char* what, const Measure& m, std::int64_t count)
{
    std::printf("%-8s wall %8.2f s  %10.0f users/s  peak %7.1f MB  exit %d\n", what, m.seconds,
                m.seconds > 0 ? count / m.seconds : 0.0, m.peakKb / 1024.0, m.status);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == "--floor")
        return RunFloor(args[2], args[3]);

    const std::int64_t count = args.size() > 1 ? args[1].toLongLong() : 1500000;
    kvxtest::HttpTestServer server;
    server.Handle(kListPath, [count](const QString&) {
        auto generator = std::make_shared<kvxbench::UserListGenerator>(count);
        kvxtest::HttpResponse r;
        r.stream = [generator] { return generator->NextPiece(); };
        return r;
    });
    const QString url = server.BaseAddress() + kListPath + "?ts={00000000-0000-0000-0000-000000000000}";
    std::printf("users: %lld\n", static_cast<long long>(count));

    QTemporaryDir floorDir;
    FreshDatabase(floorDir, count);
    const Measure floor = RunChild({app.applicationFilePath(), "--floor", floorDir.path(), url}, {});
    Print("floor", floor, count);

    QTemporaryDir programDir;
    FreshDatabase(programDir, count);
    PrepareCompany(programDir.path());
    QTemporaryDir registryDir;
    WriteProgramSettings(registryDir.path(), programDir.path(), server.BaseAddress());
    const Measure program = RunChild({QStringLiteral(KVX_PROGRAM_FILE), "SILENT", "BENCH", "1"},
                                     {QStringLiteral("KOVARA_REGISTRY_DIR=") + registryDir.path()});
    Print("efatcari", program, count);
    if (floor.seconds > 0 && floor.peakKb > 0)
        std::printf("ratio    wall %8.2fx                       peak %7.2fx\n", program.seconds / floor.seconds,
                    static_cast<double>(program.peakKb) / floor.peakKb);
    return floor.status != 0 ? floor.status : program.status;
}
