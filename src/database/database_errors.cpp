#include "database/database_errors.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/thread_contexts.h"

#include <array>

namespace kvx {

namespace {

struct TMarkers {
    const char16_t* MsSQL;
    const char16_t* Oracle;
};

// Index = error kind. nullptr: the kind has no marker for that server.
constexpr std::array<TMarkers, DBErrorKindCount> KindMarkers{{
    {u"MS-23000,547", u"ORA-02292"},
    {u"MS-23000,547", u"ORA-02291"},
    {u"MS-42000,1801", nullptr},
    {u"MS-42S02,208", u"ORA-00942:"},
    {u"MS-42000,15025", nullptr},
    {nullptr, u"ORA-01543:"},
    {u"MS-42S01,2714", u"ORA-00955:"},
    {u"MS-42S11,1913", u"ORA-00955:"},
    {u"MS-42S11,1779", u"ORA-02260:"},
    {u"MS-42S01,2714", u"ORA-00955:"},
    {nullptr, u"ORA-01920:"},
    {u"MS-42000,33504", u"ORA-28115"},
    {u"MSSQLVALIDATION", u"ORA-20000"},
    {u"MS-23000,2601", u"ORA-00001"},
    {u"MS-42S01,3701", u"ORA-00942"},
    {u"MS-42S01,3701", u"ORA-04080"},
    {u"MS-42S12,3703", u"ORA-01418"},
    {u"MS-42S02,3701", u"ORA-04043"},
    {u"MS-42S21,2705", u"ORA-01430"},
    {u"MS-42000,2111", nullptr},
    {u"MS-23000,2627", u"ORA-00001"},
    {nullptr, u"ORA-04081"},
    {u"MS-42S12,3728", nullptr},
    {nullptr, u"ORA-01408"},
    {nullptr, u"ORA-02275"},
    {nullptr, u"ORA-02443"},
    {nullptr, u"ORA-01442"},
    {u"MS-08S01", nullptr},
}};

QString MarkerText(const char16_t* m) { return m ? QString::fromUtf16(m) : QString(); }

// Wordings used when no text source is installed or it has no text.
QString BuiltInText(int number)
{
    switch (number) {
    case txtDeleteConfirm:
        return QStringLiteral(u"Kayıt silinecek. Emin misiniz?");
    case txtNoDatabaseName:
        return QStringLiteral(u"Veritabanı adı belirtilmemiş!");
    case txtValidationHeading:
        return QStringLiteral(u"Veri doğrulama hatası");
    case txtDuplicateKey:
        return QStringLiteral(u"Bu anahtar değerlerine sahip bir kayıt zaten var!");
    case txtFKHeading0:
        return QStringLiteral(u"Bu kayda bağlı kayıtlar var!");
    case txtFKHeading1:
        return QStringLiteral(u"Kaydın bağlandığı kayıt bulunamadı!");
    case txtFKHeading2:
    case txtFKHeading3:
        return QStringLiteral(u"Kayıt, tablolar arasındaki ilişki kuralına uymuyor!");
    case txtRowLevelSecurity:
        return QStringLiteral(u"Satır bazında güvenlik kısıtlamalarına uygun kayıt girmelisiniz.");
    default:
        return QString();
    }
}

TDataBaseType SessionDataBaseType()
{
    const TBasisClass* s = CurrentBasisClass();
    return s ? s->DataBaseType() : TDataBaseType::dtMsSQL;
}

} // namespace

std::recursive_mutex& DatabaseLock()
{
    static std::recursive_mutex lock;
    return lock;
}

QString DBErrorMarkerMsSQL(int Kind)
{
    return Kind >= 0 && Kind < DBErrorKindCount ? MarkerText(KindMarkers[static_cast<size_t>(Kind)].MsSQL) : QString();
}

QString DBErrorMarkerOracle(int Kind)
{
    return Kind >= 0 && Kind < DBErrorKindCount ? MarkerText(KindMarkers[static_cast<size_t>(Kind)].Oracle) : QString();
}

bool IsDBErrorKind(int Kind, const QString& Text)
{
    if (Text.isEmpty())
        return false;
    const QString ms = DBErrorMarkerMsSQL(Kind);
    if (!ms.isEmpty() && Text.contains(ms))
        return true;
    const QString ora = DBErrorMarkerOracle(Kind);
    return !ora.isEmpty() && Text.contains(ora);
}

TDatabaseErrorHooks& DatabaseErrorHooks()
{
    static TDatabaseErrorHooks hooks;
    return hooks;
}

QString DatabaseText(int number)
{
    if (const auto& text = DatabaseErrorHooks().Text) {
        const QString t = text(number);
        if (!t.isEmpty())
            return t;
    }
    return BuiltInText(number);
}

void RaiseClassifiedError(const QString& SQLText, const QString& ComponentName, TDBConnection* Connection,
                          const Exception* Underlying, TXLastErr& LastErr)
{
    const QString crlf = QStringLiteral("\r\n");
    QString context = ComponentName.isEmpty() ? QString() : QStringLiteral("DBQuery : ") + ComponentName;
    if (!SQLText.isEmpty())
        context += crlf + QStringLiteral("SQL : ") + SQLText;

    const TDatabaseDialect& dialect = DialectOf(SessionDataBaseType());
    const bool oracle = dialect.SpeaksPlSql();
    const bool msSQL = dialect.SpeaksTransactSql();
    const QString& mes = LastErr.ErrMes;

    if (oracle && mes.contains(QStringLiteral("ORA-28115")))
        throw EANSDBError(QStringLiteral(u"Satır bazında güvenlik kısıtlamalarına uygun kayıt girmelisiniz."));
    if (msSQL && mes.contains(QStringLiteral("MS-42000,33504")))
        throw EANSDBError(DatabaseText(txtRowLevelSecurity));
    if (msSQL && mes.contains(QStringLiteral("MSSQLVALIDATION"))) {
        const QString t = mes.mid(15).trimmed();
        LastErr.ErrMes = DatabaseText(txtValidationHeading) + crlf + t;
        throw EANSDBError(t);
    }
    if (oracle && mes.contains(QStringLiteral("ORA-20000"))) {
        // The server's own text sits after "ORA-20000: " and before the
        // "ORA-06512:" lines of the call stack.
        const qsizetype stack = mes.indexOf(QStringLiteral("ORA-06512:"));
        const QString t = stack > 10 ? mes.mid(10, stack - 10).trimmed() : QString();
        throw EANSDBError(t);
    }
    if (Connection && (IsDBErrorKind(dekFKChildExists, mes) || IsDBErrorKind(dekFKParentMissing, mes))) {
        TForeignKeyDescription fk;
        if (const auto& describe = DatabaseErrorHooks().ForeignKeyDescription)
            fk = describe(Connection, mes);
        if (fk.Description.isEmpty())
            throw EKvxDataBaseError(context);
        QString heading;
        if (fk.Kind >= 0 && fk.Kind <= 3)
            heading = DatabaseText(txtFKHeading0 - fk.Kind) + crlf;
        throw EForeignKeyError(heading + crlf + fk.Description + crlf + context);
    }
    if (IsDBErrorKind(dekDuplicateKey, mes))
        throw EDuplicateKeyError(DatabaseText(txtDuplicateKey) + crlf + crlf + context);
    if (Underlying)
        context += crlf + Underlying->Message();
    throw EKvxDataBaseError(context);
}

void RaiseDataSetError(const QString& Mes, TDBConnection* SQLConn, const QString& SQL, const QString& DataSetSQL,
                       const QString& ComponentName, TXLastErr& LastErr)
{
    const EKvxDataBaseError underlying(Mes);
    LastErr.ErrMes = Mes;
    LastErr.ErrSQL = SQL.isEmpty() ? DataSetSQL : SQL;
    QString sqlText = LastErr.ErrSQL;
    const qsizetype zero = sqlText.indexOf(QChar(u'\0'));
    if (zero >= 0)
        sqlText.truncate(zero);
    RaiseClassifiedError(sqlText, ComponentName, SQLConn, &underlying, LastErr);
}

} // namespace kvx
