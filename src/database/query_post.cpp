// Generated writes of a TXQuery: Post and Delete build an INSERT, UPDATE or
// DELETE for the edited row, run it with the query information in one block,
// and re-open and re-position the query afterwards.
#include "core/basis_class.h"
#include "core/custom_prm_intf.h"
#include "core/exception_engine.h"
#include "core/kovara_warning.h"
#include "core/thread_contexts.h"
#include "database/db_texts.h"
#include "database/transaction_helpers.h"
#include "database/xquery.h"
#include "platform/dbclient_session.h"
#include "platform/format_settings.h"
#include "platform/rtl_exceptions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <cmath>
#include <utility>

namespace kvx {

namespace {

QMutex& PostRightProviderLock()
{
    static QMutex m;
    return m;
}

TPostRightProvider& PostRightProvider()
{
    static TPostRightProvider p;
    return p;
}

TPostRightProvider CurrentPostRightProvider()
{
    QMutexLocker lock(&PostRightProviderLock());
    return PostRightProvider();
}

QVariant ParamValueOf(const TXField& Field, const QVariant& Value)
{
    // Dates travel as date-times, so that every driver writes them as dates;
    // the drivers read the date and the clock, never the zone.
    if (IsDateFieldType(Field.DataType()) && Value.typeId() == QMetaType::Double)
        return TDateTime(Value.toDouble()).ToWallClock();
    return Value;
}

const QString kInsertedBy = QStringLiteral("KAYITYAPANKUL");
const QString kInsertedAt = QStringLiteral("KAYITTARIHI");
const QString kUpdatedBy = QStringLiteral("DUZELTMEYAPANKUL");
const QString kUpdatedAt = QStringLiteral("DUZELTMETARIHI");

} // namespace

TPostRightProvider SetPostRightProvider(TPostRightProvider P)
{
    QMutexLocker lock(&PostRightProviderLock());
    std::swap(PostRightProvider(), P);
    return P;
}

// ---- Values of the statement --------------------------------------------------------------

bool TXQuery::IsFieldNull(TXField& Field, bool IsItPostOperation)
{
    bool isNull = IsNull(&Field);
    if (OnCheckingNullField)
        OnCheckingNullField(Field, IsItPostOperation, isNull);
    return isNull;
}

QString TXQuery::ColumnName(const TXField& Field) const
{
    // Fields of a query with a supplementary table carry their table's name.
    const QString& n = Field.FieldName();
    const qsizetype dot = n.lastIndexOf(u'.');
    return dot < 0 ? n : n.mid(dot + 1);
}

QString TXQuery::KeyName(int Index) const
{
    QString k = FMasterFs[static_cast<size_t>(Index)];
    k.remove(QLatin1String(" DESC"), Qt::CaseInsensitive);
    k.remove(QLatin1String(" ASC"), Qt::CaseInsensitive);
    return k.trimmed();
}

TWriteColumn TXQuery::ColumnValue(TXField& Field)
{
    TWriteColumn c{ColumnName(Field), Field.DataType(), QVariant()};
    const bool blob = Field.IsBlob();
    const bool text = IsTextFieldType(Field.DataType());
    if (text && !blob) {
        // A text is read once: its emptiness is its NULL (see IsNull), and
        // it is read again only when the NULL check's event may have
        // changed it.
        QString value = Field.AsString();
        bool isNull = value.isEmpty();
        if (OnCheckingNullField) {
            OnCheckingNullField(Field, true, isNull);
            if (!isNull)
                value = Field.AsString();
        }
        if (isNull || value.isEmpty())
            return c;
        if (!OnFieldExpression)
            return TWriteColumn{std::move(c.Name), c.Type, QVariant(std::move(value))};
        QVariant v = value;
        OnFieldExpression(Field, v, false);
        c.Value = v.toString();
        return c;
    }
    if (IsFieldNull(Field, true))
        return c;
    if (text || blob) {
        const QString value = blob ? QString::fromUtf8(BlobMng().Value(Field.Index())) : Field.AsString();
        if (value.isEmpty())
            return c;
        QVariant v = value;
        if (OnFieldExpression)
            OnFieldExpression(Field, v, false);
        c.Type = blob ? ftWideMemo : Field.DataType();
        c.Value = v.toString();
        return c;
    }
    QVariant v = Field.Value();
    if (OnFieldExpression)
        OnFieldExpression(Field, v, false);
    c.Value = ParamValueOf(Field, v);
    return c;
}

// ---- Checks before a write ----------------------------------------------------------------

void TXQuery::CheckRight(int RightBit, int TextNumber)
{
    // Only the right's check is taken for a post that has the right.
    std::function<bool(int)> hasRight;
    {
        QMutexLocker lock(&PostRightProviderLock());
        hasRight = PostRightProvider().HasProgramRight;
    }
    if (CurrentBasisClass() && hasRight && hasRight(RightBit))
        return;
    const TPostRightProvider p = CurrentPostRightProvider();
    QString text = DBMessageText(TextNumber) + QStringLiteral("\r\n")
                   + (p.ModulProgramNameStr ? p.ModulProgramNameStr() : QString());
    if (IsYetkiTalepActive())
        text += QStringLiteral("#$$#");
    throw EKvxDataBaseError(text);
}

void TXQuery::CheckDateLock()
{
    TBasisClass* session = CurrentBasisClass();
    if (FLockDateFields.isEmpty() || (session && session->AdminMi()))
        return;
    TDateTime date;
    if (!FLockDateFields.contains(u';')) {
        date = FieldByName(FLockDateFields)->AsDateTime();
    } else {
        const QStringList parts = FLockDateFields.split(u';');
        int dmy[3] = {1, 1, 1};
        for (int i = 0; i < 3 && i < parts.size(); ++i)
            if (!parts[i].trimmed().isEmpty())
                dmy[i] = FieldByName(parts[i].trimmed())->AsInteger();
        date = TDateTime::FromDate(QDate(dmy[2], dmy[1], dmy[0]));
    }
    const TPostRightProvider p = CurrentPostRightProvider();
    TDateTime start;
    TDateTime end;
    const bool programLock = p.ProgramDateLock && p.ProgramDateLock(start, end) && start > 2 && end > 2 && start <= end;
    if (!programLock && session) {
        start = session->KvxUser_tKilit_Bas();
        end = session->KvxUser_TKilit_Bit();
    }
    auto refuse = [](TDateTime s, TDateTime e) {
        throw EDatabaseError(DBMessageText(-303) + QStringLiteral("\r\n") + DBMessageText(-819) + u' '
                             + DateToStr(s) + u' ' + DateToStr(e));
    };
    const double day = std::floor(date.Value());
    auto within = [day](TDateTime s, TDateTime e) { return day >= std::floor(s.Value()) && day <= std::floor(e.Value()); };
    if (within(start, end))
        return;
    if (session && session->KovaraPrg() == TKovaraProgram::kpSarnit && session->KulHakDevir() == QLatin1Char('E')) {
        TDateTime ds;
        TDateTime de;
        if (p.DelegatedDateLock && p.DelegatedDateLock(ds, de)) {
            if (within(ds, de))
                return;
            refuse(ds, de);
        }
    }
    refuse(start, end);
}

bool TXQuery::RunLockedCheck(TCheckLockedOpr Opr)
{
    if (!OnLockedCheck)
        return true;
    TLockedCheckResult r;
    r.CheckLockedOpr = Opr;
    OnLockedCheck(*this, r);
    switch (r.ResultType) {
    case TLockedCheckResultType::lcrtOk: return true;
    case TLockedCheckResultType::lcrtExit: return false;
    case TLockedCheckResultType::lcrtAbort: throw EAbort();
    case TLockedCheckResultType::lcrtRaiseExecption: throw EKovaraWarning(r.ResultMessage.left(255));
    }
    return true;
}

// Audit columns, external data and (for a new row) default values.
void TXQuery::FillPostDefaults(bool inserting)
{
    auto field = [this](const QString& name) {
        TXField* f = FindField(name);
        return f ? f : FindField(FTableName + u'.' + name);
    };
    TBasisClass* session = CurrentBasisClass();
    const QString user = session ? session->Kovara_User_Name() : QString();
    if (TXField* f = field(inserting ? kInsertedBy : kUpdatedBy))
        f->SetAsString(user);
    if (TXField* f = field(inserting ? kInsertedAt : kUpdatedAt))
        f->SetAsDateTime(TDateTime::Now());
    if (!session)
        return;
    if (ICustomPrmPtr prm = session->PrgParam()) {
        QString json;
        if (prm->GrpStrValue(QStringLiteral("DIVA"), QStringLiteral("ExternalData"), &json) >= 0 && !json.isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
            bool any = false;
            for (const QString& name : {QStringLiteral("EXTERNALAPPID"), QStringLiteral("EXTERNALREFID")})
                if (TXField* f = field(name)) {
                    any = true;
                    if (o.contains(name))
                        f->SetAsString(o.value(name).toVariant().toString());
                }
            if (any)
                prm->AddPrgItem(QStringLiteral("DIVA"), QStringLiteral("ExternalData"), QString());
        }
    }
    if (!inserting)
        return;
    // The exceptions are upper-cased once, and only when a default is there.
    QStringList exceptions;
    bool exceptionsMade = false;
    for (const QStringList* list : {&session->DefaultDBValues(), &FDefaultDBValues})
        for (const QString& line : *list) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0)
                continue;
            const QString name = line.left(eq).left(255);
            TXField* f = field(name);
            if (!f)
                continue;
            if (!exceptionsMade) {
                for (const QString& e : FDefDBValExceptions)
                    exceptions << e.toUpper();
                exceptionsMade = true;
            }
            if (!exceptions.contains(name.toUpper()))
                f->SetAsString(line.mid(eq + 1).left(255));
        }
}

