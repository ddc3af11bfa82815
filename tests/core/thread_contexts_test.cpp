/*
 * Checks the context each thread carries (session, record tree and host global) and the module and
 * program scopes stacked on top of a session. A stack global enters and leaves a context in pairs,
 * and a worker thread uses the same mechanism to run in the context of the thread that constructed
 * it. The probe thread notes what it sees during and after its work, and the tests read the notes
 * once it has finished. Creating a session also makes it current on the creating thread, which
 * several tests rely on.
 */
#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "platform/rtl_exceptions.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kvx;

namespace {

// A host global that just has to exist: the tests compare its pointer or ask whether one is set,
// and its methods answer E_NOTIMPL.
struct THostGlobal : TInterfacedObject, virtual ISLGlobal {
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, std::shared_ptr<const TTypeInfo>*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const QStringList&, QList<DISPID>*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, std::uint16_t, const QVariantList&, QVariant*) override { return E_NOTIMPL; }
    HRESULT GetMessageText(std::int32_t, std::int32_t, QString*) override { return E_NOTIMPL; }
};

// Makes a recognisable tree pointer out of a number. No tree lies behind it, so it may be carried
// and compared but not dereferenced.
TRecordTree* FakeTree(quintptr n) { return reinterpret_cast<TRecordTree*>(n); }

// What a worker saw on its own thread.
class TProbeThread : public TCoreThread {
public:
    using TCoreThread::TCoreThread;
    std::function<void()> Work;
    // Starts as an impossible pointer, so a nullptr found later proves that the worker really
    // wrote it. AfterSession and AfterScope start with values the tests do not expect for the same
    // reason.
    TBasisClass* DuringSession = reinterpret_cast<TBasisClass*>(1);
    TRecordTree* DuringTree = nullptr;
    bool DuringHost = false;
    TBasisClass* AfterSession = reinterpret_cast<TBasisClass*>(1);
    bool AfterScope = true;

protected:
    // The notes are taken before Work runs, so they are kept even when Work throws.
    void InternalIPSExecute() override
    {
        DuringSession = CurrentBasisClass();
        DuringTree = CurrentRecordTree();
        DuringHost = HasSLGlobal();
        if (Work)
            Work();
    }
    // Looks at the thread after the base class has finished, when the creator's context must be
    // gone again. These lines are reached after failing work too, because the base class keeps the
    // exception instead of letting it pass.
    void run() override
    {
        TCoreThread::run();
        AfterSession = CurrentBasisClass();
        AfterScope = KPSGlobal::HasScope();
    }
};

class ThreadContextTest : public ::testing::Test {
protected:
    // The slots belong to the thread and outlive a test, so what one test sets would otherwise be
    // seen by the next.
    void TearDown() override
    {
        SetCurrentBasisClass(nullptr);
        SetCurrentRecordTree(nullptr);
        SetCurrentSLGlobal(nullptr);
    }
};

TEST_F(ThreadContextTest, EnterAndLeaveNestLastInFirstOut)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    ISLGlobalPtr host(new THostGlobal());
    IStackGlobalPtr sg(new TBasisStackGlobal(MakeDataGlobal(s.get(), FakeTree(0x10), 77, host)));
    // The concrete class is needed to reach the manager's count. The pointer does not own
    // anything; sg keeps the object alive.
    auto* impl = dynamic_cast<TBasisStackGlobal*>(sg.get());

    // Create has made s current, so it is cleared here. Together with tree 0x20 this gives an
    // outer context that differs from the one in sg, and the restore can be told apart.
    SetCurrentBasisClass(nullptr);
    SetCurrentRecordTree(FakeTree(0x20));
    sg->EnterIPSBlock();
    EXPECT_EQ(CurrentBasisClass(), s.get());
    EXPECT_EQ(CurrentRecordTree(), FakeTree(0x10));
    EXPECT_EQ(CurrentSLGlobal(), host);
    sg->EnterIPSBlock();
    EXPECT_EQ(impl->DataGlobalManager()->Count(), 2);
    // Leaving the inner block brings back what was current when it was entered, which is again the
    // context of s.
    sg->LeaveIPSBlock();
    EXPECT_EQ(impl->DataGlobalManager()->Count(), 1);
    EXPECT_EQ(CurrentBasisClass(), s.get());
    sg->LeaveIPSBlock();
    EXPECT_EQ(impl->DataGlobalManager()->Count(), 0);
    EXPECT_EQ(CurrentBasisClass(), nullptr);
    EXPECT_EQ(CurrentRecordTree(), FakeTree(0x20));
    EXPECT_FALSE(HasSLGlobal());

    // A leave without a matching enter raises an error instead of being ignored.
    EXPECT_THROW(sg->LeaveIPSBlock(), EListError);

    // Activation takes the context for good.
    ActivateDataGlobal(MakeDataGlobal(s.get(), nullptr, 0, host));
    EXPECT_EQ(CurrentBasisClass(), s.get());
    EXPECT_TRUE(HasSLGlobal());
}

