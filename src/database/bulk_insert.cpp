#include "database/bulk_insert.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/host_files.h"
#include "core/kovara_warning.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/main_business_area_session.h"
#include "database/transaction_guard.h"
#include "database/xquery.h"
#include "platform/dbclient.h"
#include "platform/sqlengine/embedded_database.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QUuid>

namespace kvx {

namespace {

const QChar kCR = u'\r';
const QString kLoadFailed = QStringLiteral("Dosyadan veritabanına bulk insert işleminde hata: \r\n");
const QString kOracleCheckFailed = QStringLiteral("Oracle için bulk insert yapılabilir mi kontrolünde hata: \r\n");
constexpr qsizetype kWriteBuffer = 65536;
// SQL Server takes at most 1,000 rows in one VALUES list.
constexpr int kRowsPerStatement = 1000;

#define KVX_BULK_FIELD(Type, Name)                                                                          \
public:                                                                                                     \
    HRESULT Get_##Name(Type* Value) override                                                               \
    {                                                                                                       \
        *Value = F##Name;                                                                                   \
        return S_OK;                                                                                        \
    }                                                                                                       \
    HRESULT Set_##Name(const Type& Value) override                                                         \
    {                                                                                                       \
        F##Name = Value;                                                                                    \
        return S_OK;                                                                                        \
    }                                                                                                       \
    Type F##Name{};

template <class I>
class TBulkObject : public TInterfacedObject, public virtual I {
protected:
    void* GetInterface(const QUuid& iid) override
    {
        if (iid == I::IID())
            return static_cast<I*>(this);
        return TInterfacedObject::GetInterface(iid);
    }
};

class TQueryInfo final : public TBulkObject<IKvxQueryInfo> {
    KVX_QUERY_INFO_PROPERTIES(KVX_BULK_FIELD)
};

class TOptions final : public TBulkObject<IKvxSqlBulkInsertOptions> {
    KVX_BULK_OPTION_PROPERTIES(KVX_BULK_FIELD)
};

#undef KVX_BULK_FIELD

template <class T, class I>
T OptionOf(I* options, HRESULT (I::*get)(T*))
{
    T v{};
    ClearErrorInfo();
    OleCheck((options->*get)(&v));
    return v;
}

// Reads a data file row by row (CR LF line ends, values split at the
// terminator). The file is read in large blocks and the values are handed
// over as the UTF-8 bytes of the block (a load reads millions of rows), or
// each decoded on its own for the statements.
class TDataFileReader {
public:
    TDataFileReader(const QString& path, const QString& terminator, int fieldCount)
        : FFile(path), FTerminator(terminator.toUtf8()), FFieldCount(fieldCount)
    {
        if (!FFile.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("The data file %1 cannot be read: %2").arg(path, FFile.errorString()));
    }
    // The next row's values, as bytes that stay valid until the next call;
    // false at the end of the file.
    bool Next(std::vector<TLoadValue>& values)
    {
        QByteArrayView line;
        if (!NextLine(line))
            return false;
        ++FLine;
        if (line.endsWith('\r'))
            line.chop(1);
        values.clear();
        if (FTerminator.isEmpty()) {
            // Every character a value of its own.
            FPieces.clear();
            for (const QString& piece : QString::fromUtf8(line).split(QString()))
                FPieces.append(piece.toUtf8());
            for (const QByteArray& piece : std::as_const(FPieces))
                values.push_back(TLoadValue::Text(piece.constData(), piece.size()));
        } else {
            for (qsizetype from = 0;;) {
                const qsizetype at = line.indexOf(FTerminator, from);
                const QByteArrayView value = line.sliced(from, (at < 0 ? line.size() : at) - from);
                values.push_back(TLoadValue::Text(value.data(), value.size()));
                if (at < 0)
                    break;
                from = at + FTerminator.size();
            }
        }
        if (FFieldCount > 0 && static_cast<qsizetype>(values.size()) != FFieldCount)
            throw Exception(QStringLiteral("Line %1 of the data file %2 holds %3 values instead of %4")
                                .arg(FLine)
                                .arg(FFile.fileName())
                                .arg(values.size())
                                .arg(FFieldCount));
        return true;
    }
    bool Next(QStringList& values)
    {
        if (!Next(FViews))
            return false;
        values.resize(static_cast<qsizetype>(FViews.size()));
        for (size_t i = 0; i < FViews.size(); ++i)
            values[static_cast<qsizetype>(i)] = QString::fromUtf8(FViews[i].Data, FViews[i].Size);
        return true;
    }

private:
    // The next line without its LF; false at the end of the file.
    bool NextLine(QByteArrayView& line)
    {
        while (true) {
            const qsizetype lf = FBlock.indexOf('\n', FPos);
            if (lf >= 0) {
                line = QByteArrayView(FBlock).sliced(FPos, lf - FPos);
                FPos = lf + 1;
                return true;
            }
            if (FFile.atEnd()) {
                if (FPos >= FBlock.size())
                    return false;
                line = QByteArrayView(FBlock).sliced(FPos);
                FPos = FBlock.size();
                return true;
            }
            FBlock.remove(0, FPos);
            FPos = 0;
            const QByteArray more = FFile.read(kReadBlock);
            if (more.isEmpty() && FFile.error() != QFileDevice::NoError)
                throw Exception(QStringLiteral("The data file %1 cannot be read: %2").arg(FFile.fileName(), FFile.errorString()));
            FBlock += more;
        }
    }

