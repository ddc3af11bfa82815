#include "platform/dbclient.h"

#include "platform/dbclient_backend.h"
#include "platform/dbclient_session.h"

#include <QLocale>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <utility>

namespace kvx {

using dbclient_detail::IBatch;
using dbclient_detail::TResult;

// ---------------------------------------------------------------------------
// Errors

namespace {
QString FirstDescription(const TDBErrors& errors)
{
    return errors.isEmpty() ? QStringLiteral("Unspecified database error") : errors.first().Description;
}
} // namespace

EDBClientError::EDBClientError(TDBErrors errors)
    : Exception(FirstDescription(errors)), FErrors(std::move(errors))
{
}

EDBClientError::EDBClientError(const QString& message, TDBErrors errors)
    : Exception(message), FErrors(std::move(errors))
{
}

EDBClientError EDBClientError::ClientError(const QString& message, const QString& sqlState)
{
    return EDBClientError(TDBErrors{TDBError{message, ClientErrorSource, sqlState, 0}});
}

// ---------------------------------------------------------------------------
// Parameters

TDBParameter& TDBParameters::AddParameter(const QString& name, TFieldType type, const QVariant& value, int size,
                                          TParameterDirection dir)
{
    TDBParameter p;
    p.Name = name;
    p.DataType = type;
    p.Value = value;
    p.Size = size;
    p.Direction = dir;
    FItems.push_back(std::move(p));
    return FItems.back();
}

TDBParameter& TDBParameters::SetValue(const QString& name, const QVariant& value, TFieldType type)
{
    if (TDBParameter* p = FindParam(name)) {
        p->Value = value;
        if (type != ftUnknown)
            p->DataType = type;
        return *p;
    }
    return AddParameter(name, type, value);
}

TDBParameter* TDBParameters::FindParam(const QString& name)
{
    for (auto& p : FItems)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const TDBParameter* TDBParameters::FindParam(const QString& name) const
{
    return const_cast<TDBParameters*>(this)->FindParam(name);
}

TDBParameter& TDBParameters::ParamByName(const QString& name)
{
    if (TDBParameter* p = FindParam(name))
        return *p;
    throw EDBClientError::ClientError(QStringLiteral("Parameter '%1' not found").arg(name), QStringLiteral("07002"));
}

// ---------------------------------------------------------------------------
// Shared helpers of the back ends

namespace dbclient_detail {

QMap<QString, QString> ParseConnectionString(const QString& s)
{
    QMap<QString, QString> out;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        while (i < n && (s[i] == u';' || s[i].isSpace()))
            ++i;
        int eq = s.indexOf(u'=', i);
        if (eq < 0)
            break;
        const QString key = s.mid(i, eq - i).trimmed().toUpper();
        i = eq + 1;
        while (i < n && s[i] == u' ')
            ++i;
        QString value;
        if (i < n && s[i] == u'{') {
            int close = s.indexOf(u'}', i + 1);
            if (close < 0)
                close = n;
            value = s.mid(i + 1, close - i - 1);
            i = close + 1;
            while (i < n && s[i] != u';')
                ++i;
        } else {
            int semi = s.indexOf(u';', i);
            if (semi < 0)
                semi = n;
            value = s.mid(i, semi - i).trimmed();
            i = semi;
        }
        if (!key.isEmpty())
            out.insert(key, value);
    }
    return out;
}

namespace {
bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
} // namespace

QString ReplaceNamedParameters(const QString& sql, QStringList& occurrences,
                               const std::function<QString(int, const QString&)>& placeholder)
{
    QString out;
    out.reserve(sql.size());
    const int n = sql.size();
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            int j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    if (j + 1 < n && sql[j + 1] == close && close != u']') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += sql.mid(i, std::min(j + 1, n) - i);
            i = j + 1;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            int j = sql.indexOf(u'\n', i);
            if (j < 0)
                j = n;
            out += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            int j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u':' && i + 1 < n && IsNameChar(sql[i + 1]) && (i == 0 || (sql[i - 1] != u':' && !IsNameChar(sql[i - 1])))) {
            int j = i + 1;
            while (j < n && IsNameChar(sql[j]))
                ++j;
            if (j < n && sql[j] == u':') {   // "a:b:" is not a parameter
                out += sql.mid(i, j - i);
                i = j;
                continue;
            }
            const QString name = sql.mid(i + 1, j - i - 1);
            out += placeholder(static_cast<int>(occurrences.size()), name);
            occurrences << name;
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

QVariant NormalizedParameterValue(const TDBParameter& p)
{
    const QVariant& v = p.Value;
    if (!v.isValid() || v.isNull())
        return {};
    switch (p.DataType) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo: case ftWideMemo:
    case ftFmtMemo: case ftGuid:
        if (v.typeId() == QMetaType::QDateTime)
            return CanonicalDateTimeText(v.toDateTime());
        return v.toString();
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftShortint: case ftByte:
    case ftLongWord:
        return v.toLongLong();
    case ftBoolean:
        return v.toBool();
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
        return v.toDouble();
    case ftDate:
        if (v.typeId() == QMetaType::QString)
            return v;
        return v.toDate();
    case ftTime:
        if (v.typeId() == QMetaType::QString)
            return v;
        return v.toTime();
    case ftDateTime: case ftTimeStamp:
        if (v.typeId() == QMetaType::QString)
            return v;
        return v.toDateTime();
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftTypedBinary: case ftOraBlob:
        return v.toByteArray();
    default:
        return v;
    }
}

void HandRow(const QVariantList& row, TDBRowSink& sink, const QList<TDBFieldDef>& fields)
{
    for (int i = 0; i < row.size(); ++i) {
        const QVariant& v = row[i];
        if (v.typeId() == QMetaType::QString && i < fields.size() && IsDecimalFieldType(fields[i].DataType)) {
            sink.Float(i, v.toString().toDouble());
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::UnknownType: sink.Null(i); break;
        case QMetaType::Int: case QMetaType::LongLong: sink.Integer(i, v.toLongLong()); break;
        case QMetaType::Double: sink.Float(i, v.toDouble()); break;
        case QMetaType::Bool: sink.Boolean(i, v.toBool()); break;
        case QMetaType::QString: {
            const QByteArray utf8 = v.toString().toUtf8();
            sink.Text(i, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            break;
        }
        default: sink.Variant(i, v); break;
        }
    }
}

bool IBatch::FetchRowInto(TDBRowSink& sink)
{
    QVariantList row;
    if (!FetchRow(row))
        return false;
    HandRow(row, sink);
    return true;
}


namespace {
std::atomic<TBackendMaker> gEmbeddedBackendMaker{nullptr};
} // namespace

void SetEmbeddedBackendMaker(TBackendMaker maker) { gEmbeddedBackendMaker.store(maker); }

std::unique_ptr<IConnectionBackend> CreateEmbeddedBackend()
{
    if (const TBackendMaker maker = gEmbeddedBackendMaker.load())
        return maker();
    throw EDBClientError::ClientError(QStringLiteral("The embedded database's engine (libkvx_sqlengine) is not loaded."),
                                      QStringLiteral("08001"));
}

} // namespace dbclient_detail

QString CanonicalDateTimeText(const QDateTime& dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool IsDecimalFieldType(TFieldType type) { return type == ftBCD || type == ftFMTBcd || type == ftCurrency; }

QString PlainFieldText(const QVariant& value, TFieldType type)
{
    if (!IsDecimalFieldType(type))
        return value.toString();
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    QString text = value.toString();
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QDateTime ParseCanonicalDateTime(const QString& text, bool* ok)
{
    QDateTime dt;
    const QString t = text.trimmed();
    if (t.size() == 23)
        dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    else if (t.size() == 19)
        dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    else if (t.size() == 10)
        dt = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    if (ok)
        *ok = dt.isValid();
    return dt;
}

// ---------------------------------------------------------------------------
// Connection

TDBConnection::TDBConnection() = default;

TDBConnection::TDBConnection(const QString& connectionString) : FConnectionString(connectionString) {}

TDBConnection::~TDBConnection()
{
    try {
        Close();
    } catch (...) {
        // Closing at destruction never reports.
    }
}

void TDBConnection::SetConnectionString(const QString& s)
{
    if (Connected())
        throw EDBClientError::ClientError(QStringLiteral("Operation is not allowed when the object is open."));
    FConnectionString = s;
}

void TDBConnection::CheckThread() const
{
    if (FBackend && FBackend->Connected() && std::this_thread::get_id() != FOwner)
        throw EDBClientError::ClientError(QStringLiteral("The connection belongs to another thread."));
}

void TDBConnection::CheckOpen() const
{
    CheckThread();
    if (!Connected())
        throw EDBClientError::ClientError(QStringLiteral("Operation is not allowed when the object is closed."));
}

void TDBConnection::Fail(const EDBClientError& e)
{
    FErrors = e.Errors();
    throw e;
}

void TDBConnection::Open()
{
    if (Connected()) {
        CheckThread();
        return;
    }
    FErrors.clear();
    const auto keys = dbclient_detail::ParseConnectionString(FConnectionString);
    std::unique_ptr<dbclient_detail::IConnectionBackend> backend;
    if (keys.value(QStringLiteral("DRIVER")).compare(QStringLiteral("KovaraEmbedded"), Qt::CaseInsensitive) == 0)
        backend = dbclient_detail::CreateEmbeddedBackend();
    else
        backend = dbclient_detail::CreateOdbcBackend();
    try {
        backend->SetCommandTimeout(FCommandTimeout);
        backend->Open(FConnectionString, FConnectionTimeout);
    } catch (const EDBClientError& e) {
        Fail(e);
    }
    FBackend = std::move(backend);
    FOwner = std::this_thread::get_id();
    if (AfterConnect) {
        try {
            AfterConnect(*this);
        } catch (...) {
            Close();
            throw;
        }
    }
}

void TDBConnection::Close()
{
    if (!FBackend)
        return;
    CheckThread();
    for (TDBRecordset* rs : std::vector<TDBRecordset*>(FReaders)) {
        try {
            rs->Detach();
        } catch (...) {
            rs->ReleaseBatch();
        }
    }
    FReaders.clear();
    auto backend = std::move(FBackend);
    backend->Close();
}

bool TDBConnection::Connected() const { return FBackend && FBackend->Connected(); }

void TDBConnection::Interrupt()
{
    if (FBackend)
        FBackend->Interrupt();
}

bool TDBConnection::IsEmbedded() const { return FBackend && FBackend->IsEmbedded(); }

TDataBaseType TDBConnection::Dialect() const
{
    if (FBackend)
        return FBackend->Dialect();
    const auto keys = dbclient_detail::ParseConnectionString(FConnectionString);
    return keys.value(QStringLiteral("DRIVER")).compare(QStringLiteral("KovaraEmbedded"), Qt::CaseInsensitive) == 0
               ? TDataBaseType::dtMsSQL
               : TDataBaseType::dtReserved;
}

QString TDBConnection::DBMSName() const { return FBackend ? FBackend->DBMSName() : QString(); }

bool KeepsQueryInfo(const TDBConnection& connection, const QString& info)
{
    const QString* kept = connection.Backend() ? connection.Backend()->SessionQueryInfo() : nullptr;
    return kept && *kept == info;
}

void TDBConnection::DetachReaders()
{
    for (TDBRecordset* rs : std::vector<TDBRecordset*>(FReaders))
        rs->Detach();
}

void TDBConnection::AddReader(TDBRecordset* rs)
{
    if (std::find(FReaders.begin(), FReaders.end(), rs) == FReaders.end())
        FReaders.push_back(rs);
}

void TDBConnection::RemoveReader(TDBRecordset* rs)
{
    FReaders.erase(std::remove(FReaders.begin(), FReaders.end(), rs), FReaders.end());
}

int TDBConnection::BeginTrans()
{
    CheckOpen();
    FErrors.clear();
    try {
        DetachReaders();
        return FBackend->BeginTrans();
    } catch (const EDBClientError& e) {
        Fail(e);
    }
}

void TDBConnection::CommitTrans()
{
    CheckOpen();
    FErrors.clear();
    try {
        DetachReaders();
        FBackend->CommitTrans();
    } catch (const EDBClientError& e) {
        Fail(e);
    }
}

void TDBConnection::RollbackTrans()
{
    CheckOpen();
    FErrors.clear();
    try {
        DetachReaders();
        FBackend->RollbackTrans();
    } catch (const EDBClientError& e) {
        Fail(e);
    }
}

bool TDBConnection::InTransaction() const { return Connected() && FBackend->InTransaction(); }

std::unique_ptr<IBatch> TDBConnection::StartBatch(const QString& sql, const TDBParameters* params, bool paramCheck,
                                                  int timeout)
{
    CheckOpen();
    FErrors.clear();
    try {
        DetachReaders();
        return FBackend->Execute(sql, params, paramCheck, timeout < 0 ? FCommandTimeout : timeout);
    } catch (const EDBClientError& e) {
        Fail(e);
    }
}

qint64 TDBConnection::Execute(const QString& sql, int commandTimeout)
{
    TDBCommand cmd(this);
    cmd.SetCommandText(sql);
    cmd.SetParamCheck(false);
    cmd.SetCommandTimeout(commandTimeout);
    return cmd.ExecuteNoRecords();
}

qint64 TDBConnection::Execute(const QString& sql, const TDBParameters& params, int commandTimeout)
{
    TDBCommand cmd(this);
    cmd.SetCommandText(sql);
    cmd.Parameters() = params;
    cmd.SetCommandTimeout(commandTimeout);
    return cmd.ExecuteNoRecords();
}

std::unique_ptr<TDBRecordset> TDBConnection::OpenRecordset(const QString& sql, TCursorLocation loc)
{
    TDBCommand cmd(this);
    cmd.SetCommandText(sql);
    cmd.SetParamCheck(false);
    return cmd.Execute(loc);
}

// ---------------------------------------------------------------------------
// Command

std::unique_ptr<TDBRecordset> TDBCommand::Execute(TCursorLocation loc)
{
    if (!FConnection)
        throw EDBClientError::ClientError(QStringLiteral("The command has no connection."));
    auto batch = FConnection->StartBatch(FCommandText, &FParameters, FParamCheck, FCommandTimeout);
    if (FEveryResult)
        batch->ReportEveryResult();
    std::unique_ptr<TDBRecordset> rs(new TDBRecordset(FConnection, std::move(batch)));
    rs->FEveryResult = FEveryResult;
    try {
        rs->Start(loc);
    } catch (const EDBClientError& e) {
        rs->ReleaseBatch();
        FConnection->Fail(e);
    }
    return rs;
}

qint64 TDBCommand::ExecuteNoRecords()
{
    if (!FConnection)
        throw EDBClientError::ClientError(QStringLiteral("The command has no connection."));
    auto batch = FConnection->StartBatch(FCommandText, &FParameters, FParamCheck, FCommandTimeout);
    qint64 affected = -1;
    try {
        TResult header;
        while (batch->NextResult(header)) {
            if (!header.HasColumns && header.RowsAffected >= 0)
                affected = std::max<qint64>(affected, 0) + header.RowsAffected;
            header = TResult();
        }
    } catch (const EDBClientError& e) {
        FConnection->Fail(e);
    }
    return affected;
}

// ---------------------------------------------------------------------------
// Recordset

TDBRecordset::TDBRecordset(TDBConnection* connection, std::unique_ptr<IBatch> batch)
    : FConnection(connection), FBatch(std::move(batch))
{
    if (FBatch)
        FConnection->AddReader(this);
}

TDBRecordset::~TDBRecordset()
{
    *FAlive = false;
    try {
        Close();
    } catch (...) {
        ReleaseBatch();
    }
}

void TDBRecordset::ReleaseBatch()
{
    FBatch.reset();
    FCurrentFromBatch = false;
    if (FConnection)
        FConnection->RemoveReader(this);
}

void TDBRecordset::AdvanceBatch(bool stopAtColumns)
{
    if (FEveryResult) {
        AdvanceEveryResult(stopAtColumns);
        return;
    }
    while (FBatch) {
        auto result = std::make_unique<TResult>();
        if (!FBatch->NextResult(*result)) {
            FBatch->Finish();
            ReleaseBatch();
            return;
        }
        if (!result->HasColumns) {
            if (result->RowsAffected >= 0)
                FRecordsAffected = std::max<qint64>(FRecordsAffected, 0) + result->RowsAffected;
            continue;
        }
        const bool more = FBatch->MoreStatementsKnown();
        FResults.push_back(std::move(result));
        FCurrentFromBatch = true;
        if (stopAtColumns && !more)
            return;   // read lazily: nothing else in the batch needs to run first
        // Buffer this result so that the statements after it can run.
        while (FetchInto(*FResults.back())) {
        }
        FCurrentFromBatch = false;
        FBatchRowsEnded = false;
    }
}

void TDBRecordset::AdvanceEveryResult(bool stopAtFirst)
{
    while (FBatch) {
        auto result = std::make_unique<TResult>();
        try {
            if (!FBatch->NextResult(*result)) {
                FBatch->Finish();
                ReleaseBatch();
                return;
            }
        } catch (const EDBClientError& e) {
            PushError(e);
            if (stopAtFirst)
                return;
            continue;
        }
        if (!result->HasColumns && result->RowsAffected >= 0)
            FRecordsAffected = std::max<qint64>(FRecordsAffected, 0) + result->RowsAffected;
        const bool columns = result->HasColumns;
        FResults.push_back(std::move(result));
        FCurrentFromBatch = columns;
        FBatchRowsEnded = false;
        if (stopAtFirst)
            return;   // rows are read as the caller moves
        // Kept whole, so that the statements after it can run.
        while (FetchInto(*FResults.back())) {
        }
        FCurrentFromBatch = false;
        FBatchRowsEnded = false;
    }
}

void TDBRecordset::PushError(const EDBClientError& e)
{
    auto result = std::make_unique<TResult>();
    result->Errors = e.Errors();
    FResults.push_back(std::move(result));
    FCurrentFromBatch = false;
    FBatchRowsEnded = false;
    FConnection->FErrors = e.Errors();
}

bool TDBRecordset::FetchOne(TDBRowSink* Sink)
{
    if (FResults.size() != 1)
        return false;
    if (FetchInto(*FResults.front(), Sink))
        return true;
    // The result read row by row was the batch's last: the batch runs to its
    // end now, so that an error raised after the rows (a later row that
    // failed, a statement after it) reaches the reader here instead of being
    // lost when the recordset closes.
    // The every-result walk comes to the statements after it one by one.
    if (std::exchange(FBatchRowsEnded, false) && FBatch && !FEveryResult)
        AdvanceBatch(false);
    return false;
}

bool TDBRecordset::FetchInto(TResult& cur, TDBRowSink* Sink)
{
    if (!FCurrentFromBatch || !FBatch)
        return false;
    if (FMaxRecords > 0 && static_cast<int>(cur.Rows.size()) + FDropped >= FMaxRecords) {
        FCurrentFromBatch = false;
        return false;
    }
    bool read = false;
    try {
        if (Sink) {
            read = FBatch->FetchRowInto(*Sink);
            if (read)
                ++FDropped;   // handed over, never kept
        } else {
            QVariantList row = std::move(FSpareRow);
            row.clear();
            read = FBatch->FetchRow(row);
            if (read)
                cur.Rows.push_back(std::move(row));
        }
    } catch (const EDBClientError& e) {
        if (!FEveryResult)
            throw;
        // The rows end at the one that failed; its error is the next result.
        PushError(e);
        return false;
    }
    if (!read) {
        FCurrentFromBatch = false;
        FBatchRowsEnded = true;
    }
    return read;
}

void TDBRecordset::FetchAll()
{
    while (FetchOne()) {
    }
}

void TDBRecordset::Start(TCursorLocation loc)
{
    AdvanceBatch(true);
    if (loc == TCursorLocation::clUseClient)
        Detach();
    if (!FResults.empty())
        MoveFirst();
}

void TDBRecordset::Detach()
{
    if (!FBatch)
        return;
    if (!FResults.empty() && FCurrentFromBatch)
        while (FetchInto(*FResults.back())) {
        }
    FCurrentFromBatch = false;
    AdvanceBatch(false);
    ReleaseBatch();
}

void TDBRecordset::Close()
{
    FFetching = false;
    if (FBatch) {
        FCurrentFromBatch = false;
        auto batch = std::move(FBatch);
        ReleaseBatch();
        batch->Finish();
    }
    FResults.clear();
    FRow = -1;
    FEof = FBof = true;
}

void TDBRecordset::CheckActive() const
{
    if (FResults.empty())
        throw EDBClientError::ClientError(QStringLiteral("Operation is not allowed when the object is closed."));
}

bool TDBRecordset::Active() const { return !FResults.empty() && FResults.front()->HasColumns; }

qint64 TDBRecordset::ResultRowsAffected() const { return FResults.empty() ? -1 : FResults.front()->RowsAffected; }

bool TDBRecordset::ResultRowsCounted() const { return FResults.empty() || FResults.front()->RowsCounted; }

const TDBErrors& TDBRecordset::ResultMessages() const
{
    static const TDBErrors none;
    return FResults.empty() ? none : FResults.front()->Messages;
}

const TDBErrors& TDBRecordset::ResultErrors() const
{
    static const TDBErrors none;
    return FResults.empty() ? none : FResults.front()->Errors;
}

int TDBRecordset::FieldCount() const { return FResults.empty() ? 0 : FResults.front()->Fields.size(); }

const TDBFieldDef& TDBRecordset::FieldDef(int index) const
{
    CheckActive();
    return FResults.front()->Fields.at(index);
}

const QList<TDBFieldDef>& TDBRecordset::FieldDefs() const
{
    static const QList<TDBFieldDef> none;
    return FResults.empty() ? none : FResults.front()->Fields;
}

int TDBRecordset::FieldIndex(const QString& name) const
{
    if (FResults.empty())
        return -1;
    const auto& f = FResults.front()->Fields;
    for (int i = 0; i < f.size(); ++i)
        if (f[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TDBRecordset::Eof() const { return FEof; }
bool TDBRecordset::Bof() const { return FBof; }

void TDBRecordset::MoveFirst()
{
    CheckActive();
    auto& rows = FResults.front()->Rows;
    if (rows.empty())
        FetchOne();
    if (rows.empty()) {
        FRow = -1;
        FEof = FBof = true;
    } else {
        FRow = 0;
        FEof = FBof = false;
    }
}

void TDBRecordset::MoveNext()
{
    CheckActive();
    if (FEof)
        return;
    auto& rows = FResults.front()->Rows;
    if (FForwardOnly && FCurrentFromBatch && FRow + 1 == static_cast<int>(rows.size())) {
        // Nothing behind the current row is read again: let it go.
        FDropped += static_cast<int>(rows.size());
        rows.back().clear();
        FSpareRow = std::move(rows.back());
        rows.clear();
        FRow = -1;
    }
    ++FRow;
    if (FRow >= static_cast<int>(rows.size()))
        FetchOne();
    if (FRow >= static_cast<int>(rows.size())) {
        FRow = static_cast<int>(rows.size());
        FEof = true;
    } else {
        FBof = false;
    }
}

void TDBRecordset::MovePrior()
{
    CheckActive();
    if (FBof)
        return;
    if (FRow <= 0) {
        FRow = -1;
        FBof = true;
        return;
    }
    --FRow;
    FEof = false;
}

void TDBRecordset::MoveLast()
{
    CheckActive();
    FetchAll();
    auto& rows = FResults.front()->Rows;
    if (rows.empty()) {
        FRow = -1;
        FEof = FBof = true;
    } else {
        FRow = static_cast<int>(rows.size()) - 1;
        FEof = FBof = false;
    }
}

int TDBRecordset::MoveBy(int distance)
{
    int moved = 0;
    while (distance > 0 && !FEof) {
        MoveNext();
        if (FEof)
            break;
        ++moved;
        --distance;
    }
    while (distance < 0 && !FBof) {
        MovePrior();
        if (FBof)
            break;
        --moved;
        ++distance;
    }
    return moved;
}

int TDBRecordset::RecNo() const { return (FEof || FBof) ? -1 : FRow + FDropped; }

int TDBRecordset::RecordCount()
{
    CheckActive();
    FetchAll();
    return static_cast<int>(FResults.front()->Rows.size());
}

int TDBRecordset::FetchedCount() const
{
    return FResults.empty() ? 0 : static_cast<int>(FResults.front()->Rows.size()) + FDropped;
}

QVariant TDBRecordset::Value(int index) const
{
    CheckActive();
    const auto& rows = FResults.front()->Rows;
    if (FEof || FBof || FRow < 0 || FRow >= static_cast<int>(rows.size()))
        throw EDBClientError::ClientError(
            QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."));
    const QVariantList& row = rows[static_cast<size_t>(FRow)];
    if (index < 0 || index >= row.size())
        throw EDBClientError::ClientError(QStringLiteral("Field index %1 out of range").arg(index));
    return row[index];
}

QVariant TDBRecordset::Value(const QString& name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        throw EDBClientError::ClientError(QStringLiteral("Field '%1' not found").arg(name));
    return Value(i);
}

bool TDBRecordset::IsNull(int index) const
{
    const QVariant v = Value(index);
    return !v.isValid() || v.isNull();
}

bool TDBRecordset::ReadRow(TDBRowSink& Sink)
{
    CheckActive();
    auto& rows = FResults.front()->Rows;
    if (FRow < 0 && !FBof && !FEof) {
        // The rows before were handed over: the next one comes from the batch.
        if (FetchOne(&Sink))
            return true;
        FRow = static_cast<int>(rows.size());
        FEof = true;
        return false;
    }
    if (FEof || FBof)
        return false;
    dbclient_detail::HandRow(rows[static_cast<std::size_t>(FRow)], Sink, FieldDefs());
    if (FForwardOnly && FCurrentFromBatch && FRow + 1 == static_cast<int>(rows.size())) {
        // The rows kept are all read: from here on they go straight to the sinks.
        FDropped += static_cast<int>(rows.size());
        rows.clear();
        FRow = -1;
        return true;
    }
    MoveNext();
    return true;
}

bool TDBRecordset::NextRecordset()
{
    if (!FResults.empty()) {
        if (FResults.size() == 1)
            FCurrentFromBatch = false;   // the rest of its rows are skipped
        FResults.pop_front();
    }
    FDropped = 0;
    if (FResults.empty() && FBatch) {
        try {
            AdvanceBatch(true);
        } catch (const EDBClientError& e) {
            ReleaseBatch();
            FConnection->Fail(e);
        }
    }
    if (FResults.empty()) {
        FRow = -1;
        FEof = FBof = true;
        return false;
    }
    MoveFirst();
    return true;
}

void TDBRecordset::FetchAsync(int rowsPerStep)
{
    CheckActive();
    FFetching = true;
    std::weak_ptr<bool> alive = FAlive;
    QTimer::singleShot(0, [this, alive, rowsPerStep] {
        if (auto a = alive.lock(); a && *a)
            AsyncStep(rowsPerStep);
    });
}

void TDBRecordset::AsyncStep(int rowsPerStep)
{
    if (!FFetching)
        return;
    bool more = true;
    try {
        for (int i = 0; i < std::max(1, rowsPerStep) && more; ++i)
            more = FetchOne();
    } catch (const EDBClientError& e) {
        FFetching = false;
        ReleaseBatch();
        if (OnFetchComplete)
            OnFetchComplete(*this, &e);
        return;
    } catch (const std::exception& e) {
        FFetching = false;
        ReleaseBatch();
        const EDBClientError err = EDBClientError::ClientError(QString::fromLocal8Bit(e.what()));
        if (OnFetchComplete)
            OnFetchComplete(*this, &err);
        return;
    }
    const int fetched = FetchedCount();
    if (more) {
        if (OnFetchProgress)
            OnFetchProgress(*this, fetched, -1);
        std::weak_ptr<bool> alive = FAlive;
        QTimer::singleShot(0, [this, alive, rowsPerStep] {
            if (auto a = alive.lock(); a && *a)
                AsyncStep(rowsPerStep);
        });
        return;
    }
    FFetching = false;
    if (FEof && FRow >= 0 && FRow < fetched)
        FEof = false;   // rows arrived behind a reader that had run out
    if (OnFetchProgress)
        OnFetchProgress(*this, fetched, fetched);
    if (OnFetchComplete)
        OnFetchComplete(*this, nullptr);
}

} // namespace kvx
