#include "core/thread_contexts.h"

#include "core/basis_class.h"
#include "core/debug_log.h"
#include "platform/rtl_exceptions.h"

#include <QMutexLocker>

#include <map>

namespace kvx {

// ---- Slots -------------------------------------------------------------------------

namespace {

struct TScopeEntry {
    const TKPSData* Identity;
    TKPSData Data;
};

thread_local TBasisClass* tlsBasisClass = nullptr;
thread_local TRecordTree* tlsRecordTree = nullptr;
thread_local ISLGlobalPtr tlsSLGlobal;
thread_local TG_VClass* tlsGVClass = nullptr;
// Absent while the thread has no scope. Entries are copies, so a scope freed
// on a wrong thread leaves no dangling pointer behind.
thread_local std::unique_ptr<std::vector<TScopeEntry>> tlsScopeStack;

} // namespace

TBasisClass* CurrentBasisClass() { return tlsBasisClass; }
void SetCurrentBasisClass(TBasisClass* session) { tlsBasisClass = session; }
TRecordTree* CurrentRecordTree() { return tlsRecordTree; }
void SetCurrentRecordTree(TRecordTree* tree) { tlsRecordTree = tree; }
TG_VClass* CurrentGVClass() { return tlsGVClass; }
void SetCurrentGVClass(TG_VClass* session) { tlsGVClass = session; }

ISLGlobalPtr CurrentSLGlobal() { return tlsSLGlobal; }
void SetCurrentSLGlobal(const ISLGlobalPtr& global) { tlsSLGlobal = global; }
bool HasSLGlobal() { return bool(tlsSLGlobal); }

// ---- TBasisDataGlobal ----------------------------------------------------------------

TBasisDataGlobal::TBasisDataGlobal(TBasisClass* basisClass, TRecordTree* modulRights, quintptr modulHandle,
                                   ISLGlobalPtr slBridgeGlobal)
    : FBasisClass(basisClass), FModulRights(modulRights), FModulHandle(modulHandle),
      FSLBridgeGlobal(std::move(slBridgeGlobal))
{
}

TBasisDataGlobal::~TBasisDataGlobal() = default;

void* TBasisDataGlobal::GetInterface(const QUuid& iid)
{
    if (iid == IDataGlobal::IID())
        return static_cast<IDataGlobal*>(this);
    return TInterfacedObject::GetInterface(iid);
}

// ---- TDataGlobalManager --------------------------------------------------------------

TDataGlobalManager::TDataGlobalManager() = default;

TDataGlobalManager::~TDataGlobalManager()
{
    QMutexLocker lock(&FCRC);
    WriteDebugLog(QStringLiteral("DataGlobalManager"),
                  QStringLiteral("Aktif kayıt sayısı ") + QString::number(FHolderList.size()));
    FHolderList.clear();
}

void TDataGlobalManager::AddToList(const IDataGlobalPtr& dataGlobal)
{
    QMutexLocker lock(&FCRC);
    FHolderList.push_back(std::make_unique<TDataHolder>(dataGlobal));
}

IDataGlobalPtr TDataGlobalManager::ActiveDataGlobal()
{
    QMutexLocker lock(&FCRC);
    if (FHolderList.empty())
        throw ListIndexError(-1);
    return FHolderList.back()->DataGlb();
}

void TDataGlobalManager::RemoveFromList()
{
    QMutexLocker lock(&FCRC);
    if (!FHolderList.empty())
        FHolderList.pop_back();
}

int TDataGlobalManager::Count()
{
    QMutexLocker lock(&FCRC);
    return int(FHolderList.size());
}

// ---- TBasisStackGlobal -------------------------------------------------------------------

TBasisStackGlobal::TBasisStackGlobal(const IDataGlobalPtr& dataGlobal)
{
    if (dataGlobal) {
        FBasisClass = dataGlobal->BasisClass();
        FHakBelir = dataGlobal->ModulRights();
        dataGlobal->SLBridgeGlobal(FSLBridgeGlobal);
    }
    try {
        FDataGlobalManager = std::make_unique<TDataGlobalManager>();
    } catch (const std::exception& e) {
        // The context still activates; only enter/leave need the manager.
        qWarning("hata 3%s", e.what());
    }
}

TBasisStackGlobal::~TBasisStackGlobal() = default;

void* TBasisStackGlobal::GetInterface(const QUuid& iid)
{
    if (iid == IStackGlobal::IID())
        return static_cast<IStackGlobal*>(this);
    return TInterfacedObject::GetInterface(iid);
}

void TBasisStackGlobal::ApplyDataGlobal(const IDataGlobalPtr& dataGlobal)
{
    ISLGlobalPtr bridge;
    dataGlobal->SLBridgeGlobal(bridge);
    SetCurrentBasisClass(dataGlobal->BasisClass());
    SetCurrentRecordTree(dataGlobal->ModulRights());
    SetCurrentSLGlobal(bridge);
}

void TBasisStackGlobal::SaveCurrentContext()
{
    if (!FDataGlobalManager)
        return;
    FDataGlobalManager->AddToList(MakeDataGlobal(CurrentBasisClass(), CurrentRecordTree(), 0, CurrentSLGlobal()));
}

void TBasisStackGlobal::Activate()
{
    SetCurrentBasisClass(FBasisClass);
    SetCurrentRecordTree(FHakBelir);
    SetCurrentSLGlobal(FSLBridgeGlobal);
}

void TBasisStackGlobal::ActivateIPSBlock() { Activate(); }

void TBasisStackGlobal::RestoreLastContext()
{
    if (!FDataGlobalManager)
        throw ListIndexError(-1);
    ApplyDataGlobal(FDataGlobalManager->ActiveDataGlobal());
    FDataGlobalManager->RemoveFromList();
}

void TBasisStackGlobal::EnterIPSBlock()
{
    SaveCurrentContext();
    Activate();
}

void TBasisStackGlobal::LeaveIPSBlock() { RestoreLastContext(); }

// ---- Provider classes ------------------------------------------------------------------

TBasisSGProvider::~TBasisSGProvider() = default;

IStackGlobalPtr TBasisSGProvider::GetCurrentStackGlobal() const { return CurrentStackGlobal(); }

IStackGlobalPtr TBasisSGProvider::GetStackGlobal(const IDataGlobalPtr& dataGlobal) const
{
    return IStackGlobalPtr(new TBasisStackGlobal(dataGlobal));
}

namespace {

struct TProviderRegistry {
    QMutex Mutex;
    std::map<QString, std::pair<QString, TSGProviderPtr>> ByName; // folded name -> (name, provider)