TEST_F(ThreadContextTest, WorkerRunsInItsCreatorsContextAndRestoresItsOwn)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    s->SetMainFormHandle(4242);
    SetCurrentRecordTree(FakeTree(0x30));
    SetCurrentSLGlobal(ISLGlobalPtr(new THostGlobal()));
    auto scope = KPSGlobal::CreateKPSScope(12, 3);

    // Construction captures the context, so session, tree and host must be set before this line.
    TProbeThread worker;
    // A scope inside the work is the worker's own and gone afterwards.
    worker.Work = [] {
        EXPECT_FALSE(KPSGlobal::HasScope()) << "the creator's scopes are not carried";
        auto inner = KPSGlobal::CreateKPSScope(5, 5);
        EXPECT_EQ(KPSGlobal::CurrentModuleId(), 5);
    };
    // The context is the one at construction, not at start.
    SetCurrentRecordTree(nullptr);
    worker.start();
    // The probe's fields are plain members, so they are read after wait has returned.
    worker.wait();

    EXPECT_EQ(worker.FatalException(), nullptr);
    EXPECT_EQ(worker.DuringSession, s.get());
    EXPECT_EQ(worker.DuringTree, FakeTree(0x30));
    EXPECT_TRUE(worker.DuringHost);
    // The new thread had no session of its own, so restoring its context means going back to
    // nullptr.
    EXPECT_EQ(worker.AfterSession, nullptr);
    EXPECT_FALSE(worker.AfterScope);
}

TEST_F(ThreadContextTest, FailingWorkIsKeptAndTheContextStillRestored)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    TProbeThread worker;
    worker.Work = [] { throw EListError(QStringLiteral("no such row")); };
    worker.start();
    worker.wait();
    // Asserted, because the next lines dereference the kept exception.
    ASSERT_NE(worker.FatalException(), nullptr);
    EXPECT_EQ(worker.FatalException()->Message(), QStringLiteral("no such row"));
    EXPECT_EQ(worker.FatalException()->ClassName(), QStringLiteral("EListError"));
    EXPECT_EQ(worker.DuringSession, s.get());
    EXPECT_EQ(worker.AfterSession, nullptr);
}

TEST_F(ThreadContextTest, WorkerWithoutSession)
{
    ASSERT_EQ(CurrentBasisClass(), nullptr);
    // The default constructor needs a current session and fails at once without one, before a
    // thread is started.
    EXPECT_THROW(TProbeThread probe, Exception);

    // BasisCreate selects the constructor that accepts a missing session; the work then runs with
    // none.
    TProbeThread plain(TCoreThread::BasisCreate);
    plain.start();
    plain.wait();
    EXPECT_EQ(plain.FatalException(), nullptr);
    EXPECT_EQ(plain.DuringSession, nullptr);

    // Without a session a data global is still returned, with no session and module handle 0.
    const IDataGlobalPtr dg = GetCurrentDataGlobal();
    EXPECT_EQ(dg->BasisClass(), nullptr);
    EXPECT_EQ(dg->ModulHandle(), 0u);
}

// Names a provider class that is not registered at first, so constructing a worker for this
// session has to fail.
class TUnknownProviderSession : public TBasisClass {
public:
    explicit TUnknownProviderSession(TCreateKey k) : TBasisClass(k) {}
    QString GetSGProviderClassName() override { return QStringLiteral("TNoSuchProvider"); }
};

// A provider registered by name is the one a session's workers use.
class TCountingProvider : public TBasisSGProvider {
public:
    // Mutable because the counting happens in a const method.
    mutable int Made = 0;
    IStackGlobalPtr GetCurrentStackGlobal() const override
    {
        ++Made;
        return TBasisSGProvider::GetCurrentStackGlobal();
    }
};