// ---- Running ------------------------------------------------------------------------------

QString TXQuery::GetIdentitySQL() const { return DialectOf(DataBaseType()).LastIdentitySQL(FSequenceName); }

void TXQuery::ExecuteStatement(TDBConnection* Connection, const QString& Text, TDBParameters& Params,
                               bool ReadsIdentity)
{
    FLastExecutedSQL = Text;
    const TDatabaseDialect& dialect = DialectOf(DataBaseType());
    // The identity of the new row is read in the insert's own batch: a read
    // in a later batch would answer the last row a trigger inserted.
    QString identity;
    if (ReadsIdentity && Connection)
        identity = dialect.InsertedIdentitySQL();
    // The embedded database keeps the query information for its session: it
    // is sent again only when the session holds another.
    bool sendInfo = false;
    if (QueryInfoApplies()) {
        QueryInfoCall();   // brings FQueryInfo and FQueryInfoCall up to date
        sendInfo = !Connection || !KeepsQueryInfo(*Connection, FQueryInfo);
    }
    if (!sendInfo && identity.isEmpty()) {
        // The statement alone, as rows posted one after another send it.
        ExecuteCommand(Connection, Text, &Params);
        if (ReadsIdentity)
            ReadIdentity(Connection);
        return;
    }
    QStringList statements;
    if (sendInfo)
        statements << FQueryInfoCall;
    statements << Text;
    if (!identity.isEmpty())
        statements << identity;
    if (statements.size() > 1 && (statements != FBlockStatements || &dialect != FBlockDialect)) {
        FBlockText = StatementBlock(statements, dialect);
        FBlockStatements = statements;
        FBlockDialect = &dialect;
    }
    const QString text = statements.size() > 1 ? FBlockText : Text;
    if (identity.isEmpty()) {
        ExecuteCommand(Connection, text, &Params);
        if (ReadsIdentity)
            ReadIdentity(Connection);
        return;
    }
    ExecuteCommand(Connection, text, &Params, &FLastRecordId);
}

