#include "automation/query/kvx_com_query.h"

#include "automation/query/kvx_com_query_calls.h"
#include "automation/query/kvx_fields.h"
#include "automation/query/query_lines.h"
#include "automation/query/workplace_workflow.h"
#include "automation/variant_errors.h"
#include "controls/grid_common_query.h"
#include "core/basis_class.h"
#include "core/sql_dialect.h"
#include "database/company_switch.h"
#include "database/transaction_helpers.h"
#include "database/xquery.h"
#include "platform/dbclient.h"
#include "platform/text_trim.h"

#include <array>

namespace kvx {

namespace {

// A key search takes at most this many values (the query keeps no more).
constexpr int kMaxFindKeyValues = 21;
const QString kNullKeyValue = QStringLiteral("#Null#");
const QString kPolicyHeader = QStringLiteral("VELQORWFPLC_");

[[noreturn]] void RefuseAddresses()
{
    throw EOSError(QStringLiteral("Record buffers are not passed by address on this platform; "
                                  "read and write values through Fields or FieldByName"),
                   E_NOTIMPL);
}

// A CDATA section cannot hold "]]>": it is split across two sections.
QString InfoElement(const QString& Name, const QString& Value)
{
    QString v = TrimBlanks(Value);
    if (v.isEmpty())
        v = QStringLiteral(" ");
    v.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
    return u'<' + Name + QStringLiteral("><![CDATA[") + v + QStringLiteral("]]></") + Name + u'>';
}

QChar UpperAZ(QChar c) { return c.unicode() >= 'a' && c.unicode() <= 'z' ? QChar(c.unicode() - 32) : c; }

} // namespace

// ---- Life cycle -------------------------------------------------------------------------

TKvxComQuery::TKvxComQuery(TXQuery* Query, bool FreeQuery, IStackGlobalPtr StackGlobal)
    : TCreatorContext(StackGlobal), FStackGlobal(std::move(StackGlobal))
{
    Bind(Query, FreeQuery);
    LeaveCreatorContext();
}

TKvxComQuery::TKvxComQuery(QObject* AOwner, IStackGlobalPtr StackGlobal)
    : TCreatorContext(StackGlobal), FStackGlobal(std::move(StackGlobal))
{
    auto* query = new TXQuery(AOwner, true);
    query->SetAfterOpenOpr(TAfterOpenOpr::aoFirst);
    Bind(query, true);
    LeaveCreatorContext();
}

void TKvxComQuery::Bind(TXQuery* Query, bool FreeQuery)
{
    if (!Query)
        throw Exception(QStringLiteral("The automation query object needs a query"));
    FXQuery = Query;
    FMustFree = FreeQuery;
    FSQL = IPtr<IKvxStrings>(new TKvxQueryLines(Query, TQueryLinesKind::qlSQL));
    FMasterFields = IPtr<IKvxStrings>(new TKvxQueryLines(Query, TQueryLinesKind::qlMasterFields));
    Query->OnDoCustomLogQueryInfo = THookTag::QueryInfo{this};
    TBasisClass* session = CurrentBasisClass();
    Query->SetDirectLog(session && session->Log_Tutulacak() == QLatin1Char('E'));
}

TKvxComQuery::~TKvxComQuery()
{
    // A destructor never raises: every step below is one that cannot, and a
    // context that cannot be entered leaves them to run in the thread's own.
    std::optional<TContextBlock> block;
    try {
        block.emplace(FStackGlobal);
    } catch (const std::exception&) {
    }
    RollbackWorkplaceTransaction();
    DetachHooks();
    if (FMustFree)
        delete FXQuery.data();
}

void TKvxComQuery::DetachHooks() noexcept
{
    TXQuery* q = FXQuery;
    if (!q)
        return;
    if (const auto* h = q->OnDoCustomLogQueryInfo.target<THookTag::QueryInfo>(); h && h->Owner == this)
        q->OnDoCustomLogQueryInfo = nullptr;
    if (const auto* h = q->OnRetrieveData.target<THookTag::RetrieveData>(); h && h->Owner == this)
        q->OnRetrieveData = nullptr;
    UnhookPostSignal();
}

void* TKvxComQuery::GetInterface(const QUuid& iid)
{
    if (iid == IKvxDalvenor::IID())
        return static_cast<IKvxDalvenor*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

TXQuery* TKvxComQuery::XQuery() const { return FXQuery; }

TXQuery& TKvxComQuery::Query() const
{
    if (!FXQuery)
        throw Exception(QStringLiteral("The query of this automation object no longer exists"));
    return *FXQuery;
}

bool TKvxComQuery::OpenForTest() { return Query().OpenForTestConnection(); }

// ---- Hooks -----------------------------------------------------------------------------------

void TKvxComQuery::BuildCustomQueryInfo(QString& Info) const
{
    if (FCustomMdlNo < 5000)
        return;
    TBasisClass* s = CurrentBasisClass();
    const QChar oldLog = s ? UpperAZ(s->OldLogRec()) : QChar();
    Info = QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-9\"?><KvxQInfo>")
           + InfoElement(QStringLiteral("MNo"), QString::number(FCustomMdlNo))
           + InfoElement(QStringLiteral("PNo"), QString::number(FCustomPrgNo))
           + InfoElement(QStringLiteral("KKul"), s ? QString::number(s->Kovara_User()) : QString())
           + InfoElement(QStringLiteral("LName"), s ? s->LoginName() : QString())
           + InfoElement(QStringLiteral("PCName"), s ? s->ClientName() : QString())
           + InfoElement(QStringLiteral("Log"),
                         s && s->Log_Tutulacak() == QLatin1Char('E') ? QStringLiteral("E") : QStringLiteral("H"))
           + InfoElement(QStringLiteral("OldLogRec"), oldLog.isNull() ? QString() : QString(oldLog))
           + InfoElement(QStringLiteral("ExPrgName"), QStringLiteral("VELQOR"))
           + InfoElement(QStringLiteral("FrmCap"), FCustomCaption) + QStringLiteral("</KvxQInfo>\r\n");
}

void TKvxComQuery::NotifyRetrieveData(TFetchOperation FetchOperation, bool FindKeyState)
{
    if (!FXQEvents)
        return;
    const std::int32_t fetch = static_cast<std::int32_t>(FetchOperation) & 0x7F;
    HRESULT hr;
    if (const auto sink = FXQEvents.As<IKvxDalvenorEvents>())
        hr = sink->OnRetrieveData(fetch, ToWordBool(FindKeyState));
    else
        hr = FXQEvents->Invoke(1, DISPATCH_METHOD, {fetch, ToWordBool(FindKeyState)}, nullptr);
    OleCheck(hr);
}

// ---- Workplace transaction ---------------------------------------------------------------

bool TKvxComQuery::WorkplaceTransactionOpen() const
{
    // The connection is the query's pooled one: touched only while the query
    // still holds it, so that a connection the pool has closed is never used.
    return FWorkplaceConnection && FXQuery && FXQuery->DataBase() == FWorkplaceConnection;
}

void TKvxComQuery::CommitWorkplaceTransaction()
{
    TDBConnection* connection = std::exchange(FWorkplaceConnection, nullptr);
    UnhookPostSignal();
    FXQuery->SetKvxTransac(false);
    LoggedCommitTrans(connection);
}

void TKvxComQuery::RollbackWorkplaceTransaction() noexcept
{
    const bool open = WorkplaceTransactionOpen();
    TDBConnection* connection = std::exchange(FWorkplaceConnection, nullptr);
    UnhookPostSignal();
    if (!open)
        return;
    FXQuery->SetKvxTransac(false);
    // Errors of the rollback itself are dropped by the helper.
    LoggedRollbackTrans(connection);
}

void TKvxComQuery::HookPostSignal()
{
    FWorkplacePosted = false;
    TXQuery& q = Query();
    q.AfterPost = THookTag::PostSignal{this, std::move(q.AfterPost)};
}

void TKvxComQuery::UnhookPostSignal() noexcept
{
    TXQuery* q = FXQuery;
    if (!q)
        return;
    if (auto* h = q->AfterPost.target<THookTag::PostSignal>(); h && h->Owner == this) {
        TXKvxSet::TDataSetNotify previous = std::move(h->Previous);
        q->AfterPost = std::move(previous);
    }
}

// ---- Navigation and rows --------------------------------------------------------------------

HRESULT TKvxComQuery::First() { return Ctx([](TXQuery& q) { q.First(); }); }
HRESULT TKvxComQuery::Next() { return Ctx([](TXQuery& q) { q.Next(); }); }
HRESULT TKvxComQuery::Last() { return Ctx([](TXQuery& q) { q.Last(); }); }
HRESULT TKvxComQuery::Prior() { return Ctx([](TXQuery& q) { q.Prior(); }); }
HRESULT TKvxComQuery::Open() { return Ctx([](TXQuery& q) { q.RecSQL(q.SQLText()); }); }
HRESULT TKvxComQuery::Close() { return Ctx([](TXQuery& q) { q.Close(); }); }

HRESULT TKvxComQuery::Get_Found(WordBool* Value)
{
    return Ctx([&](TXQuery& q) { *Value = ToWordBool(q.Found()); });
}

HRESULT TKvxComQuery::Get_EOF(WordBool* Value)
{
    return Ctx([&](TXQuery& q) { *Value = ToWordBool(q.Eof()); });
}

HRESULT TKvxComQuery::Get_BOF(WordBool* Value)
{
    return Ctx([&](TXQuery& q) { *Value = ToWordBool(q.Bof()); });
}

HRESULT TKvxComQuery::Get_Fields(std::int32_t Index, IDispatchPtr* Value)
{
    return Ctx([&](TXQuery& q) { *Value = IDispatchPtr(new TKvxField(q.Field(Index))); });
}

HRESULT TKvxComQuery::Get_FieldCount(std::int32_t* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.FieldCount(); });
}