TEST_F(ThreadContextTest, ProvidersAreFoundByName)
{
    auto s = TBasisClass::Create<TUnknownProviderSession>(TKovaraProgram::kpSarnit);
    try {
        TProbeThread worker;
        ADD_FAILURE() << "no exception";
    } catch (const EClassNotFound& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Class TNoSuchProvider not found"));
    }
    auto provider = std::make_shared<TCountingProvider>();
    RegisterSGProviderClass(QStringLiteral("TNoSuchProvider"), provider);
    {
        TProbeThread worker;
        // The provider is asked once, during construction; the worker was never started.
        EXPECT_EQ(provider->Made, 1);
    }
    UnRegisterSGProviderClass(QStringLiteral("TNoSuchProvider"));
    EXPECT_THROW(FindSGProviderClass(QStringLiteral("TNoSuchProvider")), EClassNotFound);
    // The name is found in small letters, so the lookup ignores case.
    EXPECT_TRUE(FindSGProviderClass(QStringLiteral("tbasissgprovider")));
}

TEST_F(ThreadContextTest, ScopesOverrideNumbersOnTheirThreadOnly)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    s->SetKovara_Modul(7);
    s->SetKovara_Program(8);
    // With no scope open the answer is -1, even though the session has numbers of its own.
    EXPECT_EQ(KPSGlobal::CurrentModuleId(), -1);
    EXPECT_EQ(KPSGlobal::CurrentProgramId(), -1);

    auto first = KPSGlobal::CreateKPSScope(12, 3);
    EXPECT_EQ(s->Kovara_Modul(), 12);
    EXPECT_EQ(s->Kovara_Program(), 3);
    std::int16_t otherModule = 0;
    // Scopes belong to their thread: the other thread has none and reads the session's own 7. The
    // join comes before the result is read.
    std::thread([&] { otherModule = s->Kovara_Modul(); }).join();
    EXPECT_EQ(otherModule, 7);

    auto second = KPSGlobal::CreateKPSScope(TKPSData{14, 1});
    EXPECT_EQ(s->Kovara_Modul(), 14);
    // Releasing a lower scope takes out that one alone; 14 and 1 stay in force until the top scope
    // goes too.
    first.reset(); // not the top one
    EXPECT_EQ(s->Kovara_Modul(), 14);
    EXPECT_EQ(s->Kovara_Program(), 1);
    second.reset();
    EXPECT_FALSE(KPSGlobal::HasScope());
    EXPECT_EQ(s->Kovara_Modul(), 7);

    {
        auto suppress = KPSGlobal::CreateSuppressKPSScope();
        EXPECT_EQ(s->Kovara_Modul(), -9999);
        EXPECT_EQ(s->Kovara_Program(), -9999);
        // The scope stack is never written by the session.
        s->SetKovara_Modul(20);
        EXPECT_EQ(s->Kovara_Modul(), -9999);
    }
    // The 20 set under the suppressing scope went to the session itself and shows once the scope
    // is gone.
    EXPECT_EQ(s->Kovara_Modul(), 20);
}

TEST_F(ThreadContextTest, RunInStackGlobalBlockLeavesAlsoOnFailure)
{
    auto s = TBasisClass::Create(TKovaraProgram::kpSarnit);
    IStackGlobalPtr sg = GetSessionStackGlobal(s.get());
    // Cleared so that the session seen inside the block can come from sg alone.
    SetCurrentBasisClass(nullptr);
    // The 5 must be gone when the function starts, since the result is nulled first. What the
    // function stores before throwing, here 1, still reaches the caller.
    QVariant out(5);
    EXPECT_THROW(RunInStackGlobalBlock(
                     sg, QVariant(1), out,
                     [&](QObject*, const QVariant& in, QVariant& o) {
                         EXPECT_TRUE(o.isNull());
                         EXPECT_EQ(CurrentBasisClass(), s.get());
                         o = in;
                         throw EListError(QStringLiteral("x"));
                     },
                     nullptr),
                 EListError);
    EXPECT_EQ(CurrentBasisClass(), nullptr);
    EXPECT_EQ(out, QVariant(1));
}

} // namespace