    TProviderRegistry()
    {
        ByName[QStringLiteral("tbasissgprovider")] = {QStringLiteral("TBasisSGProvider"),
                                                      std::make_shared<const TBasisSGProvider>()};
    }
};

TProviderRegistry& Providers()
{
    static TProviderRegistry* r = new TProviderRegistry();
    return *r;
}

} // namespace

void RegisterSGProviderClass(const QString& className, TSGProviderPtr provider)
{
    TProviderRegistry& r = Providers();
    QMutexLocker lock(&r.Mutex);
    r.ByName[className.toCaseFolded()] = {className, std::move(provider)};
}

void UnRegisterSGProviderClass(const QString& className)
{
    TProviderRegistry& r = Providers();
    QMutexLocker lock(&r.Mutex);
    r.ByName.erase(className.toCaseFolded());
}

TSGProviderPtr FindSGProviderClass(const QString& className)
{
    TProviderRegistry& r = Providers();
    QMutexLocker lock(&r.Mutex);
    const auto it = r.ByName.find(className.toCaseFolded());
    if (it == r.ByName.end() || !it->second.second)
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(className));
    return it->second.second;
}

// ---- Unit operations ---------------------------------------------------------------------

IDataGlobalPtr GetCurrentDataGlobal()
{
    TBasisClass* session = CurrentBasisClass();
    return MakeDataGlobal(session, CurrentRecordTree(), session ? session->MainFormHandle() : 0, CurrentSLGlobal());
}

IDataGlobalPtr MakeDataGlobal(TBasisClass* basisClass, TRecordTree* recordTree, quintptr mainHandle,
                              const ISLGlobalPtr& bridgeGlobal)
{
    return IDataGlobalPtr(new TBasisDataGlobal(basisClass, recordTree, mainHandle, bridgeGlobal));
}

IStackGlobalPtr CurrentStackGlobal() { return IStackGlobalPtr(new TBasisStackGlobal(GetCurrentDataGlobal())); }

