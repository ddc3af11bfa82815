// The real program (build/efatcari SILENT DEMO 1) on the sample company of
// scripts/demo-company.sh when the storage under it fails: each case gives
// the sentence that names the failure and the place (in Turkish: the
// program's own session is a Turkish one; English sessions, which a host
// gives, are tested in process) and the exit status that says whether
// anything was saved; the party table is as the sentence says. A data folder on a small file system
// of its own, filled up to a little less each time, fails the run at each of
// its phases (where the machine lets a test mount one).
#include "route_test_env.h"

#include "common/other_user.h"
#include "platform/file_locks.h"
#include "platform/file_rights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSampleList = QStringLiteral(KVX_SOURCE_DIR "/samples/EFaturaKullanicilari.xml");

QString RunTool(const QString& Program, const QStringList& Arguments, int* ExitCode = nullptr,
                const QProcessEnvironment& Environment = QProcessEnvironment::systemEnvironment(),
                const std::optional<kvx::test::TOtherUser>& As = std::nullopt, const QByteArray& Input = {})
{
    QProcess p;
    p.setProcessEnvironment(Environment);
    if (As)
        kvx::test::StartAs(p, *As);
    p.start(Program, Arguments);
    p.write(Input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (ExitCode)
        *ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// What a run of the program said and how it ended.
struct TProgramRun {
    int Status = -1;
    QString Sentence;   // the first line a user reads of a failure, without "efatcari: "
    QString Detail;     // the lines after it
};

// The first lines of standard error that are not progress (which is led by
// the date and time through a pipe).
TProgramRun ReadRun(int Status, const QString& Errors)
{
    static const QRegularExpression progress(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d efatcari: "));
    TProgramRun r;
    r.Status = Status;
    QStringList lines;
    for (const QString& line : Errors.split(u'\n', Qt::SkipEmptyParts))
        if (!progress.match(line).hasMatch() && !line.startsWith(QStringLiteral("efatcari: aşama")))
            lines << line;
    r.Sentence = lines.value(0).remove(QRegularExpression(QStringLiteral("^efatcari: ")));
    r.Detail = lines.mid(1).join(u'\n');
    return r;
}

class UpdateProgram : public ::testing::Test {
protected:
    UpdateProgram()
    {
        Server.Handle(QStringLiteral("/kovarahata/"), [](const QString&) {
            QFile list(kSampleList);
            kvxtest::HttpResponse r;
            if (list.open(QIODevice::ReadOnly))
                r.body = list.readAll();
            return r;
        });
    }

    // The sample company in Folder (its databases in Folder/data), with the
    // machine hive's settings beside it and the command time-out given: a
    // copy of the one scripts/demo-company.sh makes once. Root, when given,
    // is the installation root in place of the build tree.
    void MakeCompany(const QString& Folder, int CommandTimeout = 0, const QString& Root = {})
    {
        const QString sample = Work.path() + QStringLiteral("/sample");
        if (!QFileInfo::exists(sample)) {
            int status = -1;
            const QString output = RunTool(QStringLiteral("bash"),
                                           {QStringLiteral(KVX_SOURCE_DIR "/scripts/demo-company.sh"), sample,
                                            QStringLiteral(KVX_BINARY_DIR), Server.BaseAddress()},
                                           &status);
            ASSERT_EQ(status, 0) << output.toStdString();
        }
        for (const char* sub : {"/registry", "/data"}) {
            ASSERT_TRUE(QDir().mkpath(Folder + QLatin1String(sub)));
            for (const QString& name : QDir(sample + QLatin1String(sub)).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(sample + QLatin1String(sub) + u'/' + name, Folder + QLatin1String(sub) + u'/' + name));
        }
        QFile file(Folder + QStringLiteral("/registry/machine.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        const QStringList dbxc = {QStringLiteral("Software"), QStringLiteral("Kovara"), QStringLiteral("9.0"),
                                  QStringLiteral("KvxDBXC")};
        SetValue(root, dbxc, QStringLiteral("VeriDizini"), QStringLiteral("string"), Folder + QStringLiteral("/data/"));
        if (CommandTimeout > 0)
            SetValue(root, dbxc, QStringLiteral("KomutZamanAsimi"), QStringLiteral("integer"), CommandTimeout);
        if (!Root.isEmpty())
            SetValue(root, dbxc.mid(0, 3), QStringLiteral("KokDizin"), QStringLiteral("string"), Root);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(root).toJson());
    }

    // A value of a key of a hive file ("root", then "keys" by name).
    static void SetValue(QJsonObject& Hive, const QStringList& Key, const QString& Name, const QString& Type,
                         const QJsonValue& Value)
    {
        const std::function<void(QJsonObject&, qsizetype)> set = [&](QJsonObject& key, qsizetype depth) {
            if (depth == Key.size()) {
                QJsonObject values = key.value(QStringLiteral("values")).toObject();
                values.insert(Name, QJsonObject{{QStringLiteral("type"), Type}, {QStringLiteral("data"), Value}});
                key.insert(QStringLiteral("values"), values);
                return;
            }
            QJsonObject keys = key.value(QStringLiteral("keys")).toObject();
            QJsonObject child = keys.value(Key[depth]).toObject();
            set(child, depth + 1);
            keys.insert(Key[depth], child);
            key.insert(QStringLiteral("keys"), keys);
        };
        QJsonObject root = Hive.value(QStringLiteral("root")).toObject();
        set(root, 0);
        Hive.insert(QStringLiteral("root"), root);
    }

    // efatcari SILENT DEMO 1 on the company in Folder; Wrapper, when given,
    // is a command line the program's own is appended to. Another user
    // starts the copy of the programs in Programs (ProgramsForOtherUsers).
    static TProgramRun RunProgram(const QString& Folder, const QStringList& Environment = {},
                                  const QStringList& Wrapper = {},
                                  const std::optional<kvx::test::TOtherUser>& As = std::nullopt,
                                  const QString& Programs = QStringLiteral(KVX_BINARY_DIR "/"),
                                  const QStringList& Arguments = {QStringLiteral("SILENT"), QStringLiteral("DEMO"),
                                                                  QStringLiteral("1")})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KOVARA_REGISTRY_DIR"), Folder + QStringLiteral("/registry"));
        for (const QString& pair : Environment)
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        QStringList command = Wrapper;
        command << Programs + QStringLiteral("efatcari") << Arguments;
        QProcess p;
        p.setProcessEnvironment(env);
        if (As)
            kvx::test::StartAs(p, *As);
        p.start(command.first(), command.mid(1));
        p.waitForFinished(120000);
        return ReadRun(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                       QString::fromUtf8(p.readAllStandardError()));
    }

    // The party table of the company in Folder, read by SQLite itself.
    static QStringList Parties(const QString& Folder)
    {
        return kvx::test::FileRows(Folder + QStringLiteral("/data/KOVARA.sqlite"),
                                   QStringLiteral("SELECT * FROM TBLEFATCARI ORDER BY 1 COLLATE BINARY, 2 COLLATE BINARY"));
    }

    // The hive file of the company in Folder, as it is.
    static QJsonObject ReadHive(const QString& Folder)
    {
        QFile file(Folder + QStringLiteral("/registry/machine.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    static void WriteFile(const QString& Path, const QByteArray& Content)
    {
        QFile file(Path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Content);
    }

    QTemporaryDir Work;
    kvxtest::HttpTestServer Server;
};

// A lock on a database file held by this process for as long as it lives,
// as another program (to the program under test) holds it: a write
// transaction on its write-ahead log.
class TWriteHolder {
public:
    explicit TWriteHolder(const QString& File)
    {
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(File).constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(FDb);
    }
    ~TWriteHolder()
    {
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(FDb);
    }

private:
    sqlite3* FDb = nullptr;
};

// A run's lock file held as a running update holds it.
class TRunLockHolder {
public:
    explicit TRunLockHolder(const QString& File) : FFd(::open(QFile::encodeName(File).constData(), O_RDWR | O_CREAT, 0660))
    {
        EXPECT_EQ(::flock(FFd, LOCK_EX | LOCK_NB), 0);
    }
    ~TRunLockHolder() { ::close(FFd); }

private:
    int FFd;
};

// A run's lock file held by another process under the name Program, as
// another update (or another program) holds it: the system's flock(1),
// copied to that name, keeping the lock to itself until it is killed.
class TNamedLockHolder {
public:
    TNamedLockHolder(const QString& File, const QString& Program)
    {
        if (!QFileInfo::exists(Program)) {
            EXPECT_TRUE(QFile::copy(QStringLiteral("/usr/bin/flock"), Program));
        }
        FProcess.start(Program, {QStringLiteral("-o"), File, QStringLiteral("cat")});
        EXPECT_TRUE(FProcess.waitForStarted());
        while (kvx::FileWriteLockHolder(File, kvx::TFileLockKind::Flock) != FProcess.processId())
            QThread::msleep(10);
    }
    ~TNamedLockHolder()
    {
        FProcess.kill();
        FProcess.waitForFinished();
    }
    qint64 Pid() const { return FProcess.processId(); }

private:
    QProcess FProcess;
};

// A database file kept in SQLite's exclusive locking mode, as another
// program may keep it: no other connection may even read it.
class TExclusiveHolder {
public:
    explicit TExclusiveHolder(const QString& File)
    {
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(File).constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(FDb, "PRAGMA locking_mode=EXCLUSIVE; SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(FDb);
    }
    ~TExclusiveHolder() { sqlite3_close_v2(FDb); }

private:
    sqlite3* FDb = nullptr;
};

// A database file cut to nothing, with no log of it left beside it.
void Truncate(const QString& File)
{
    EXPECT_TRUE(QFile(File).resize(0));
    QFile::remove(File + QStringLiteral("-wal"));
    QFile::remove(File + QStringLiteral("-shm"));
}

// Whether this process may give a program a mount namespace of its own
// with a file system mounted in it (root, or a machine that allows it).
bool MayMount()
{
    int status = -1;
    RunTool(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                        QStringLiteral("mount -t tmpfs -o size=64k tmpfs /mnt")},
            &status);
    return status == 0;
}

TEST_F(UpdateProgram, EachStorageFailureIsNamedWithItsPlace)
{
    struct Case {
        const char* What;
        int CommandTimeout;
        // What goes wrong: it may hold a lock for as long as it lives, and
        // it may give the program an environment and a command to run in.
        std::function<std::shared_ptr<void>(const QString& Data, QStringList& Environment, QStringList& Wrapper)> Break;
        bool NeedsMount;
        QString Sentence;   // %1: the data folder, %2 and %3: the lock's holder's PID and user
    };
    qint64 holderPid = 0;
    const Case cases[] = {
        {"an empty company database", 0,
         [](const QString& Data, QStringList&, QStringList&) {
             Truncate(Data + QStringLiteral("/DEMO.sqlite"));
             return nullptr;
         },
         false,
         QStringLiteral("DEMO veritabanı (%1/DEMO.sqlite) bozuk, bir veritabanı olarak okunamıyor; hiçbir şey "
                        "değiştirilmedi. Sistem yöneticinize bildirin.")},
        {"an empty common database", 0,
         [](const QString& Data, QStringList&, QStringList&) {
             Truncate(Data + QStringLiteral("/KOVARA.sqlite"));
             return nullptr;
         },
         false,
         QStringLiteral("KOVARA veritabanı (%1/KOVARA.sqlite) bozuk, bir veritabanı olarak okunamıyor; hiçbir şey "
                        "değiştirilmedi. Sistem yöneticinize bildirin.")},
        {"a temporary folder that is a file", 0,
         [](const QString& Data, QStringList& Environment, QStringList&) {
             QFile file(Data + QStringLiteral("/not-a-folder"));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             Environment << QStringLiteral("TMPDIR=") + file.fileName();
             return nullptr;
         },
         false,
         QStringLiteral("Geçici dosyalar için %1/not-a-folder klasörü kullanılamıyor; hiçbir şey değiştirilmedi. "
                        "Sistem yöneticinize bildirin.")},
        {"a read-only data folder", 0,
         [](const QString& Data, QStringList&, QStringList& Wrapper) {
             Wrapper << QStringLiteral("unshare") << QStringLiteral("-m") << QStringLiteral("sh") << QStringLiteral("-c")
                     << QStringLiteral("mount --bind '%1' '%1' && mount -o remount,ro,bind '%1' && exec \"$0\" \"$@\"")
                            .arg(Data);
             return nullptr;
         },
         true,
         QStringLiteral("%1 klasörü salt okunur; hiçbir şey değiştirilmedi. Sistem yöneticinize bildirin.")},
        {"a company database another program keeps locked", 1,
         [](const QString& Data, QStringList&, QStringList&) {
             return std::make_shared<TWriteHolder>(Data + QStringLiteral("/DEMO.sqlite"));
         },
         false,
         QStringLiteral("DEMO veritabanı (%1/DEMO.sqlite) başka bir programın kilidinde kaldı ve bekleme süresi doldu "
                        "(test_app, PID %2, kullanıcı %3); hiçbir şey değiştirilmedi. O bittikten sonra yeniden deneyin.")},
        {"a common database another program keeps in exclusive locking mode", 1,
         [](const QString& Data, QStringList&, QStringList&) {
             return std::make_shared<TExclusiveHolder>(Data + QStringLiteral("/KOVARA.sqlite"));
         },
         false,
         QStringLiteral("KOVARA veritabanı (%1/KOVARA.sqlite) başka bir programın kilidinde kaldı ve bekleme süresi doldu "
                        "(test_app, PID %2, kullanıcı %3); hiçbir şey değiştirilmedi. O bittikten sonra yeniden deneyin.")},
        {"a company database another update keeps locked", 1,
         [&](const QString& Data, QStringList&, QStringList&) {
             auto run = std::make_shared<TNamedLockHolder>(Data + QStringLiteral("/KOVARA.TMPEFATCARI.lock"),
                                                           Work.path() + QStringLiteral("/efatcari"));
             holderPid = run->Pid();
             auto write = std::make_shared<TWriteHolder>(Data + QStringLiteral("/DEMO.sqlite"));
             return std::make_shared<std::pair<std::shared_ptr<TNamedLockHolder>, std::shared_ptr<TWriteHolder>>>(run,
                                                                                                                 write);
         },
         false,
         QStringLiteral("Bu veritabanında başka bir cari güncellemesi sürüyor (kilit: %1/KOVARA.TMPEFATCARI.lock "
                        "dosyası; tutan: efatcari, PID %2, kullanıcı %3); o bittikten sonra yeniden deneyin.")},
        {"a company database another program keeps locked beside a held run lock", 1,
         [](const QString& Data, QStringList&, QStringList&) {
             auto run = std::make_shared<TRunLockHolder>(Data + QStringLiteral("/KOVARA.TMPEFATCARI.lock"));
             auto write = std::make_shared<TWriteHolder>(Data + QStringLiteral("/DEMO.sqlite"));
             return std::make_shared<std::pair<std::shared_ptr<TRunLockHolder>, std::shared_ptr<TWriteHolder>>>(run, write);
         },
         false,
         QStringLiteral("DEMO veritabanı (%1/DEMO.sqlite) başka bir programın kilidinde kaldı ve bekleme süresi doldu "
                        "(test_app, PID %2, kullanıcı %3); hiçbir şey değiştirilmedi. O bittikten sonra yeniden deneyin.")},
    };
    const bool mayMount = MayMount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.NeedsMount && !mayMount) {
            std::printf("skipped: %s (no mount namespace here)\n", c.What);
            continue;
        }
        const QString folder = Work.path() + u'/' + QString::fromLatin1(c.What).replace(u' ', u'-');
        MakeCompany(folder, c.CommandTimeout);
        const QString data = folder + QStringLiteral("/data");
        const QStringList before = Parties(folder);
        QStringList environment, wrapper;
        TProgramRun run;
        QStringList emptyFiles;
        holderPid = ::getpid();
        {
            const std::shared_ptr<void> broken = c.Break(data, environment, wrapper);
            for (const QString& name : {QStringLiteral("DEMO.sqlite"), QStringLiteral("KOVARA.sqlite")})
                if (QFileInfo(data + u'/' + name).size() == 0)
                    emptyFiles << name;
            run = RunProgram(folder, environment, wrapper);
        }
        EXPECT_EQ(run.Status, 1) << run.Sentence.toStdString() << '\n' << run.Detail.toStdString();
        EXPECT_EQ(run.Sentence, QString(c.Sentence).arg(data, QString::number(holderPid), kvx::CurrentUserName()))
            << run.Detail.toStdString();
        EXPECT_FALSE(run.Detail.isEmpty());
        // Nothing was written into a database file that is no database.
        for (const QString& name : emptyFiles) {
            EXPECT_EQ(QFileInfo(data + u'/' + name).size(), 0) << name.toStdString();
            EXPECT_FALSE(QFileInfo::exists(data + u'/' + name + QStringLiteral("-wal"))) << name.toStdString();
        }
        if (emptyFiles.isEmpty()) {
            EXPECT_EQ(Parties(folder), before);
        }
    }
}

// A data folder on a small file system, filled up to a little less room
// each time (from none until a run succeeds, the last steps page by page): each
// run fails where the room ends (opening the database, the list's temporary
// file, the load, the merge, its commit, the log's last line, the removal
// of the run's registration) and says that the disk is full and where, with
// the party table exactly as before (status 1) or exactly as the clean run
// leaves it (status 0, or 4 when what failed came after the parties were
// saved); with the room given back, the next run gives that table.
TEST_F(UpdateProgram, ADataFolderOnAFullDiskIsToldAtEachPhase)
{
    if (!MayMount())
        GTEST_SKIP() << "no mount namespace with a file system of its own here";
    const QString folder = Work.path() + QStringLiteral("/company");
    const QString disk = Work.path() + QStringLiteral("/disk");
    const QString out = Work.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(disk));
    ASSERT_TRUE(QDir().mkpath(out));
    MakeCompany(folder);
    const QStringList before = Parties(folder);
    // The clean run, for the table it leaves.
    const QString clean = Work.path() + QStringLiteral("/clean");
    MakeCompany(clean);
    ASSERT_EQ(RunProgram(clean).Status, 0);
    const QStringList model = Parties(clean);
    ASSERT_NE(model, before);

    // The registry points at the small disk; the list's temporary file goes there too.
    QFile hive(folder + QStringLiteral("/registry/machine.json"));
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(hive.readAll()).object();
    hive.close();
    SetValue(root, {QStringLiteral("Software"), QStringLiteral("Kovara"), QStringLiteral("9.0"), QStringLiteral("KvxDBXC")},
             QStringLiteral("VeriDizini"), QStringLiteral("string"), disk + u'/');
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hive.write(QJsonDocument(root).toJson());
    hive.close();

    // Room from none up in 32 KB steps until a run succeeds, then in the
    // last 32 KB before it page by page (4 KB): the phases near the end
    // (the commit, the log's last line, the registration's removal) each
    // need only a few pages.
    const QString script = QStringLiteral(R"sh(
set -u
try() {
  free=$1; o="$OUT/$free"; mkdir -p "$o/after/data" "$o/next/data"
  mount -t tmpfs -o size=4m tmpfs "$DISK" || exit 77
  cp "$DATA"/DEMO.sqlite "$DATA"/KOVARA.sqlite "$DISK"/ && mkdir "$DISK/tmp"
  avail=$(df --output=avail -B1 "$DISK" | tail -1)
  [ "$avail" -gt "$free" ] && fallocate -l $((avail - free)) "$DISK/filler"
  TMPDIR="$DISK/tmp" "$PROGRAM" SILENT DEMO 1 2> "$o/errors" > /dev/null; echo $? > "$o/status"
  cp "$DISK"/*.sqlite* "$o/after/data/" 2>/dev/null
  if [ "$(cat "$o/status")" != 0 ]; then
    rm -f "$DISK/filler"
    TMPDIR="$DISK/tmp" "$PROGRAM" SILENT DEMO 1 2> "$o/next-errors" > /dev/null; echo $? > "$o/next-status"
    cp "$DISK"/*.sqlite* "$o/next/data/" 2>/dev/null
  fi
  umount "$DISK"
  [ "$(cat "$o/status")" = 0 ]
}
for free in $(seq 0 32768 4194304); do try $free && break; done
for fine in $(seq $((free - 28672)) 4096 $((free - 4096))); do [ $fine -gt 0 ] && try $fine; done
exit 0
)sh");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVARA_REGISTRY_DIR"), folder + QStringLiteral("/registry"));
    env.insert(QStringLiteral("OUT"), out);
    env.insert(QStringLiteral("DISK"), disk);
    env.insert(QStringLiteral("DATA"), folder + QStringLiteral("/data"));
    env.insert(QStringLiteral("PROGRAM"), QStringLiteral(KVX_BINARY_DIR "/efatcari"));
    int status = -1;
    const QString output = RunTool(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("bash"),
                                                               QStringLiteral("-c"), script},
                                   &status, env);
    if (status == 77)
        GTEST_SKIP() << "the small file system could not be mounted";
    ASSERT_EQ(status, 0) << output.toStdString();

    const auto read = [](const QString& File) {
        QFile f(File);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    };
    const QString full = QStringLiteral("yer kalmadı (%1 klasörü)").arg(disk);
    const QString saved = QStringLiteral("Cariler güncellendi ve kaydedildi");
    QMap<int, int> statuses;
    QStringList rooms = QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(rooms.begin(), rooms.end(), [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
    for (const QString& room : rooms) {
        SCOPED_TRACE(QStringLiteral("%1 bytes of room").arg(room).toStdString());
        const QString o = out + u'/' + room;
        const TProgramRun run = ReadRun(read(o + QStringLiteral("/status")).toInt(), read(o + QStringLiteral("/errors")));
        ++statuses[run.Status];
        const QStringList after = Parties(o + QStringLiteral("/after"));
        switch (run.Status) {
        case 0:
            EXPECT_EQ(after, model);
            break;
        case 1:
            EXPECT_EQ(after, before) << run.Sentence.toStdString();
            EXPECT_TRUE(run.Sentence.contains(full)) << run.Sentence.toStdString() << '\n' << run.Detail.toStdString();
            // The system's reason in its own words, never an "unknown" one.
            EXPECT_FALSE(run.Detail.contains(QStringLiteral("Bilinmeyen hata")) || run.Detail.contains(QStringLiteral("Unknown error")))
                << run.Detail.toStdString();
            EXPECT_FALSE(run.Sentence.startsWith(saved)) << run.Sentence.toStdString();
            break;
        case 4:
            EXPECT_EQ(after, model) << run.Sentence.toStdString();
            EXPECT_TRUE(run.Sentence.startsWith(saved)) << run.Sentence.toStdString();
            EXPECT_TRUE(run.Sentence.contains(full)) << run.Sentence.toStdString();
            break;
        default:
            ADD_FAILURE() << "status " << run.Status << ": " << run.Sentence.toStdString();
        }
        if (run.Status == 0)
            continue;
        const TProgramRun next =
            ReadRun(read(o + QStringLiteral("/next-status")).toInt(), read(o + QStringLiteral("/next-errors")));
        EXPECT_EQ(next.Status, 0) << next.Sentence.toStdString() << '\n' << next.Detail.toStdString();
        EXPECT_EQ(Parties(o + QStringLiteral("/next")), model);
    }
    EXPECT_GT(statuses.value(1), 0);
    EXPECT_GT(statuses.value(0), 0);
    std::printf("%lld amounts of room: %d failed and changed nothing, %d saved then failed, %d succeeded\n",
                static_cast<long long>(rooms.size()), statuses.value(1), statuses.value(4), statuses.value(0));
}

// The data folder as the package makes it (setgid, the group's), its
// company made by the service's user with the tools under a usual umask:
// a member of the group updates it, the service's user after it and the
// member again, and nothing one left behind stops the other. A user outside
// the group, who may not enter the folder, is told so, not that the
// database is missing.
TEST_F(UpdateProgram, TheServiceUserAndAMemberOfTheGroupUpdateTheSameCompany)
{
    using namespace kvx::test;
    if (!MayChangeUser())
        GTEST_SKIP() << "the users of the data folder's group need root";
    ASSERT_EQ(::chmod(QFile::encodeName(Work.path()).constData(), 0755), 0);   // the tools' and the program's way in
    const QString programs = ProgramsForOtherUsers(Work.path() + QStringLiteral("/programs"));
    ASSERT_FALSE(programs.isEmpty()) << "the build's efatcari, kvx-makedb, kvx-sql or a library they load is missing";
    const QString folder = Work.path() + QStringLiteral("/shared");
    MakeCompany(folder, 0, programs);
    const QString data = folder + QStringLiteral("/data");
    for (const QString& name : QDir(data).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(data + u'/' + name));
    ASSERT_TRUE(MakeSharedFolder(data, kService.Uid, 02770));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVARA_REGISTRY_DIR"), folder + QStringLiteral("/registry"));
    int status = -1;
    QString output = RunTool(programs + QStringLiteral("kvx-makedb"), {data, QStringLiteral("DEMO")}, &status, env, kService);
    ASSERT_EQ(status, 0) << output.toStdString();
    output = RunTool(programs + QStringLiteral("kvx-sql"), {data, QStringLiteral("DEMO")}, &status, env, kService,
                     "INSERT INTO TBLISLETMELER (ISLETME_KODU, ADI) VALUES (1, 'A');\n"
                     "INSERT INTO TBLSUBELER (SUBE_KODU, ISLETME_KODU) VALUES (1, 1);\n"
                     "INSERT INTO KOVARA..PRGOZELPRM (PAKETNO, SIRKET_KODU, GRUPKOD, ANAHTAR, DEGER) "
                     "VALUES (0, 'DEMO', 'FATURA', 'CARIGUNCELLEDEFAULT', 'E');\n");
    ASSERT_EQ(status, 0) << output.toStdString();

    for (const TOtherUser& user : {kMember, kService, kMember}) {
        SCOPED_TRACE(user.Uid);
        const TProgramRun run = RunProgram(folder, {}, {}, user, programs);
        EXPECT_EQ(run.Status, 0) << run.Sentence.toStdString() << '\n' << run.Detail.toStdString();
    }
    EXPECT_EQ(Parties(folder).size(), 55);
    for (const QString& name : QDir(data).entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(data + u'/' + name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0660u);
        EXPECT_EQ(st.st_gid, kDataGroup);
    }

    const TProgramRun outside = RunProgram(folder, {}, {}, kOutsider, programs);
    EXPECT_EQ(outside.Status, 1);
    EXPECT_EQ(outside.Sentence,
              QStringLiteral("%1 klasörü için girme izni yok (sahibi %2, grubu %3, izinleri rwxrws---; çalıştıran kullanıcı "
                             "%4); hiçbir şey değiştirilmedi. Sistem yöneticinize bildirin.")
                  .arg(data, kvx::UserName(kService.Uid), QString::number(kDataGroup), kvx::UserName(kOutsider.Uid)))
        << outside.Detail.toStdString();

    // The same data folder reached through a symbolic link, inside a folder
    // the outsider may not enter: its databases are there, behind that
    // folder, not missing.
    const QString linked = Work.path() + QStringLiteral("/linked");
    MakeCompany(linked, 0, programs);   // the build may lie where the outsider may not enter
    ASSERT_TRUE(QDir(linked + QStringLiteral("/data")).removeRecursively());
    ASSERT_TRUE(QFile::link(data, linked + QStringLiteral("/data")));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const TProgramRun throughLink = RunProgram(linked, {}, {}, kOutsider, programs);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_EQ(throughLink.Status, 1);
    EXPECT_EQ(throughLink.Sentence,
              QStringLiteral("%1 klasörü için girme izni yok (sahibi %2, grubu %3, izinleri rwx------; çalıştıran "
                             "kullanıcı %4); hiçbir şey değiştirilmedi. Sistem yöneticinize bildirin.")
                  .arg(folder, kvx::UserName(::geteuid()), QStringLiteral("root"), kvx::UserName(kOutsider.Uid)))
        << throughLink.Detail.toStdString();
}

// What an administrator may get wrong around the run (the hives, the
// settings' types, the database's name, the common database, the folders of
// the environment): each run fails naming that cause and the file, setting
// or folder it concerns, in Turkish, before anything is changed.
TEST_F(UpdateProgram, EachCauseAnAdministratorMayMakeIsNamedWithWhatItConcerns)
{
    const QStringList dbxc = {QStringLiteral("Software"), QStringLiteral("Kovara"), QStringLiteral("9.0"),
                              QStringLiteral("EFatCari")};
    const QString longName = QStringLiteral("A").repeated(50);
    struct Case {
        const char* What;
        // What goes wrong, in the company's Folder; it may give the program
        // an environment and other arguments.
        std::function<void(const QString& Folder, QStringList& Environment, QStringList& Arguments)> Break;
        int Status;
        QString Sentence;   // %1, where it has one: the company's folder
    };
    const auto setting = [&](const QString& Name, const QString& Type, const QJsonValue& Value,
                             const QString& Key = QStringLiteral("EFatCari")) {
        return [=](const QString& Folder, QStringList&, QStringList&) {
            QJsonObject hive = ReadHive(Folder);
            SetValue(hive, QStringList(dbxc.mid(0, 3)) << Key, Name, Type, Value);
            WriteFile(Folder + QStringLiteral("/registry/machine.json"), QJsonDocument(hive).toJson());
        };
    };
    const auto name = [](const QString& Name) {
        return [=](const QString&, QStringList&, QStringList& Arguments) { Arguments[1] = Name; };
    };
    const QString usage = QStringLiteral("kullanım: efatcari SILENT <veritabanı> <şube>   (şube kodu ondalık bir sayıdır)");
    const Case cases[] = {
        {"a machine hive with a stray comma",
         [](const QString& Folder, QStringList&, QStringList&) {
             WriteFile(Folder + QStringLiteral("/registry/machine.json"),
                       "{\n  \"format\": \"kovara-registry\",\n  \"version\": 1,\n}\n");
         },
         1,
         QStringLiteral("Makine kayıt dosyası %1/registry/machine.json geçerli bir JSON değil (4. satır, 2. sütun); "
                        "hiçbir şey değiştirilmedi. Sistem yöneticinize bildirin.")},
        {"an empty machine hive",
         [](const QString& Folder, QStringList&, QStringList&) {
             WriteFile(Folder + QStringLiteral("/registry/machine.json"), "");
         },
         1, QStringLiteral("Makine kayıt dosyası %1/registry/machine.json boş; hiçbir şey değiştirilmedi. Sistem "
                           "yöneticinize bildirin.")},
        {"a user hive cut short",
         [](const QString& Folder, QStringList&, QStringList&) {
             WriteFile(Folder + QStringLiteral("/registry/user.json"), "{\n  \"format\": ");
         },
         1,
         QStringLiteral("Kullanıcı kayıt dosyası %1/registry/user.json geçerli bir JSON değil (2. satır, 13. sütun); "
                        "hiçbir şey değiştirilmedi. Sistem yöneticinize bildirin.")},
        {"a list address that is a number", setting(QStringLiteral("ListeAdresi"), QStringLiteral("integer"), 80), 1,
         QStringLiteral("Software\\Kovara\\9.0\\EFatCari\\ListeAdresi ayarı bir metin olmalı (makine kayıt dosyası "
                        "%1/registry/machine.json içinde tipi \"string\"); hiçbir şey değiştirilmedi. Sistem yöneticinize "
                        "bildirin.")},
        {"a time-out that is a text", setting(QStringLiteral("ZamanAsimi"), QStringLiteral("string"), QStringLiteral("60")),
         1,
         QStringLiteral("Software\\Kovara\\9.0\\EFatCari\\ZamanAsimi ayarı bir sayı olmalı (makine kayıt dosyası "
                        "%1/registry/machine.json içinde tipi \"integer\"); hiçbir şey değiştirilmedi. Sistem "
                        "yöneticinize bildirin.")},
        {"a command time-out of the connection that is a text",
         setting(QStringLiteral("KomutZamanAsimi"), QStringLiteral("string"), QStringLiteral("30"), QStringLiteral("KvxDBXC")),
         1,
         QStringLiteral("Software\\Kovara\\9.0\\KvxDBXC\\KomutZamanAsimi ayarı bir sayı olmalı (makine kayıt dosyası "
                        "%1/registry/machine.json içinde tipi \"integer\"); hiçbir şey değiştirilmedi. Sistem "
                        "yöneticinize bildirin.")},
        {"a database type that is a number",
         setting(QStringLiteral("VeriTabaniTipi"), QStringLiteral("integer"), 1, QStringLiteral("Murvex")), 1,
         QStringLiteral("Software\\Kovara\\9.0\\Murvex\\VeriTabaniTipi ayarı bir metin olmalı (makine kayıt dosyası "
                        "%1/registry/machine.json içinde tipi \"string\"); hiçbir şey değiştirilmedi. Sistem "
                        "yöneticinize bildirin.")},
        {"a name longer than the session keeps, whose first 50 characters name a database",
         [&](const QString& Folder, QStringList&, QStringList& Arguments) {
             EXPECT_TRUE(QFile::copy(Folder + QStringLiteral("/data/DEMO.sqlite"),
                                     Folder + QStringLiteral("/data/") + longName + QStringLiteral(".sqlite")));
             Arguments[1] = longName + QStringLiteral("B");
         },
         2, QStringLiteral("Veritabanı adı 51 karakter uzunluğunda; en çok 50 karakter olabilir.")},
        {"a name that climbs out of the data folder", name(QStringLiteral("../x")), 2,
         QStringLiteral("Veritabanı adı '../X' bir dosya yolu değil, bir ad olmalı: /, \\, :, .. içeremez ve nokta "
                        "ile başlayamaz.")},
        {"a name with a dot", name(QStringLiteral("a.b")), 2,
         QStringLiteral("Veritabanı adı 'A.B' yalnız harf, rakam, alt çizgi, tire ve boşluk içerebilir; bir harf, rakam "
                        "ya da alt çizgiyle başlar.")},
        {"a name with a folder", name(QStringLiteral("a/b")), 2,
         QStringLiteral("Veritabanı adı 'A/B' bir dosya yolu değil, bir ad olmalı: /, \\, :, .. içeremez ve nokta "
                        "ile başlayamaz.")},
        {"a common database cut short",
         [](const QString& Folder, QStringList&, QStringList&) {
             QFile file(Folder + QStringLiteral("/data/KOVARA.sqlite"));
             EXPECT_TRUE(file.resize(file.size() / 2));
         },
         1,
         QStringLiteral("KOVARA veritabanı (%1/data/KOVARA.sqlite) bozuk, bir veritabanı olarak okunamıyor; hiçbir şey "
                        "değiştirilmedi. Sistem yöneticinize bildirin.")},
        {"a temporary folder that is not there and cannot be made",
         [](const QString&, QStringList& Environment, QStringList&) {
             Environment << QStringLiteral("TMPDIR=/proc/kvx-no-folder");
         },
         1,
         QStringLiteral("Geçici dosyalar klasörü /proc/kvx-no-folder (TMPDIR) yok; hiçbir şey değiştirilmedi. Sistem "
                        "yöneticinize bildirin.")},
        {"a machine hive that names no data folder",
         [&](const QString& Folder, QStringList&, QStringList&) {
             QJsonObject hive = ReadHive(Folder);
             SetValue(hive, QStringList(dbxc.mid(0, 3)) << QStringLiteral("KvxDBXC"), QStringLiteral("VeriDizini"),
                      QStringLiteral("string"), QString());
             WriteFile(Folder + QStringLiteral("/registry/machine.json"), QJsonDocument(hive).toJson());
         },
         1,
         QStringLiteral("DEMO şirket veritabanı açılamadı: bu adla bir şirket veritabanı yok (aranan dosya: "
                        KVX_BINARY_DIR "/Veri/DEMO.sqlite). Veri klasörü ayarlanmadığından varsayılan klasöre bakıldı "
                        "(makine kayıt anahtarı Software\\Kovara\\9.0\\KvxDBXC, değer VeriDizini).")},
        {"the common database named as a company", name(QStringLiteral("KOVARA")), 2,
         QStringLiteral("KOVARA ailenin ortak veritabanıdır, bir şirketin veritabanı değil; güncellenecek şirketin "
                        "veritabanı adını verin.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString folder = Work.path() + u'/' + QString::fromLatin1(c.What).replace(u' ', u'-');
        MakeCompany(folder);
        const QStringList before = Parties(folder);
        const qint64 commonSize = QFileInfo(folder + QStringLiteral("/data/KOVARA.sqlite")).size();
        QStringList environment;
        QStringList arguments = {QStringLiteral("SILENT"), QStringLiteral("DEMO"), QStringLiteral("1")};
        c.Break(folder, environment, arguments);
        const TProgramRun run = RunProgram(folder, environment, {}, std::nullopt, QStringLiteral(KVX_BINARY_DIR "/"), arguments);
        EXPECT_EQ(run.Status, c.Status) << run.Sentence.toStdString() << '\n' << run.Detail.toStdString();
        EXPECT_EQ(run.Sentence, c.Sentence.contains(QStringLiteral("%1")) ? c.Sentence.arg(folder) : c.Sentence)
            << run.Detail.toStdString();
        if (c.Status == 2) {
            EXPECT_EQ(run.Detail, usage);
        }
        EXPECT_FALSE(run.Detail.contains(QStringLiteral("DLLName="))) << run.Detail.toStdString();
        // A common database cut short cannot be read to compare.
        if (QFileInfo(folder + QStringLiteral("/data/KOVARA.sqlite")).size() == commonSize) {
            EXPECT_EQ(Parties(folder), before);
        }
    }
}

// A window start where only the unattended program is installed (its window
// module is not beside it): the user reads which package brings the window.
TEST_F(UpdateProgram, AWindowStartWithoutTheWindowModuleSaysWhichPackageToInstall)
{
    const QString alone = Work.path() + QStringLiteral("/alone");
    ASSERT_TRUE(QDir().mkpath(alone));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KVX_BINARY_DIR "/efatcari"), alone + QStringLiteral("/efatcari")));
    QProcess p;
    p.start(alone + QStringLiteral("/efatcari"), {QStringLiteral("WINDOW"), QStringLiteral("DEMO"), QStringLiteral("1")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 3);
    const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(u'\n');
    EXPECT_EQ(lines.value(0),
              QStringLiteral("efatcari: Güncelleme penceresi açılamıyor: pencere modülü %1/libefatcari.so yüklenemedi. "
                             "Pencere için kovara-efatcari-desktop paketini kurun ya da güncellemeyi gözetimsiz "
                             "çalıştırın (efatcari SILENT <veritabanı> <şube>).")
                  .arg(alone));
}

} // namespace