HRESULT TKvxComQuery::Get_IsEmpty(WordBool* Value)
{
    // No current record: closed, or open without a row ever read into the
    // record (a row that was read stays the current record when a move runs
    // past an end; an insert in progress is a record too).
    return Dir([&](TXQuery& q) {
        bool record = q.RecStatus() == TDataSetState::dsInsert;
        for (int i = 0; !record && i < q.FieldsCount(); ++i) {
            const TXField* f = q.Field(i);
            record = !f->IsBlob() && f->Value().isValid();
        }
        *Value = ToWordBool(!q.Active() || !record);
    });
}

HRESULT TKvxComQuery::MoveBy(std::int32_t Distance, std::int32_t* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.MoveBy(Distance); });
}

HRESULT TKvxComQuery::RecSQL(const QString& SQL, WordBool* Value)
{
    return Ctx([&](TXQuery& q) { *Value = ToWordBool(q.RecSQL(SQL)); });
}

HRESULT TKvxComQuery::Execute(const QString& SQL)
{
    return Ctx([&](TXQuery& q) { q.Execute(SQL); });
}

HRESULT TKvxComQuery::Cancel()
{
    return Ctx([&](TXQuery& q) {
        // A document given up takes its approval step with it.
        RollbackWorkplaceTransaction();
        q.Cancel();
    });
}

