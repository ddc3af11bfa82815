#include "automation/registry/kovara_registry.h"

#include "automation/variant_errors.h"
#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/sql_dialect.h"
#include "database/company_switch.h"
#include "database/connection_params.h"
#include "database/database_errors.h"
#include "database/internal_log.h"
#include "database/transaction_guard.h"
#include "database/xquery.h"
#include "platform/codepage_1254.h"
#include "platform/dbclient.h"
#include "platform/format_settings.h"
#include "platform/text_trim.h"

#include <cmath>

namespace kvx {

namespace {

const QString kNullKeyOrName = QStringLiteral("Kovara key/AName value cannot be null");

// Only the letters a to z change; Turkish letters stay as they are, so a key
// written by any client finds the same row.
QString UpperAZ(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    return r;
}

TBasisClass& Session()
{
    TBasisClass* s = CurrentBasisClass();
    if (!s)
        throw Exception(QStringLiteral("The key/value store needs a session on this thread"));
    return *s;
}

TDataBaseType SessionDBType()
{
    TBasisClass* s = CurrentBasisClass();
    return s ? s->DataBaseType() : TDataBaseType::dtMsSQL;
}

// A text as the blob column keeps it. Oracle: the 8-bit code page. Elsewhere
// the text's UTF-16 bytes, which readers tell from 8-bit text by the zero
// bytes that Latin letters bring; a text made only of letters outside Latin-1
// (Turkish, Cyrillic ...) has none, so such a text gets a closing zero
// character, which the reader drops again.
QVariant TextToBlob(const QString& text, TDataBaseType dbType)
{
    if (TrimBlanks(text).isEmpty())
        return QVariant();
    if (!DialectOf(dbType).StoresBlobTextAsUtf16())
        return ToCp1254(text);
    QByteArray bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    if (!bytes.contains('\0'))
        bytes.append(2, '\0');
    return bytes;
}

QString BlobToText(const QVariant& value, TDataBaseType dbType)
{
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() != QMetaType::QByteArray)
        return value.toString();
    const QByteArray bytes = value.toByteArray();
    if (!DialectOf(dbType).StoresBlobTextAsUtf16() || !bytes.contains('\0'))
        return FromCp1254(bytes);
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                                | (static_cast<unsigned char>(bytes[i + 1]) << 8))));
    if (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

bool IsDuplicateKey(const Exception& e)
{
    return IsDBErrorKind(dekDuplicateKey, e.Message()) || IsDBErrorKind(dekDuplicateIndexKey, e.Message());
}

} // namespace

// ---- Names ------------------------------------------------------------------------------

KovaraRegistryDispatch::KovaraRegistryDispatch()
    : TBasisAutoIntfObject(QStringLiteral("KovaraCOMLibrary50.tlb"), LIBID_KovaraCOMLibrary50(), IKvxRegistry::IID())
{
}

KovaraRegistryDispatch::~KovaraRegistryDispatch() = default;

void KovaraRegistryDispatch::OpenKey(const QString& Key, bool ForUser)
{
    DispatchResult(Operations().OpenKey(Key, ToWordBool(ForUser)));
}

void KovaraRegistryDispatch::CloseKey() { DispatchResult(Operations().CloseKey()); }

bool KovaraRegistryDispatch::ReadBool(const QString& Name)
{
    WordBool v = VARIANT_FALSE;
    DispatchResult(Operations().ReadBool(Name, &v));
    return FromWordBool(v);
}

double KovaraRegistryDispatch::ReadDate(const QString& Name)
{
    double v = 0;
    DispatchResult(Operations().ReadDate(Name, &v));
    return v;
}

double KovaraRegistryDispatch::ReadFloat(const QString& Name)
{
    double v = 0;
    DispatchResult(Operations().ReadFloat(Name, &v));
    return v;
}

int KovaraRegistryDispatch::ReadInteger(const QString& Name)
{
    std::int32_t v = 0;
    DispatchResult(Operations().ReadInteger(Name, &v));
    return v;
}

QString KovaraRegistryDispatch::ReadString(const QString& Name)
{
    QString v;
    DispatchResult(Operations().ReadString(Name, &v));
    return v;
}

QString KovaraRegistryDispatch::GetCurrentPath()
{
    QString v;
    DispatchResult(Operations().GetCurrentPath(&v));
    return v;
}

void KovaraRegistryDispatch::WriteBool(const QString& Name, bool Value)
{
    DispatchResult(Operations().WriteBool(Name, ToWordBool(Value)));
}

void KovaraRegistryDispatch::WriteDate(const QString& Name, double Value)
{
    DispatchResult(Operations().WriteDate(Name, Value));
}

void KovaraRegistryDispatch::WriteFloat(const QString& Name, double Value)
{
    DispatchResult(Operations().WriteFloat(Name, Value));
}