    static constexpr qsizetype kReadBlock = 1 << 20;
    QFile FFile;
    QByteArray FTerminator;
    int FFieldCount;
    int FLine = 0;
    QByteArray FBlock;
    qsizetype FPos = 0;
    QByteArrayList FPieces;            // the values of a line without a terminator
    std::vector<TLoadValue> FViews;    // the bytes the statements' texts are read from
};

// This system's loader: the rows go through the session's pooled connection
// as multi-row inserts in one transaction (on the embedded database the
// connection binds each batch to one prepared INSERT it keeps).
class TDefaultLoader final : public TBulkObject<IKvxSqlBulkInsert> {
public:
    HRESULT CanLoadIntoOracle(IKvxSqlBulkInsertOptions*, WordBool* Result) override
    {
        *Result = VARIANT_FALSE; // Oracle takes no multi-row VALUES lists
        return S_OK;
    }

    HRESULT Load(IKvxSqlBulkInsertOptions* Options) override
    {
        return SafeCall(IKvxSqlBulkInsert::IID(), [&] { LoadFile(*Options); });
    }

private:
    // The rows as multi-row INSERTs of string literals.
    static void InsertRows(TDBConnection& connection, const QString& head, TDataFileReader& reader)
    {
        QString statement;
        int rows = 0;
        QStringList values;
        const auto flush = [&] {
            if (rows > 0)
                connection.Execute(statement);
            statement.clear();
            rows = 0;
        };
        while (reader.Next(values)) {
            statement += rows == 0 ? head : QStringLiteral(",");
            statement += u'(';
            for (qsizetype i = 0; i < values.size(); ++i) {
                if (i > 0)
                    statement += u',';
                statement += values[i].isEmpty() ? QStringLiteral("NULL") : SQLQuotedStr(values[i]);
            }
            statement += u')';
            if (++rows == kRowsPerStatement)
                flush();
        }
        flush();
    }