HRESULT TKvxComQuery::Insert() { return Ctx([](TXQuery& q) { q.Insert(); }); }
HRESULT TKvxComQuery::Delete() { return Ctx([](TXQuery& q) { q.Delete(); }); }

HRESULT TKvxComQuery::Post()
{
    return Ctx([&](TXQuery& q) {
        try {
            q.Post();
        } catch (...) {
            // The document was not saved: neither is its approval step.
            RollbackWorkplaceTransaction();
            throw;
        }
    });
}

HRESULT TKvxComQuery::Edit()
{
    return Ctx([](TXQuery& q) {
        if (TrimBlanks(q.TableName()).isEmpty() || q.MasterFields().isEmpty() || !q.Active() || q.FieldsCount() == 0)
            return;
        TXField* f = q.Field(0);
        f->SetAsString(f->AsString());
    });
}

HRESULT TKvxComQuery::IsCursonOpen(WordBool* Value)
{
    return Ctx([&](TXQuery& q) { *Value = ToWordBool(q.Active() && q.InternalDataset() != nullptr); });
}

HRESULT TKvxComQuery::GetRecord(std::intptr_t, std::int16_t, WordBool, std::int16_t*)
{
    return Ctx([](TXQuery&) { RefuseAddresses(); });
}

HRESULT TKvxComQuery::GetRecordSize(std::int16_t* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.RecordSize(); });
}