void TXQuery::RunWriteStatement(const QString& Text, TDBParameters& Params, bool ReadsIdentity)
{
    try {
        ExecuteStatement(FADODataBase, Text, Params, ReadsIdentity);
    } catch (const Exception& e) {
        bool rollback = false;
        if (FKvxTransac) {
            FKvxTransac = false;
            rollback = true;
        } else if (FOwnTransaction) {
            FOwnTransaction = false;
            rollback = true;
        }
        if (rollback)
            LoggedRollbackTrans(FADODataBase);
        RaiseDBError(e.Message(), FADODataBase, FLastExecutedSQL);
    }
}

void TXQuery::ReportChange(const TDBParameters& Params, int Kind)
{
    if (FIsDataImporting || !OnDataChanged)
        return;
    // The update's key parameters are reported under their column names.
    TDBParameters named;
    QStringList lines;
    for (int i = 0; i < Params.Count(); ++i) {
        QString name = Params[i].Name;
        if (name.startsWith(QLatin1String("WhrX_")))
            name.remove(0, 5);
        named.AddParameter(name, Params[i].DataType, Params[i].Value);
        lines << name + u':' + ParameterText(Params[i].Value);
    }
    OnDataChanged(FindPkValues(&named).join(QStringLiteral("\r\n")), lines.join(QStringLiteral("\r\n")), Kind);
}