    static void LoadFile(IKvxSqlBulkInsertOptions& o)
    {
        using O = IKvxSqlBulkInsertOptions;
        const QString database = OptionOf(&o, &O::Get_DatabaseName);
        const QString table = OptionOf(&o, &O::Get_DestinationTableName);
        TBasisClass* session = CurrentBasisClass();
        if (!session)
            throw Exception(QStringLiteral("The bulk loader needs a session on the calling thread"));
        if (!database.isEmpty() && database.compare(session->DataBaseName(), Qt::CaseInsensitive) != 0)
            throw Exception(QStringLiteral("The bulk loader loads into the session's database %1 only, not %2")
                                .arg(session->DataBaseName(), database));
        if (DialectOf(static_cast<TDataBaseType>(OptionOf(&o, &O::Get_DatabaseType))).SpeaksPlSql())
            throw Exception(QStringLiteral("The bulk loader cannot load into Oracle"));

        QString head = QStringLiteral("INSERT INTO ") + table;
        // The family's loaders take the column names joined by ";"; a list
        // joined by "," is read the same way.
        const QString mappings = OptionOf(&o, &O::Get_DestinationColumnMappings).trimmed().replace(u';', u',');
        if (!mappings.isEmpty())
            head += QStringLiteral(" (") + mappings + u')';
        head += QStringLiteral(" VALUES ");

        TDataFileReader reader(OptionOf(&o, &O::Get_DataFilePath), OptionOf(&o, &O::Get_FieldTerminator),
                               OptionOf(&o, &O::Get_FieldCount));
        TXQuery query;
        TDBConnection& connection = QueryConnection(query);
        const bool keepIdentity = FromWordBool(OptionOf(&o, &O::Get_KeepIdentity));
        TTransactionGuard transaction(connection);
        if (keepIdentity)
            connection.Execute(QStringLiteral("SET IDENTITY_INSERT ") + table + QStringLiteral(" ON"));
        auto identityOff = qScopeGuard([&] {
            if (keepIdentity) {
                try {
                    connection.Execute(QStringLiteral("SET IDENTITY_INSERT ") + table + QStringLiteral(" OFF"));
                } catch (const std::exception&) {
                    // The rollback that follows a failure ends the setting with the transaction.
                }
            }
        });
        // The embedded database takes the rows straight from the file; other
        // servers (and tables that take rows only through statements) take
        // multi-row INSERTs.
        QStringList columns;
        if (!mappings.isEmpty())
            for (const QString& c : mappings.split(u','))
                columns << c.trimmed();
        if (EmbeddedLoadTextRows(connection, table.trimmed(), columns, OptionOf(&o, &O::Get_FieldCount),
                                 [&](std::vector<TLoadValue>& values) { return reader.Next(values); }) < 0)
            InsertRows(connection, head, reader);
        identityOff.dismiss();
        if (keepIdentity)
            connection.Execute(QStringLiteral("SET IDENTITY_INSERT ") + table + QStringLiteral(" OFF"));
        transaction.Commit();
    }
};

template <class T>
void Register(const QString& progId, const QUuid& classId)
{
    RegisterComObjectFactory(progId, classId, [] { return IPtr<IUnknown>(new T); });
}

struct TDefaultServerRegistration {
    TDefaultServerRegistration() { RegisterDefaultBulkInsertServer(); }
};
const TDefaultServerRegistration gDefaultServerRegistration;

template <class I>
IPtr<I> CreateBulkObject(const QUuid& classId)
{
    const IPtr<I> object = CreateComObject(classId).template As<I>();
    if (!object)
        throw EOleSysError(StatusText(E_NOINTERFACE), E_NOINTERFACE);
    return object;
}

// Runs one automation call with the thread's error information cleared
// first, so that a failure raises with the description the callee recorded.
template <class F>
void Check(F&& call)
{
    ClearErrorInfo();
    OleCheck(std::forward<F>(call)());
}

// One letter of a flag, upper-cased as the server expects it.
QString FlagLetter(QChar c, bool lettersOnly)
{
    if (lettersOnly && !(c >= u'a' && c <= u'z'))
        return QString(c);
    return QString(c).toUpper();
}

} // namespace

const QUuid& KvxSqlBulkInsertClassId()
{
    static const QUuid id(QStringLiteral("{373806A0-C99A-4362-8B60-4B8A3DDF1A21}"));
    return id;
}

const QUuid& KvxSqlBulkInsertOptionsClassId()
{
    static const QUuid id(QStringLiteral("{DB3230C2-85E0-449E-9210-649CCB8D3F60}"));
    return id;
}

const QUuid& KvxQueryInfoClassId()
{
    static const QUuid id(QStringLiteral("{3F4E1DEB-6DF5-40D5-BB40-931DE59BADE8}"));
    return id;
}

void RegisterDefaultBulkInsertServer()
{
    Register<TDefaultLoader>(QStringLiteral("KvxSqlBulkInsert.KvxSqlBulkInsert"), KvxSqlBulkInsertClassId());
    Register<TOptions>(QStringLiteral("KvxSqlBulkInsert.KvxSqlBulkInsertOptions"), KvxSqlBulkInsertOptionsClassId());
    Register<TQueryInfo>(QStringLiteral("KvxSqlBulkInsert.KvxQueryInfo"), KvxQueryInfoClassId());
}

// ---- Engine ------------------------------------------------------------------------------------

TKvxSqlBulkInsertEngine::TKvxSqlBulkInsertEngine(const QString& DestinationTableName)
    : DestinationTableName(DestinationTableName)
{
    if (const TBasisClass* session = CurrentBasisClass()) {
        HostName = session->DB_HostName();
        DatabaseName = session->DataBaseName();
        DBUserName = session->DB_UserName();
        DBUserPassword = session->DB_PassWord();
    }
    FilePath = MakeDataFileName();
    FBuffer.reserve(kWriteBuffer);
    OpenDataFile(FilePath);
}

TKvxSqlBulkInsertEngine::~TKvxSqlBulkInsertEngine()
{
    CloseDataFile();
    try {
        if (!HasCustomPrgParam(QStringLiteral("GENEL"), QStringLiteral("KVXPROFILER")))
            QFile::remove(FilePath);
    } catch (const std::exception&) {
        QFile::remove(FilePath); // without the parameters nothing asks to keep the file
    }
}

QString TKvxSqlBulkInsertEngine::MakeDataFileName() const
{
    return GetWorkTempFolder() + DestinationTableName + QUuid::createUuid().toString(QUuid::WithBraces).toUpper()
         + QStringLiteral(".txt");
}

void TKvxSqlBulkInsertEngine::OpenDataFile(const QString& FileName)
{
    CloseDataFile();
    if (QFile::exists(FileName))
        QFile::remove(FileName);
    auto file = std::make_unique<QFile>(FileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw Exception(QStringLiteral("The data file %1 cannot be created: %2").arg(FileName, file->errorString()));
    FFile = std::move(file);
}

void TKvxSqlBulkInsertEngine::CloseDataFile() noexcept
{
    if (!FFile)
        return;
    if (!FBuffer.isEmpty())
        FFile->write(FBuffer); // a short write shows as a failed load, which reads the file
    FBuffer.clear();
    FFile->close();
    FFile.reset();
}

void TKvxSqlBulkInsertEngine::WriteLine(const QString& Text)
{
    if (!FFile)
        throw Exception(QStringLiteral("The data file %1 takes no more rows").arg(FilePath));
    FBuffer += Text.toUtf8();
    FBuffer += "\r\n";
    FlushBufferWhenFull();
}

void TKvxSqlBulkInsertEngine::FlushBufferWhenFull()
{
    if (FBuffer.size() < kWriteBuffer)
        return;
    if (FFile->write(FBuffer) != FBuffer.size())
        throw Exception(QStringLiteral("The data file %1 cannot be written: %2").arg(FilePath, FFile->errorString()));
    FBuffer.clear();
}

void TKvxSqlBulkInsertEngine::AddRow(const QStringList& Values)
{
    if (Values.isEmpty())
        throw Exception(QStringLiteral("A row of the bulk insert needs at least one value"));
    if (!FFile)
        throw Exception(QStringLiteral("The data file %1 takes no more rows").arg(FilePath));
    // The values are encoded straight into the write buffer, without the
    // joined line as a text of its own.
    QStringEncoder utf8(QStringEncoder::Utf8);
    qsizetype most = 2 + (Values.size() - 1) * utf8.requiredSpace(FieldTerminator.size());
    for (const QString& v : Values)
        most += utf8.requiredSpace(v.size());
    const qsizetype at = FBuffer.size();
    FBuffer.resize(at + most);
    char* const begin = FBuffer.data();
    char* out = begin + at;
    for (qsizetype i = 0; i < Values.size(); ++i) {
        if (i > 0)
            out = utf8.appendToBuffer(out, FieldTerminator);
        out = utf8.appendToBuffer(out, Values[i]);
    }
    *out++ = '\r';
    *out++ = '\n';
    FBuffer.truncate(out - begin);
    FlushBufferWhenFull();
    FieldCount = static_cast<std::int32_t>(Values.size());
    ++FRowCount;
}

void TKvxSqlBulkInsertEngine::AddRowField(const QString& Value)
{
    FRow += Value;
    FRow += FieldTerminator;
}

void TKvxSqlBulkInsertEngine::SaveRow()
{
    FRow.chop(FieldTerminator.size());
    WriteLine(FRow);
    FRow.clear();
    ++FRowCount;
}

void TKvxSqlBulkInsertEngine::Run(const QString& SQL)
{
    if (FRunner) {
        FRunner(SQL);
        return;
    }
    TXQuery query;
    query.Execute(SQL);
}

bool TKvxSqlBulkInsertEngine::TableExists(const QString& TableName)
{
    TXQuery query;
    if (!query.RecSQL(QStringLiteral("SELECT OBJECT_ID(") + SQLQuotedStr(TableName) + u')'))
        return false;
    const QString id = query.Field(0)->AsString();
    return id != u"0" && !id.isEmpty();
}

bool TKvxSqlBulkInsertEngine::UsesTriggerBlocks() const
{
    return CurrentDialect().FillsIdentityByTrigger() && KeepIdentity && !TriggerName.isEmpty()
        && !SequenceName.isEmpty();
}

void TKvxSqlBulkInsertEngine::FillQueryInfo(IKvxQueryInfo& Info) const
{
    const TBasisClass* session = CurrentBasisClass();
    if (!session || !DialectOf(session->DataBaseType()).SpeaksTransactSql()
        || session->KovaraPrg() != TKovaraProgram::kpSarnit)
        return;
    TG_VClass* gv = CurrentGVClass();
    if (!gv)
        return;
    const IStackGlobalPtr stack = TGVSGProvider().GetStackGlobal(GetCurrentDataGlobal());
    stack->EnterIPSBlock();
    auto leave = qScopeGuard([&] { stack->LeaveIPSBlock(); });
    Check([&] { return Info.Set_ModuleNo(gv->Kovara_Modul()); });
    Check([&] { return Info.Set_ProgramNo(gv->Kovara_Program()); });
    Check([&] { return Info.Set_UserNo(gv->Kovara_User()); });
    Check([&] { return Info.Set_LoginName(gv->LoginName()); });
    Check([&] { return Info.Set_ComputerName(gv->ClientName()); });
    Check([&] { return Info.Set_LogFlag(FlagLetter(gv->Log_Tutulacak(), false)); });
    Check([&] { return Info.Set_OldRecordLogFlag(FlagLetter(gv->OldLogRec(), true)); });
    const QString programFile = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    Check([&] { return Info.Set_ProgramFileName(programFile); });
    Check([&] { return Info.Set_MenuCaption(gv->Kovara_Menu_Baslik()); });
    Check([&] { return Info.Set_BranchCode(gv->Kovara_Sube()); });
}

void TKvxSqlBulkInsertEngine::ReopenUnlessKept()
{
    if (!HasCustomPrgParam(QStringLiteral("GENEL"), QStringLiteral("KVXPROFILER")))
        OpenDataFile(FilePath);
}

bool TKvxSqlBulkInsertEngine::BulkInsertFromFile()
{
    const auto loader = CreateBulkObject<IKvxSqlBulkInsert>(KvxSqlBulkInsertClassId());
    const auto options = CreateBulkObject<IKvxSqlBulkInsertOptions>(KvxSqlBulkInsertOptionsClassId());
    const auto info = CreateBulkObject<IKvxQueryInfo>(KvxQueryInfoClassId());
    Check([&] { return options->Set_QueryInfo(info); });
    FillQueryInfo(*info);
    const TBasisClass* session = CurrentBasisClass();
    const TDataBaseType type = session ? session->DataBaseType() : TDataBaseType::dtMsSQL;
    Check([&] { return options->Set_HostName(HostName); });
    Check([&] { return options->Set_DatabaseName(DatabaseName); });
    Check([&] { return options->Set_UserName(DBUserName); });
    Check([&] { return options->Set_Password(DBUserPassword); });
    Check([&] { return options->Set_DestinationTableName(DestinationTableName); });
    Check([&] { return options->Set_DataFilePath(FilePath); });
    Check([&] { return options->Set_FieldTerminator(FieldTerminator); });
    Check([&] { return options->Set_FieldCount(FieldCount); });
    Check([&] { return options->Set_KeepIdentity(ToWordBool(KeepIdentity)); });
    Check([&] { return options->Set_DatabaseType(static_cast<std::int32_t>(type)); });
    Check([&] { return options->Set_DestinationColumnMappings(DestinationColumnMappings); });

    // Once the trigger is off, every way out switches it on again: left off,
    // it would stop numbering the rows of every other user of the table.
    bool triggerOff = false;
    try {
        CloseDataFile();
        if (UsesTriggerBlocks()) {
            Run(GetDisableTriggerBlock(TriggerName));
            triggerOff = true;
        }
        Check([&] { return loader->Load(options.get()); });
        if (triggerOff) {
            Run(GetEnableTriggerBlock(TriggerName, SequenceName, FRowCount));
            triggerOff = false;
        }
        if (DialectOf(type).RebuildsIndexesAfterBulkLoad() && RebuildIndex && TableExists(DestinationTableName)) {
            const QString maintenance = GetIndexMaintenanceSQL(GetSQLServerVersionIndex());
            try {
                Run(maintenance);
            } catch (const std::exception&) {
                // The rows are in; an index left as it was only costs speed.
            }
        }
        ReopenUnlessKept();
    } catch (const std::exception& e) {
        QString message = ExceptionMessage(e);
        if (triggerOff) {
            // The sequence moves past every row the load may have brought.
            try {
                Run(GetEnableTriggerBlock(TriggerName, SequenceName, FRowCount));
            } catch (const std::exception& again) {
                message += QStringLiteral("\r\n") + ExceptionMessage(again);
            }
        }
        RaiseWarning(kLoadFailed + message);
    }
    return true;
}

bool TKvxSqlBulkInsertEngine::HasOracleDataAccess()
{
    const auto loader = CreateBulkObject<IKvxSqlBulkInsert>(KvxSqlBulkInsertClassId());
    const auto options = CreateBulkObject<IKvxSqlBulkInsertOptions>(KvxSqlBulkInsertOptionsClassId());
    const TBasisClass* session = CurrentBasisClass();
    Check([&] { return options->Set_HostName(HostName); });
    Check([&] { return options->Set_DatabaseName(DatabaseName); });
    Check([&] { return options->Set_UserName(DBUserName); });
    Check([&] { return options->Set_Password(DBUserPassword); });
    const TDataBaseType type = session ? session->DataBaseType() : TDataBaseType::dtMsSQL;
    Check([&] { return options->Set_DatabaseType(static_cast<std::int32_t>(type)); });
    try {
        CloseDataFile();
        WordBool answer = VARIANT_FALSE;
        Check([&] { return loader->CanLoadIntoOracle(options.get(), &answer); });
        ReopenUnlessKept();
        return FromWordBool(answer);
    } catch (const std::exception& e) {
        RaiseWarning(kOracleCheckFailed + ExceptionMessage(e));
    }
}

// ---- Statement texts -------------------------------------------------------------------------------

QString TKvxSqlBulkInsertEngine::GetDisableTriggerBlock(const QString& Trigger)
{
    return QStringLiteral("BEGIN") + kCR + QStringLiteral("EXECUTE IMMEDIATE ")
         + SQLQuotedStr(QStringLiteral("ALTER TRIGGER ") + Trigger + QStringLiteral(" DISABLE")) + u';' + kCR
         + QStringLiteral("END;");
}

QString TKvxSqlBulkInsertEngine::GetSequenceBumpBlock(const QString& Sequence, std::int32_t Count)
{
    if (Count <= 0)
        return QStringLiteral("BEGIN") + kCR;
    return QStringLiteral("DECLARE NUMBERTEST NUMBER(10);") + kCR + QStringLiteral("BEGIN") + kCR
         + QStringLiteral("EXECUTE IMMEDIATE ")
         + SQLQuotedStr(QStringLiteral("ALTER SEQUENCE ") + Sequence + QStringLiteral(" INCREMENT BY ")
                        + QString::number(Count))
         + u';' + kCR + QStringLiteral("SELECT ") + Sequence + QStringLiteral(".NEXTVAL INTO NUMBERTEST FROM DUAL;")
         + kCR + QStringLiteral("EXECUTE IMMEDIATE ")
         + SQLQuotedStr(QStringLiteral("ALTER SEQUENCE ") + Sequence + QStringLiteral(" INCREMENT BY 1")) + u';' + kCR;
}

QString TKvxSqlBulkInsertEngine::GetEnableTriggerBlock(const QString& Trigger, const QString& Sequence,
                                                       std::int32_t Count)
{
    return GetSequenceBumpBlock(Sequence, Count) + QStringLiteral("EXECUTE IMMEDIATE ")
         + SQLQuotedStr(QStringLiteral("ALTER TRIGGER ") + Trigger + QStringLiteral(" ENABLE")) + u';' + kCR
         + QStringLiteral("END;") + kCR;
}

QString TKvxSqlBulkInsertEngine::GetIndexMaintenanceSQL(int SQLServerVersionIndex) const
{
    if (SQLServerVersionIndex >= 7)
        return QStringLiteral("EXEC  KSP_INDEXMAINTANCE ") + SQLQuotedStr(DestinationTableName) + QStringLiteral(", 40");
    return QStringLiteral("DBCC DBREINDEX (") + SQLQuotedStr(DestinationTableName) + u',' + SQLQuotedStr(QString())
         + QStringLiteral(", 70)");
}

} // namespace kvx