HRESULT TKvxComQuery::GetFieldData(std::intptr_t, std::intptr_t, WordBool*)
{
    return Ctx([](TXQuery&) { RefuseAddresses(); });
}

HRESULT TKvxComQuery::FreeRecordBuffer(std::intptr_t&)
{
    return SafeCall([] { RefuseAddresses(); });
}

HRESULT TKvxComQuery::SetFieldData(std::intptr_t, std::intptr_t)
{
    return Ctx([](TXQuery&) { RefuseAddresses(); });
}

HRESULT TKvxComQuery::FieldByName(const QString& Name, IDispatchPtr* Value)
{
    return Ctx([&](TXQuery& q) { *Value = IDispatchPtr(new TKvxField(q.FieldByName(Name))); });
}

HRESULT TKvxComQuery::Get_Params(std::int32_t Index, QString* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.Params(Index); });
}

HRESULT TKvxComQuery::Set_Params(std::int32_t Index, const QString& Value)
{
    return Ctx([&](TXQuery& q) { q.SetParams(Index, Value); });
}

HRESULT TKvxComQuery::Get_Active(WordBool* Value)
{
    return Ctx([&](TXQuery& q) { *Value = ToWordBool(q.Active()); });
}

HRESULT TKvxComQuery::Set_Active(const WordBool& Value)
{
    return Ctx([&](TXQuery& q) { q.SetActive(Value != 0); });
}

HRESULT TKvxComQuery::Get_RecStatus(std::int32_t* Value)
{
    return Ctx([&](TXQuery& q) { *Value = static_cast<std::int32_t>(q.RecStatus()); });
}

HRESULT TKvxComQuery::Get_State(std::int32_t* Value)
{
    return Ctx([&](TXQuery& q) { *Value = static_cast<std::int32_t>(q.State()); });
}

HRESULT TKvxComQuery::NextEOFCheck(WordBool CheckEOF)
{
    return Ctx([&](TXQuery& q) { q.Next(CheckEOF != 0); });
}

HRESULT TKvxComQuery::PriorBOFCheck(WordBool CheckBOF)
{
    return Ctx([&](TXQuery& q) { q.Prior(CheckBOF != 0); });
}

HRESULT TKvxComQuery::FindKey(const IDispatchPtr& List, WordBool* Value)
{
    return Ctx([&](TXQuery& q) {
        const auto list = List.As<IKvxStrings>();
        if (!list)
            throw Exception(QStringLiteral("FindKey needs a string list of key values"));
        std::int32_t count = 0;
        OleCheck(list->Get_Count(&count));
        if (count > kMaxFindKeyValues)
            throw Exception(QStringLiteral("FindKey takes at most %1 key values; the list holds %2")
                                .arg(kMaxFindKeyValues)
                                .arg(count));
        // A value whose object is not 1 is missing: the search takes it as a null key.
        QStringList values;
        for (std::int32_t i = 0; i < count; ++i) {
            QVariant object;
            OleCheck(list->Get_Objects(i, &object));
            QString text = kNullKeyValue;
            if (object.toInt() == 1)
                OleCheck(list->Get_Strings(i, &text));
            values << text;
        }
        q.FindKey(values);
        *Value = ToWordBool(q.Found());
    });
}

HRESULT TKvxComQuery::Get_FindValues(std::int32_t Index, QString* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.FindValues(Index); });
}

HRESULT TKvxComQuery::Get_WhereValues(std::int32_t, QString*)
{
    return Ctx([](TXQuery&) {
        throw EOSError(QStringLiteral("WhereValues is not available: the query keeps no values of its where clause"),
                       E_NOTIMPL);
    });
}

HRESULT TKvxComQuery::GetFilter(QString* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.GetFilter(); });
}

// ---- Lists and texts ----------------------------------------------------------------------

HRESULT TKvxComQuery::Get_SQL(IDispatchPtr* Value)
{
    return Dir([&](TXQuery&) { *Value = FSQL.As<IDispatch>(); });
}

HRESULT TKvxComQuery::Set_SQL(const IDispatchPtr& Value)
{
    return Ctx([&](TXQuery& q) {
        const auto list = Value.As<IKvxStrings>();
        if (!list)
            throw Exception(QStringLiteral("SQL takes a string list"));
        QString text;
        OleCheck(list->Get_Text(&text));
        q.SetSQLText(text);
    });
}