IStackGlobalPtr GetSessionStackGlobal(TBasisClass* session)
{
    if (!session)
        throw Exception(QStringLiteral("No session object on this thread"));
    return FindSGProviderClass(session->GetSGProviderClassName())->GetCurrentStackGlobal();
}

void ActivateDataGlobal(const IDataGlobalPtr& dataGlobal)
{
    IStackGlobalPtr sg(new TBasisStackGlobal(dataGlobal));
    sg->ActivateIPSBlock();
}

void RunInStackGlobalBlock(const IStackGlobalPtr& stackGlobal, const QVariant& input, QVariant& output,
                           const TStackGlobalWork& work, QObject* threadObject)
{
    stackGlobal->EnterIPSBlock();
    output = NullVariant();
    try {
        work(threadObject, input, output);
    } catch (...) {
        stackGlobal->LeaveIPSBlock();
        throw;
    }
    stackGlobal->LeaveIPSBlock();
}

QVariant NullVariant() { return QVariant(QMetaType::fromType<std::nullptr_t>()); }

IDispatchPtr VarToDispatch(const QVariant& v)
{
    if (v.canConvert<IDispatchPtr>())
        return v.value<IDispatchPtr>();
    return {};
}

// ---- Scopes -------------------------------------------------------------------------------

KPSGlobal::KPSScope::KPSScope(const TKPSData& data) : FKPSData(std::make_unique<TKPSData>(data))
{
    if (!tlsScopeStack)
        tlsScopeStack = std::make_unique<std::vector<TScopeEntry>>();
    tlsScopeStack->push_back(TScopeEntry{FKPSData.get(), *FKPSData});
}

KPSGlobal::KPSScope::~KPSScope()
{
    if (!tlsScopeStack)
        return;
    auto& stack = *tlsScopeStack;
    for (auto it = stack.begin(); it != stack.end(); ++it) {
        if (it->Identity == FKPSData.get()) {
            stack.erase(it);
            break;
        }
    }
    if (stack.empty())
        tlsScopeStack.reset();
}

std::unique_ptr<KPSGlobal::KPSScope> KPSGlobal::CreateKPSScope(std::int32_t moduleId, std::int32_t programId)
{
    return std::make_unique<KPSScope>(TKPSData{moduleId, programId});
}

std::unique_ptr<KPSGlobal::KPSScope> KPSGlobal::CreateKPSScope(const TKPSData& data)
{
    return std::make_unique<KPSScope>(data);
}

std::unique_ptr<KPSGlobal::KPSScope> KPSGlobal::CreateSuppressKPSScope()
{
    return CreateKPSScope(KPSSuppressId, KPSSuppressId);
}

bool KPSGlobal::HasScope() { return tlsScopeStack && !tlsScopeStack->empty(); }

TKPSData KPSGlobal::CurrentScope()
{
    if (!HasScope())
        return TKPSData{-1, -1};
    return tlsScopeStack->back().Data;
}

// ---- TCoreThread ----------------------------------------------------------------------------

TCoreThread::TCoreThread(QObject* parent) : QThread(parent)
{
    TBasisClass* session = CurrentBasisClass();
    if (!session)
        throw Exception(QStringLiteral("A worker thread needs the session object of the thread that creates it"));
    FStackGlobal = GetSessionStackGlobal(session);
}

TCoreThread::TCoreThread(TBasisCreateTag, QObject* parent) : QThread(parent), FStackGlobal(CurrentStackGlobal()) {}

TCoreThread::~TCoreThread()
{
    if (isRunning()) {
        Terminate();
        wait();
    }
    FStackGlobal.reset();
}

void TCoreThread::Execute()
{
    FFatalException.reset();
    try {
        QVariant discarded;
        RunInStackGlobalBlock(
            FStackGlobal, NullVariant(), discarded, [this](QObject*, const QVariant&, QVariant&) { InternalIPSExecute(); },
            this);
    } catch (const Exception& e) {
        FFatalException.reset(e.Clone());
    } catch (const std::exception& e) {
        FFatalException = std::make_unique<Exception>(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        FFatalException = std::make_unique<Exception>(QStringLiteral("Unknown exception"));
    }
}

} // namespace kvx