void KovaraRegistryDispatch::WriteInteger(const QString& Name, int Value)
{
    DispatchResult(Operations().WriteInteger(Name, Value));
}

void KovaraRegistryDispatch::WriteString(const QString& Name, const QString& Value)
{
    DispatchResult(Operations().WriteString(Name, Value));
}

// ---- The store --------------------------------------------------------------------------

KovaraRegistry::KovaraRegistry(IStackGlobalPtr BSG, bool InternalUsing)
    : TCreatorContext(BSG), FInternalUsing(InternalUsing), FBSG(std::move(BSG))
{
    // A connection of its own to the common database, made the way a query
    // switched to it would make one.
    TXQuery probe(nullptr);
    SwitchMultiLogin(probe, QStringLiteral("KOVARA"));
    FADOConnection = probe.CreateNewBlobConnection(false);
    FADOQuery = CreateADOQuery(FADOConnection.get());
    LeaveCreatorContext();
}

KovaraRegistry::~KovaraRegistry()
{
    // The connection belongs to the thread that opened it; a failure to
    // close it here leaves it to be freed with the object.
    try {
        RunInContext(FBSG, [this] { CloseConnection(); });
    } catch (const std::exception&) {
    }
}

void* KovaraRegistry::GetInterface(const QUuid& iid)
{
    if (iid == IKvxRegistry::IID())
        return static_cast<IKvxRegistry*>(this);
    return TBasisAutoIntfObject::GetInterface(iid);
}

void KovaraRegistry::CloseConnection()
{
    FRecordset.reset();
    if (FADOConnection && FADOConnection->Connected())
        FADOConnection->Close();
}

QString KovaraRegistry::BuildRegistryScope() const
{
    if (!FForUser)
        return QStringLiteral("Machine");
    TBasisClass& s = Session();
    const QString database =
        DialectOf(s.DataBaseType()).CompanyOwnerName(s.DataBaseName(), s.DB_UserName());
    return s.LoginName() + u'_' + database + u'_' + s.GetValue() + u'_' + QString::number(s.Kovara_User());
}

QString KovaraRegistry::BuildRegistryPath() const
{
    return RunInContext(FBSG, [this] {
        return UpperAZ(QString(FInternalUsing ? u'1' : u'0') + u'\\' + (FForUser ? u'1' : u'0') + u'\\'
                       + BuildRegistryScope() + u'\\' + FKey);
    });
}

void KovaraRegistry::CheckKeyAndName(const QString& Name) const
{
    if (TrimBlanks(FKey).isEmpty() || TrimBlanks(Name).isEmpty())
        throw KvxRegistryException(kNullKeyOrName);
}

bool KovaraRegistry::ReadRegistryValue(const QString& Name, bool Numeric)
{
    return RunInContext(FBSG, [&] {
        const QString column = Numeric ? QStringLiteral("REGNUMBERVAL") : QStringLiteral("REGBLOBVAL");
        const QString sql = QStringLiteral("SELECT ") + column + QStringLiteral(" FROM KOVARAREGISTRY ")
                            + QStringLiteral(" WHERE REGKEY = ") + SQLQuotedStr(BuildRegistryPath())
                            + QStringLiteral(" AND REGNAME = ") + SQLQuotedStr(UpperAZ(Name));
        if (!FADOConnection->Connected())
            FADOConnection->Open();
        FRecordset.reset();
        FADOQuery->Parameters().Clear();
        return ADORecSQL(*FADOQuery,
                         PrepareCommandText(false, SessionDBType(), sql, IsOneByteChannel(FADOConnection.get())),
                         &FRecordset);
    });
}

QVariant KovaraRegistry::CurrentValue() const
{
    return FRecordset && FRecordset->Active() && !FRecordset->Eof() ? FRecordset->Value(0) : QVariant();
}

void KovaraRegistry::WriteRegistryValue(const QString& Name, const QString& Value, bool Numeric)
{
    RunInContext(FBSG, [&] {
        QVariant number;
        QVariant blob;
        if (Numeric)
            number = StrToFloat(Value);
        else
            blob = TextToBlob(Value, SessionDBType());
        if (!FADOConnection->Connected())
            FADOConnection->Open();
        // The check and the write are one unit, and the table's key refuses a
        // second row: a writer that finds no row but loses the race to
        // insert updates the row the other one made.
        TTransactionGuard transaction(*FADOConnection);
        const bool exists = ReadRegistryValue(Name, true);
        FRecordset.reset();
        TDBParameters& params = FADOQuery->Parameters();
        params.Clear();
        params.AddParameter(QStringLiteral("P1"), ftString, BuildRegistryPath());
        params.AddParameter(QStringLiteral("P2"), ftString, UpperAZ(Name));
        params.AddParameter(QStringLiteral("P3"), ftFloat, number);
        params.AddParameter(QStringLiteral("P4"), ftBlob, blob);
        const QString update = QStringLiteral(
            "UPDATE KOVARAREGISTRY SET REGNUMBERVAL=:P3, REGBLOBVAL=:P4 WHERE REGKEY=:P1 AND REGNAME=:P2");
        FADOQuery->SetCommandText(exists ? update
                                         : QStringLiteral("INSERT INTO KOVARAREGISTRY (REGKEY, REGNAME, REGNUMBERVAL, "
                                                          "REGBLOBVAL) VALUES (:P1, :P2, :P3, :P4)"));
        try {
            ExecADOQuery(*FADOQuery);
        } catch (const Exception& e) {
            if (exists || !IsDuplicateKey(e))
                throw;
            FADOQuery->SetCommandText(update);
            ExecADOQuery(*FADOQuery);
        }
        transaction.Commit();
    });
}