HRESULT TKvxComQuery::Get_MasterFields(IDispatchPtr* Value)
{
    return Ctx([&](TXQuery&) { *Value = FMasterFields.As<IDispatch>(); });
}

HRESULT TKvxComQuery::Set_MasterFields(const IDispatchPtr& Value)
{
    return Ctx([&](TXQuery&) {
        const auto list = Value.As<IKvxStrings>();
        if (!list)
            throw Exception(QStringLiteral("MasterFields takes a string list"));
        QString text;
        OleCheck(list->Get_Text(&text));
        OleCheck(FMasterFields->Set_Text(text));
    });
}

HRESULT TKvxComQuery::Get_MasterFieldText(QString* Value)
{
    return Ctx([&](TXQuery&) { OleCheck(FMasterFields->Get_Text(Value)); });
}

HRESULT TKvxComQuery::Set_MasterFieldText(const QString& Value)
{
    return Ctx([&](TXQuery&) { OleCheck(FMasterFields->Set_Text(Value)); });
}

HRESULT TKvxComQuery::Get_SQLText(QString* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.SQLText(); });
}

HRESULT TKvxComQuery::Set_SQLText(const QString& Value)
{
    return Ctx([&](TXQuery& q) { q.SetSQLText(Value); });
}

HRESULT TKvxComQuery::DateTimeToDB(double Value, QString* Text)
{
    return Ctx([&](TXQuery&) { *Text = kvx::DateToDBText(TDateTime(Value)); });
}

HRESULT TKvxComQuery::FloatToDB(double Value, QString* Text)
{
    return Ctx([&](TXQuery&) { *Text = FloatToDBText(Value); });
}

// ---- Clone and the connection test ------------------------------------------------------------

HRESULT TKvxComQuery::Clone(IDispatchPtr* Value)
{
    return Ctx([&](TXQuery& q) {
        auto* object = new TKvxComQuery(nullptr, FStackGlobal);
        IKvxDalvenorPtr copy(object);
        TXQuery& c = *object->XQuery();
        c.SetDefaultDataBase(q.DefaultDataBase());
        c.SetOprTableName(q.OprTableName());
        c.SetSequenceName(q.SequenceName());
        c.DefaultDBValues() = q.DefaultDBValues();
        c.DefDBValExceptions() = q.DefDBValExceptions();
        // The copy has no workplace step of its own: its flag stays off, so
        // that its own writes keep their transactions.
        c.SetIsItWorkPlace(q.IsItWorkPlace());
        c.SetTableName(q.TableName());
        c.SetRightChecking(q.RightChecking());
        c.SetMasterFields(q.MasterFields());
        c.SetReportQuery(q.ReportQuery());
        c.SetDeleteWarning(q.DeleteWarning());
        c.SetDataBaseType(q.DataBaseType());
        c.SetUserName(q.UserName());
        c.SetPassWord(q.PassWord());
        c.SetDataBaseName(q.DataBaseName());
        c.SetKovaraProgram(q.KovaraProgram());
        c.SetDDLStatement(q.DDLStatement());
        c.SetLog(q.Log());
        c.SetSuppFieldCount(q.SuppFieldCount());
        c.SetSuppTableName(q.SuppTableName());
        *Value = copy.As<IDispatch>();
    });
}

HRESULT TKvxComQuery::ConnectionTest(WordBool* Value)
{
    return Ctx([&](TXQuery& q) {
        try {
            q.OpenForTestConnection();
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("Bağlantı kurulamadı.\r\n") + ExceptionMessage(e));
        }
        *Value = VARIANT_TRUE;
    });
}

// ---- Workplace hooks -------------------------------------------------------------------------