void TXQuery::ReopenFor(TOpenFor For, int ReportKind, const TDBParameters* Params)
{
    FOpenFor = For;
    TryFinally(
        [&] {
            if (FIsDataImporting)
                return;
            // An insert is reported once the new row is read again; an update
            // and a delete before.
            if (Params && For != TOpenFor::ofInsert)
                ReportChange(*Params, ReportKind);
            ReFresh();
            if (Params && For == TOpenFor::ofInsert)
                ReportChange(*Params, ReportKind);
        },
        [&] { FOpenFor = TOpenFor::ofOpen; });
}

// ---- Post and Delete ----------------------------------------------------------------------

void TXQuery::Post()
{
    const bool inserting = RecStatus() == TDataSetState::dsInsert;
    CheckPostRights(inserting);
    const int fieldCount = FieldsCount();
    const bool hasSupp = !FSuppTableName.isEmpty() && FSuppFieldCount > 0;
    const int mainCount = hasSupp ? std::max(0, fieldCount - FSuppFieldCount) : fieldCount;
    const bool suppEdited = hasSupp && AnyFieldEdited(mainCount, fieldCount);
    bool written = false;
    bool beforePostFired = false;
    TDBParameters report;
    // Upper-cased once for as long as the name stays the same.
    if (IUDTableName() != FPostTableName || FPostTableUpper.isNull()) {
        FPostTableName = IUDTableName();
        FPostTableUpper = FPostTableName.toUpper();
    }
    const QString table = FPostTableUpper;
    if (AnyFieldEdited(0, mainCount)) {
        if (!RunLockedCheck(TCheckLockedOpr::cloPost))
            return;
        FillPostDefaults(inserting);
        if (BeforePost)
            BeforePost(*this);
        beforePostFired = true;
        if (suppEdited && !FKvxTransac) {
            LoggedBeginTrans(FADODataBase);
            FOwnTransaction = true;
        }
        WriteMainRow(table, inserting, mainCount, report);
        written = true;
    }
    if (suppEdited) {
        if (!beforePostFired && BeforePost)
            BeforePost(*this);
        const TDBParameters supp = WriteSuppRow(inserting, mainCount, fieldCount);
        for (int i = 0; i < supp.Count(); ++i)
            report.AddParameter(supp[i].Name, supp[i].DataType, supp[i].Value);
        written = true;
    }
    if (written)
        FinishPost(inserting, report);
    // The new row's list goes back to be filled again by the next row.
    if (inserting && FInsertParams.Count() == 0)
        FInsertParams.Swap(report);
}

void TXQuery::CheckPostRights(bool Inserting)
{
    if (FRightChecking)
        CheckRight(Inserting ? 2 : 4, Inserting ? -1343 : -1344);
    if (FRightChecking && !FLockDateFields.isEmpty()) {
        if (Inserting) {
            CheckDateLock();
        } else {
            const std::vector<QVariant> current = FCurBuf;
            FCurBuf = FBackUpBuf;
            TryFinally([&] { CheckDateLock(); }, [&] { FCurBuf = current; });
        }
        CheckDateLock();
    }
}

