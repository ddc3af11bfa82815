#include "services/scheduler_task_defaults.h"

#include "core/basis_class.h"
#include "core/lookup_dll_calls.h"
#include "core/support_dll_test_env.h"
#include "core/thread_contexts.h"
#include "platform/headless_mode.h"

#include <kovara/kvx_lookup_dll.h>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::test;

namespace {

// Picks through the stand-in of the lookup library, which records each call
// and answers the text set with KvxTestSetAnswer.
class SchedulerLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = TBasisClass::Create(TKovaraProgram::kpSarnit);
        session->SetRootProgDir(inst.Root());
        inst.Put(StandInFile("../support_dlls_lookup/VujoDB.DLL"), inst.Ortak(), QStringLiteral("vujodb.dll"));
    }
    void TearDown() override
    {
        session.reset();
        UnloadAllSupportDlls();
    }
    QStringList Calls() { return RecordedCalls(GenelDLLHandle(gdLookupDLL)).filter(QStringLiteral("RCall")); }
    void Answer(const char16_t* Text)
    {
        using SetFn = void (*)(kvx_text);
        reinterpret_cast<SetFn>(ResolveInModule(GenelDLLHandle(gdLookupDLL), "KvxTestSetAnswer"))(Text);
    }

    TInstallation inst;
    std::unique_ptr<TBasisClass> session;
};

} // namespace

TEST_F(SchedulerLookup, AnExtraConditionIsAddedToTheRestrictionAndKept)
{
    TLookUpParam project;
    project.TableName = QStringLiteral("PROJE");
    project.AddLookUpColumn(QStringLiteral("PROJE_KODU"), QStringLiteral("Kod"), QString());
    project.AddLookUpColumn(QStringLiteral("PROJE_ACIKLAMA"), QStringLiteral("Açıklama"), QStringLiteral("ACK"));
    project.Restriction = QStringLiteral("TUR = 'M'");

    EXPECT_EQ(project.InvokeAsRehber(QString()), QString()) << "nothing chosen";
    Answer(u"P-01");
    EXPECT_EQ(project.InvokeAsRehber(QStringLiteral("SUBE = 1")), QStringLiteral("P-01"));
    EXPECT_EQ(project.InvokeAsRehber(QStringLiteral("SUBE = 1")), QStringLiteral("P-01"));
    EXPECT_EQ(project.Restriction, QStringLiteral("TUR = 'M' AND SUBE = 1 AND SUBE = 1"));

    const QStringList calls = Calls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls[0].contains(u" table=PROJE return= columns=5 [PROJE_KODU:Kod:1 ACK:Açıklama:1] "));
    EXPECT_TRUE(calls[0].contains(u" restriction=TUR = 'M' options="));
    EXPECT_TRUE(calls[1].contains(u" restriction=TUR = 'M' AND SUBE = 1 options="));
    EXPECT_TRUE(calls[2].contains(u" restriction=TUR = 'M' AND SUBE = 1 AND SUBE = 1 options="));

    TLookUpParam plain;
    plain.TableName = QStringLiteral("STSABIT");
    plain.InvokeAsRehber(QStringLiteral("X = 1"));
    EXPECT_EQ(plain.Restriction, QStringLiteral("X = 1")) << "no leading AND";
}

TEST_F(SchedulerLookup, OnlyTheFirstFiveColumnsAreShown)
{
    TLookUpParam wide;
    wide.TableName = QStringLiteral("T");
    for (int k = 1; k <= 6; ++k)
        wide.AddLookUpColumn(QStringLiteral("F%1").arg(k), QStringLiteral("C%1").arg(k), QString());
    wide.InvokeAsRehber(QString());
    const QStringList calls = Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].startsWith(u"RCall "));
    EXPECT_TRUE(calls[0].contains(u" columns=5 [F1:C1:1 F2:C2:1 F3:C3:1 F4:C4:1 F5:C5:1] "));
}