HRESULT TKvxComQuery::DoWorkPlaceBeforePost(const QString& Description, std::int32_t ModuleNo,
                                            std::int32_t ProgramNo)
{
    return Ctx([&](TXQuery& q) {
        TBasisClass* session = CurrentBasisClass();
        if (!session || !session->WorkPlaceVarMi())
            return;
        const TDataSetState status = q.RecStatus();
        const bool inserting = status == TDataSetState::dsInsert;
        if (!inserting) {
            if (status != TDataSetState::dsEdit)
                return;
            const QString type = q.FieldByName(QStringLiteral("OnayTipi"))->AsString();
            if (!type.isEmpty() && !type.startsWith(u'A'))
                return;
        }
        const std::shared_ptr<IWorkplaceWorkflow> workflow = WorkplaceWorkflow();
        if (!workflow)
            throw Exception(QStringLiteral("The approval workflow is not available; the document cannot be saved "
                                           "past its approval path"));
        const QString path = TrimBlanks(
            workflow->ShowWorkflowPath(session->Kovara_User(), ModuleNo, ProgramNo, status, q, q.TableName()));
        if (path.isEmpty())
            return;
        // A step whose post never came is not left for this one to commit.
        RollbackWorkplaceTransaction();
        TDBConnection* connection = q.DataBase();
        if (!connection)
            throw EAbort();
        LoggedBeginTrans(connection);
        FWorkplaceConnection = connection;
        try {
            q.SetKvxTransac(true);
            TXField* approvalNo = q.FieldByName(QStringLiteral("OnayNum"));
            TWorkplaceDocumentStep step;
            if (!inserting && approvalNo->AsInteger() > 0)
                step.ApprovalNo = approvalNo->AsInteger();
            step.PathCode = path;
            step.ModuleNo = ModuleNo;
            step.ProgramNo = ProgramNo;
            step.Inserting = inserting;
            step.Description = Description;
            step.TableName = q.TableName();
            const std::int32_t stepNo = workflow->StartDocument(step, q);
            if (inserting || approvalNo->AsInteger() <= 0)
                approvalNo->SetAsInteger(stepNo);
            q.FieldByName(QStringLiteral("OnayTipi"))->SetAsString(inserting ? QStringLiteral("I") : QStringLiteral("U"));
            HookPostSignal();
        } catch (...) {
            RollbackWorkplaceTransaction();
            throw;
        }
    });
}

HRESULT TKvxComQuery::DoWorkPlaceAfterPost()
{
    return Ctx([&](TXQuery& q) {
        TBasisClass* session = CurrentBasisClass();
        if (!session || !session->WorkPlaceVarMi() || !q.KvxTransac())
            return;
        if (!WorkplaceTransactionOpen()) {
            // Nothing of this object's is open on the query's connection:
            // the flag goes, and nobody else's work is committed with it.
            FWorkplaceConnection = nullptr;
            UnhookPostSignal();
            q.SetKvxTransac(false);
            return;
        }
        if (FWorkplacePosted)
            CommitWorkplaceTransaction();
        else
            RollbackWorkplaceTransaction();
    });
}

HRESULT TKvxComQuery::AddWorkplacePolicy(const QString& TableName)
{
    return Ctx([&](TXQuery&) {
        const std::shared_ptr<IWorkplaceWorkflow> workflow = WorkplaceWorkflow();
        if (!workflow)
            throw Exception(QStringLiteral("The approval workflow is not available; no policy can be added"));
        TXQuery ddl(nullptr);
        ddl.SetDDLStatement(true);
        workflow->DropPolicy(ddl, TableName, kPolicyHeader);
        workflow->AddPolicy(ddl, TableName, kPolicyHeader);
    });
}

HRESULT TKvxComQuery::DropWorkplacePolicy(const QString& TableName)
{
    return Ctx([&](TXQuery&) {
        const std::shared_ptr<IWorkplaceWorkflow> workflow = WorkplaceWorkflow();
        if (!workflow)
            throw Exception(QStringLiteral("The approval workflow is not available; no policy can be dropped"));
        TXQuery ddl(nullptr);
        ddl.SetDDLStatement(true);
        workflow->DropPolicy(ddl, TableName, kPolicyHeader);
    });
}

void InstallGridCommonQueries()
{
    SetGridCommonQueryHooks({[](const IDispatchPtr& Object) -> TXQuery* {
        const IKvxDalvenorPtr query = Object.As<IKvxDalvenor>();
        std::intptr_t address = 0;
        if (!query || Failed(query->Get_IntXqAdr(&address)))
            return nullptr;
        return reinterpret_cast<TXQuery*>(address);
    }});
}

} // namespace kvx