bool TXQuery::AnyFieldEdited(int From, int To) const
{
    for (int i = From; i < To; ++i)
        if (FieldEdited(i))
            return true;
    return false;
}

std::vector<TWriteColumn> TXQuery::EditedColumns(int From, int To)
{
    std::vector<TWriteColumn> columns;
    columns.reserve(static_cast<size_t>(std::max(0, To - From)));
    for (int i = From; i < To; ++i)
        if (FieldEdited(i))
            columns.push_back(ColumnValue(*Field(i)));
    return columns;
}

std::vector<TWriteKey> TXQuery::UpdateKeys()
{
    std::vector<TWriteKey> keys;
    for (int i = 0; i < FMasterFsCount; ++i) {
        const QString name = KeyName(i);
        const TXField* f = FindField(name);
        if (!f)
            f = FindField(FTableName + u'.' + name);
        TWriteKey k{name, f ? f->DataType() : ftString, FFindValuesIsNull[static_cast<size_t>(i)],
                    FFindValues[static_cast<size_t>(i)]};
        if (!k.IsNull && !DialectOf(DataBaseType()).BindsKeyAsText(k.Type)) {
            QVariant v = ConvertToFieldValue(k.Type, k.Value);
            if (OnFieldExpression && f)
                OnFieldExpression(*const_cast<TXField*>(f), v, false);
            k.Value = TDateTime(v.toDouble()).ToDateTime();
        }
        keys.push_back(k);
    }
    return keys;
}

void TXQuery::WriteMainRow(const QString& Table, bool Inserting, int MainCount, TDBParameters& Report)
{
    const std::vector<TWriteColumn> columns = EditedColumns(0, MainCount);
    // The lists go to the report as they are, not copied.
    if (Inserting) {
        const QString& text = NewRowStatement(Table, columns);
        RunWriteStatement(text, FInsertParams, FGetLastRecordId && !FSequenceName.trimmed().isEmpty());
        Report.Swap(FInsertParams);
        return;
    }
    TGeneratedStatement stmt = UpdateStatement(Table, columns, UpdateKeys(), DialectOf(DataBaseType()));
    RunWriteStatement(stmt.Text, stmt.Params, false);
    Report.Swap(stmt.Params);
}

// Rows posted one after another write the same columns: the INSERT text of
// the last row is taken again, and its parameter list (FInsertParams, given
// back by Post) is filled with this row's values in place.
const QString& TXQuery::NewRowStatement(const QString& Table, const std::vector<TWriteColumn>& Columns)
{
    bool same = Table == FInsertTable && Columns.size() == static_cast<size_t>(FInsertColumns.size());
    for (size_t i = 0; same && i < Columns.size(); ++i)
        same = Columns[i].Name == FInsertColumns[i];
    if (!same) {
        TGeneratedStatement s = InsertStatement(Table, Columns);
        FInsertTable = Table;
        FInsertColumns.clear();
        for (const TWriteColumn& c : Columns)
            FInsertColumns << c.Name;
        FInsertText = s.Text;
        FInsertParams.Clear();
        FInsertParams.Swap(s.Params);
        return FInsertText;
    }
    // The kept list is used only when it names these columns in this order
    // (a post made from an event of another may have taken it meanwhile).
    bool kept = FInsertParams.Count() == static_cast<int>(Columns.size());
    for (size_t i = 0; kept && i < Columns.size(); ++i)
        kept = FInsertParams[static_cast<int>(i)].Name == Columns[i].Name;
    if (!kept) {
        FInsertParams.Clear();
        for (const TWriteColumn& c : Columns)
            FInsertParams.AddParameter(c.Name, c.Type, c.Value);
        return FInsertText;
    }
    for (size_t i = 0; i < Columns.size(); ++i) {
        TDBParameter& p = FInsertParams[static_cast<int>(i)];
        p.DataType = Columns[i].Type;
        p.Value = Columns[i].Value;
        p.Size = 0;
        p.Direction = TParameterDirection::pdInput;
    }
    return FInsertText;
}