double KovaraRegistry::ReadNumber(const QString& Name, const QString& TypeName, bool& Found)
{
    CheckKeyAndName(Name);
    Found = ReadRegistryValue(Name, true);
    if (!Found)
        return 0;
    // The name holds a text: its number is null, which converts to nothing.
    const QVariant v = CurrentValue();
    if (!v.isValid() || v.isNull())
        throw VariantCastError(QStringLiteral("Null"), TypeName);
    return v.toDouble();
}

void KovaraRegistry::WriteNumberText(const QString& Name, const QString& Text)
{
    CheckKeyAndName(Name);
    WriteRegistryValue(Name, Text, true);
}

// ---- Operations -------------------------------------------------------------------------

HRESULT KovaraRegistry::OpenKey(const QString& Key, WordBool ForUser)
{
    return SafeCall([&] {
        CloseConnection();
        FKey = TrimBlanks(Key);
        FForUser = ForUser != 0;
    });
}

HRESULT KovaraRegistry::CloseKey()
{
    return SafeCall([&] {
        CloseConnection();
        FKey.clear();
    });
}

HRESULT KovaraRegistry::ReadBool(const QString& Name, WordBool* Value)
{
    return SafeCall([&] {
        bool found = false;
        const double v = ReadNumber(Name, QStringLiteral("Integer"), found);
        *Value = ToWordBool(found && (VariantToInteger(v) & 0xFF) != 0);
    });
}

HRESULT KovaraRegistry::ReadDate(const QString& Name, double* Value)
{
    return SafeCall([&] {
        bool found = false;
        const double v = ReadNumber(Name, QStringLiteral("Date"), found);
        // A missing value has no date: the conversion of nothing to a date fails.
        if (!found)
            throw VariantCastError(QStringLiteral("Null"), QStringLiteral("Date"));
        *Value = v;
    });
}

HRESULT KovaraRegistry::ReadFloat(const QString& Name, double* Value)
{
    return SafeCall([&] {
        bool found = false;
        *Value = ReadNumber(Name, QStringLiteral("Double"), found);
    });
}

HRESULT KovaraRegistry::ReadInteger(const QString& Name, std::int32_t* Value)
{
    return SafeCall([&] {
        bool found = false;
        const double v = ReadNumber(Name, QStringLiteral("Integer"), found);
        *Value = found ? VariantToInteger(v) : 0;
    });
}

HRESULT KovaraRegistry::ReadString(const QString& Name, QString* Value)
{
    return SafeCall([&] {
        CheckKeyAndName(Name);
        if (!ReadRegistryValue(Name, false)) {
            *Value = QString();
            return;
        }
        const TDataBaseType type = RunInContext(FBSG, [] { return SessionDBType(); });
        *Value = DialectOf(type).KnownByNameOnly() ? QString() : BlobToText(CurrentValue(), type);
    });
}

HRESULT KovaraRegistry::GetCurrentPath(QString* Value)
{
    return SafeCall([&] { *Value = BuildRegistryPath(); });
}

HRESULT KovaraRegistry::WriteBool(const QString& Name, WordBool Value)
{
    return SafeCall([&] { WriteNumberText(Name, QString::number(Value)); });
}

HRESULT KovaraRegistry::WriteDate(const QString& Name, double Value)
{
    return SafeCall([&] { WriteNumberText(Name, FloatToStr(Value)); });
}

HRESULT KovaraRegistry::WriteFloat(const QString& Name, double Value)
{
    return SafeCall([&] { WriteNumberText(Name, FloatToStr(Value)); });
}

HRESULT KovaraRegistry::WriteInteger(const QString& Name, std::int32_t Value)
{
    return SafeCall([&] { WriteNumberText(Name, QString::number(Value)); });
}

HRESULT KovaraRegistry::WriteString(const QString& Name, const QString& Value)
{
    return SafeCall([&] {
        CheckKeyAndName(Name);
        WriteRegistryValue(Name, Value, false);
    });
}

} // namespace kvx
