// Two-file transactions drawn from a seed, each cut at every write and sync
// (sampled past a limit) by an input/output error and a kill in its COMMIT
// and by a power cut anywhere in its run (what was written since the last
// sync dropped, kept or torn), against what the transaction does uncut: the
// files, opened again, hold the state before it or the state after it, the
// one the COMMIT answered; either only where the COMMIT had begun and never
// returned (a kill, or a power cut it could not tell). A fixed set of seeds runs with the tests; GeneratedCommitsLong runs
// many more (the target commit-generator-long; KVX_COMMIT_SEEDS seeds from
// KVX_COMMIT_FIRST_SEED) and prints the seed of each failure.
#include "commit_sweep.h"

#include "app/fault_vfs.h"
#include "common/power_loss_vfs.h"
#include "kill_vfs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

using namespace kvx;
using namespace kvxtest;
using kvx::test::TFaultVfs;
using kvx::test::TPowerLossVfs;

namespace {

struct TGenerated {
    QString Sql;       // without BEGIN and COMMIT
    bool BothSchemas = false;   // changes the tables of both files: refused
};

// Statements over kTwoFileSetup's tables: INSERT (keys of their own, an
// identity, a trigger that writes the common file), UPDATE and DELETE of one
// row, many or all, TRUNCATE; a change of one file's tables now and then
// (CREATE, DROP and CREATE alike, SELECT INTO a work table and DROP it,
// SELECT INTO a table kept), rarely of both. 1 to MaxRows rows a statement,
// drawn evenly on a logarithmic scale; both files written, either deciding.
TGenerated Generate(quint32 Seed, int MaxRows)
{
    std::mt19937 rng(Seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto size = [&] {
        return std::max(1, static_cast<int>(std::exp(std::uniform_real_distribution<double>(0, std::log(MaxRows))(rng))));
    };
    TGenerated g;
    QStringList statements;
    const int count = 2 + pick(5);
    int schemaChanges[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        const int file = i < 2 ? i : pick(2);
        const QString p = file == 0 ? QString() : QStringLiteral("KOVARA..");
        const int rows = size(), base = 1000 + 200000 * i, modulus = 2 + pick(4), rest = pick(modulus);
        const QString numbers = QStringLiteral("FROM numbers WHERE n < %1").arg(rows);
        switch (pick(file == 0 ? 11 : 10)) {
        case 0: statements << QStringLiteral("INSERT INTO %1u SELECT n + %2 %3").arg(p).arg(base).arg(numbers); break;
        case 1: statements << QStringLiteral("INSERT INTO %1t SELECT n + %2 %3").arg(p).arg(base).arg(numbers); break;
        case 2: statements << QStringLiteral("UPDATE %1u SET a = a + 1 WHERE a % %2 = %3").arg(p).arg(modulus).arg(rest); break;
        case 3: statements << QStringLiteral("UPDATE %1t SET a = -a").arg(p); break;
        case 4: statements << QStringLiteral("DELETE FROM %1t WHERE a = (SELECT MIN(a) FROM %1t)").arg(p); break;
        case 5: statements << QStringLiteral("DELETE FROM %1u WHERE a % %2 = %3").arg(p).arg(modulus).arg(rest); break;
        case 6: statements << QStringLiteral("DELETE FROM %1u").arg(p); break;
        case 7: statements << QStringLiteral("TRUNCATE TABLE %1t").arg(p); break;
        case 8: statements << QStringLiteral("INSERT INTO %1ik (v) SELECT n %2").arg(p, numbers); break;
        case 9: statements << QStringLiteral("UPDATE %1ik SET v = v + 1").arg(p); break;
        default: statements << QStringLiteral("INSERT INTO ct SELECT n %1").arg(numbers); break;
        }
        // A change of this file's tables: often for the first file that
        // draws one, rarely for the second.
        if (pick(schemaChanges[1 - file] > 0 ? 12 : 4) == 0) {
            ++schemaChanges[file];
            switch (pick(4)) {
            case 0: statements << QStringLiteral("CREATE TABLE %1x%2 (a int NULL)").arg(p).arg(i); break;
            case 1: statements << QStringLiteral("DROP TABLE %1u; CREATE TABLE %1u (a int NULL)").arg(p); break;
            case 2: statements << QStringLiteral("SELECT a INTO %1w%2 FROM %1t; DROP TABLE %1w%2").arg(p).arg(i); break;
            default: statements << QStringLiteral("SELECT a INTO %1k%2 FROM %1u").arg(p).arg(i); break;
            }
        }
    }
    g.Sql = statements.join(QStringLiteral("; "));
    g.BothSchemas = schemaChanges[0] > 0 && schemaChanges[1] > 0;
    return g;
}

// The cut points 1..Points, all of them up to Limit, else Limit of them
// spread evenly with the last one.
std::vector<std::int64_t> Sampled(std::int64_t Points, int Limit)
{
    std::vector<std::int64_t> at;
    for (int i = 1; i <= std::min<std::int64_t>(Points, Limit); ++i)
        at.push_back(Points <= Limit ? i : 1 + (Points - 1) * (i - 1) / (Limit - 1));
    return at;
}

// Runs the transaction of Seed uncut and cut; what went wrong, empty when
// all held.
QString CheckSeed(const TTemplateFolder& Folder, quint32 Seed, int MaxRows, int CutLimit)
{
    const TGenerated g = Generate(Seed, MaxRows);
    QStringList wrong;
    const auto connection = [&] {
        auto c = std::make_unique<TDBConnection>(EmbeddedConnectionString(Folder.Path(), QStringLiteral("TESTCO")));
        c->Open();
        c->Execute(QStringLiteral("BEGIN TRAN; ") + g.Sql);
        return c;
    };
    // Opened again: the state, and no record left.
    const auto settled = [&] {
        {
            TDBConnection c(EmbeddedConnectionString(Folder.Path(), QStringLiteral("TESTCO")));
            c.Open();
        }
        if (!QDir(Folder.Path()).entryList({QStringLiteral("*.sqlite-commit-*")}, QDir::Files).isEmpty())
            wrong << QStringLiteral("a commit record was left");
        return FolderContents(Folder.Path());
    };
    Folder.Restore();
    const QString before = FolderContents(Folder.Path());
    std::int64_t points = 0, writes = 0;
    {
        TFaultVfs faults;
        {
            TKillAt kills(true);
            auto c = connection();
            faults.Arm(TFaultVfs::opWrite | TFaultVfs::opSync, 0, SQLITE_IOERR);
            kills.Arm(0);
            try {
                c->Execute(QStringLiteral("COMMIT"));
                if (g.BothSchemas)
                    wrong << QStringLiteral("a transaction that changed the tables of both files committed");
            } catch (const EDBClientError& e) {
                if (!g.BothSchemas || e.Errors().value(0).NativeError != 40517)
                    wrong << QStringLiteral("uncut COMMIT failed: ") + e.Message();
                c->Execute(QStringLiteral("ROLLBACK"));
            }
            points = faults.Counted();
            writes = kills.Counted();
        }
    }
    const QString after = settled();
    if (g.BothSchemas) {
        if (after != before)
            wrong << QStringLiteral("the refused transaction changed the files");
        return wrong.join(QStringLiteral("; "));
    }
    if (after == before)
        wrong << QStringLiteral("the transaction changed nothing");
    for (const std::int64_t n : Sampled(points, CutLimit)) {
        Folder.Restore();
        TAnswer answer = TAnswer::Committed;
        {
            TFaultVfs faults;
            auto c = connection();
            faults.Arm(TFaultVfs::opWrite | TFaultVfs::opSync, n, SQLITE_IOERR);
            try {
                c->Execute(QStringLiteral("COMMIT"));
            } catch (const EDBClientError&) {
                answer = FailedCommitAnswer(*c);
            }
            faults.Disarm();
        }
        const QString now = settled();
        if (answer == TAnswer::Unknown)
            wrong << QStringLiteral("an error at write or sync %1 of %2 left the COMMIT unable to tell").arg(n).arg(points);
        else if (now != (answer == TAnswer::Committed ? after : before))
            wrong << QStringLiteral("an error at write or sync %1 of %2: the files are not as the COMMIT answered").arg(n).arg(points);
    }
    for (const std::int64_t n : Sampled(writes, CutLimit)) {
        Folder.Restore();
        const pid_t child = ::fork();
        if (child == 0) {
            int code = 1;
            try {
                TKillAt kills(true);
                auto c = connection();
                kills.Arm(n);
                c->Execute(QStringLiteral("COMMIT"));
                code = 0;
            } catch (...) {
            }
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const bool returned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const QString now = settled();
        // Killed inside its COMMIT, the transaction may be there or not:
        // whole, never half.
        if (returned ? now != after : now != after && now != before)
            wrong << QStringLiteral("a kill at write or sync %1 of %2 left a state that never existed").arg(n).arg(writes);
    }
    std::int64_t cuts = 0;
    {
        Folder.Restore();
        TPowerLossVfs vfs(Folder.Path());
        vfs.Arm(0, TPowerLossVfs::TCut::Drop, 0);
        connection()->Execute(QStringLiteral("COMMIT"));
        cuts = vfs.Counted();
    }
    static const TPowerLossVfs::TCut kCuts[] = {TPowerLossVfs::TCut::Drop, TPowerLossVfs::TCut::Mixed, TPowerLossVfs::TCut::Keep};
    for (const std::int64_t n : Sampled(cuts, CutLimit)) {
        Folder.Restore();
        TAnswer answer = TAnswer::NotRun;
        {
            TPowerLossVfs vfs(Folder.Path());
            vfs.Arm(n, kCuts[n % 3], static_cast<unsigned>(n + Seed));
            try {
                auto c = connection();
                try {
                    c->Execute(QStringLiteral("COMMIT"));
                    answer = TAnswer::Committed;
                } catch (const EDBClientError&) {
                    answer = FailedCommitAnswer(*c);
                }
            } catch (const EDBClientError&) {
                // Cut before its COMMIT began.
            }
            vfs.ApplyCut();
        }
        const QString now = settled();
        const bool ok = answer == TAnswer::Committed ? now == after
                      : answer == TAnswer::Unknown   ? now == after || now == before
                                                     : now == before;
        if (!ok)
            wrong << QStringLiteral("a power cut at write or sync %1 of %2: the files are not as the COMMIT answered").arg(n).arg(cuts);
    }
    return wrong.join(QStringLiteral("; "));
}

const TTemplateFolder& GeneratorFolder()
{
    static const TTemplateFolder folder(kTwoFileSetup);
    return folder;
}

} // namespace

TEST(GeneratedCommits, FixedSeedsCommitWholeOrNotAtAllAtEveryCut)
{
    for (quint32 seed = 1; seed <= 6; ++seed) {
        const QString wrong = CheckSeed(GeneratorFolder(), seed, 400, 8);
        EXPECT_TRUE(wrong.isEmpty()) << "seed " << seed << ": " << Generate(seed, 400).Sql.toStdString() << "\n" << wrong.toStdString();
    }
}

TEST(GeneratedCommitsLong, DISABLED_ManySeeds)
{
    const quint32 first = static_cast<quint32>(qEnvironmentVariableIntValue("KVX_COMMIT_FIRST_SEED"));
    const int seeds = qEnvironmentVariableIsSet("KVX_COMMIT_SEEDS") ? qEnvironmentVariableIntValue("KVX_COMMIT_SEEDS") : 200;
    for (quint32 seed = first; seed < first + static_cast<quint32>(seeds); ++seed) {
        const QString wrong = CheckSeed(GeneratorFolder(), seed, 100000, 300);
        if (!wrong.isEmpty())
            std::printf("FAILED seed %u: %s\n", seed, qPrintable(wrong));
        EXPECT_TRUE(wrong.isEmpty()) << "seed " << seed << ": " << Generate(seed, 100000).Sql.toStdString() << "\n" << wrong.toStdString();
    }
}