TDBParameters TXQuery::WriteSuppRow(bool Inserting, int MainCount, int FieldCount)
{
    const std::vector<TWriteColumn> columns = EditedColumns(MainCount, FieldCount);
    TGeneratedStatement stmt;
    const QString suppTable = FSuppTableName.toUpper();
    if (Inserting) {
        stmt = InsertStatement(suppTable, columns);
    } else {
        TXField* join = FindField(FSuppTableName + u'.' + FSuppMasterName.toUpper());
        TWriteColumn idx{QStringLiteral("SUPPIDX"), join ? join->DataType() : ftString, FFindValues[0]};
        stmt = SuppUpdateStatement(suppTable, columns, FSuppMasterName, idx);
    }
    RunWriteStatement(stmt.Text, stmt.Params, false);
    return std::move(stmt.Params);
}

void TXQuery::FinishPost(bool Inserting, const TDBParameters& Report)
{
    if (FOwnTransaction) {
        LoggedCommitTrans(FADODataBase);
        FOwnTransaction = false;
    }
    // After an update or an insert: browse state, the events, then the re-open
    // (or, with the none setting, only the retrieve event).
    const bool wasEdit = State() == TDataSetState::dsEdit;
    const bool reopen = Inserting ? AfterInsertOpr() != TAfterInsertOpr::aiNone
                                  : AfterUpdateOpr() != TAfterUpdateOpr::auNone;
    if (reopen) {
        SetRecStatus(TDataSetState::dsBrowse);
        SetState(TDataSetState::dsBrowse);
    }
    if (AfterPost)
        AfterPost(*this);
    if (OnPluginNotify)
        OnPluginNotify(*this, 1004);
    if (!reopen) {
        if (OnRetrieveData)
            OnRetrieveData(TFetchOperation::foFirst, false);
    } else if (Inserting) {
        ReopenFor(TOpenFor::ofInsert, 1, &Report);
    } else {
        ReopenFor(TOpenFor::ofUpdate, 2, wasEdit ? &Report : nullptr);
    }
}

void TXQuery::Delete()
{
    if (!GetOptions(TXQOption::xqoExternalDeleteSupport) && RecStatus() != TDataSetState::dsBrowse)
        return;
    if (FRightChecking) {
        CheckRight(8, -1345);
        CheckDateLock();
        if (!RunLockedCheck(TCheckLockedOpr::cloDelete))
            return;
    }
    TXKvxSet::Delete();
    if (BeforeDelete)
        BeforeDelete(*this);
    std::vector<TWriteKey> keys;
    const TDatabaseDialect& dialect = DialectOf(DataBaseType());
    for (int i = 0; i < FMasterFsCount; ++i) {
        const QString name = KeyName(i);
        TXField* f = FindField(name);
        if (!f)
            f = FindField(FTableName + u'.' + name);
        TWriteKey k{name, f ? f->DataType() : ftString, f ? IsFieldNull(*f, false) : true, QVariant()};
        if (f && !k.IsNull) {
            QVariant v = f->Value();
            if (!dialect.BindsKeyAsText(k.Type)) {
                if (OnFieldExpression)
                    OnFieldExpression(*f, v, false);
                v = ParamValueOf(*f, v);
            } else {
                v = f->AsString();
            }
            k.Value = v;
        }
        keys.push_back(k);
    }
    TGeneratedStatement stmt = DeleteStatement(IUDTableName().toUpper(), keys, dialect);
    RunWriteStatement(stmt.Text, stmt.Params, false);
    if (AfterDelete)
        AfterDelete(*this);
    if (OnPluginNotify)
        OnPluginNotify(*this, 1005);
    if (AfterDeleteOpr() == TAfterDeleteOpr::adNone) {
        if (OnRetrieveData)
            OnRetrieveData(TFetchOperation::foFirst, false);
        return;
    }
    if (AfterDeleteOpr() == TAfterDeleteOpr::adNext)
        Next();
    else if (AfterDeleteOpr() == TAfterDeleteOpr::adPrior)
        Prior();
    ReopenFor(TOpenFor::ofDelete, 3, &stmt.Params);
}

} // namespace kvx
