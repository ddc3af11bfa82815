#include "database/statement_builder.h"

#include "database/database_errors.h"

namespace kvx {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

void ChopSuffix(QString& Text, const QString& Suffix)
{
    if (Text.endsWith(Suffix))
        Text.chop(Suffix.size());
}

void AddColumnParam(TDBParameters& Params, const TWriteColumn& c)
{
    Params.AddParameter(c.Name, c.Type, c.Value);
}

// A key value as the dialect binds it: as text, or with the key's own type.
void AddKeyParam(TDBParameters& Params, const QString& Name, const TWriteKey& k, const TDatabaseDialect& Dialect)
{
    if (Dialect.BindsKeyAsText(k.Type))
        Params.AddParameter(Name, ftString, k.Value.isValid() ? QVariant(k.Value.toString()) : QVariant());
    else
        Params.AddParameter(Name, k.Type, k.Value);
}

[[noreturn]] void RefuseWithoutKeys(const QString& Verb, const QString& Table)
{
    throw EKvxDataBaseError(QStringLiteral("Cannot %1 a row of %2: the query has no key fields to find the row by")
                                .arg(Verb, Table));
}

} // namespace

QString ParamPlaceholder(const QString& Name) { return QStringLiteral(" :") + Name + u' '; }

TGeneratedStatement InsertStatement(const QString& Table, const std::vector<TWriteColumn>& Columns)
{
    // Built in one buffer: a data import posts row after row through here.
    TGeneratedStatement s;
    qsizetype names = 0;
    for (const TWriteColumn& c : Columns)
        names += c.Name.size();
    QString& text = s.Text;
    text.reserve(Table.size() + 2 * names + 8 * static_cast<qsizetype>(Columns.size()) + 32);
    text.append(QLatin1StringView("Insert Into ")).append(Table).append(QLatin1StringView(" ("));
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (i > 0)
            text.append(QLatin1StringView(", "));
        text.append(Columns[i].Name);
    }
    text.append(u')').append(kCrLf).append(QLatin1StringView(" Values ("));
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (i > 0)
            text.append(QLatin1StringView(", "));
        text.append(QLatin1StringView(" :")).append(Columns[i].Name).append(u' ');
        AddColumnParam(s.Params, Columns[i]);
    }
    text.append(u')').append(kCrLf);
    return s;
}

QString ParameterText(const QVariant& Value)
{
    if (Value.typeId() != QMetaType::QDateTime)
        return Value.toString();
    const QDateTime dt = Value.toDateTime();
    return dt.date().toString(Qt::ISODate) + u'T' + dt.time().toString(Qt::ISODateWithMs);
}

namespace {

QString SetList(const std::vector<TWriteColumn>& Columns, TDBParameters& Params)
{
    QString set;
    for (const TWriteColumn& c : Columns) {
        set += c.Name + QStringLiteral(" = ") + ParamPlaceholder(c.Name) + QStringLiteral(", ");
        AddColumnParam(Params, c);
    }
    ChopSuffix(set, QStringLiteral(", "));
    return set + u' ';
}

} // namespace

TGeneratedStatement UpdateStatement(const QString& Table, const std::vector<TWriteColumn>& Columns,
                                    const std::vector<TWriteKey>& Keys, const TDatabaseDialect& Dialect)
{
    if (Keys.empty())
        RefuseWithoutKeys(QStringLiteral("update"), Table);
    TGeneratedStatement s;
    QString text = QStringLiteral("Update ") + Table + QStringLiteral(" Set ") + SetList(Columns, s.Params);
    text += kCrLf + QStringLiteral("Where");
    for (const TWriteKey& k : Keys) {
        if (k.IsNull) {
            text += QStringLiteral(" (") + k.Name + QStringLiteral(" IS NULL ");
        } else {
            const QString name = QStringLiteral("WhrX_") + k.Name;
            text += QStringLiteral(" (") + k.Name + QStringLiteral(" = ") + ParamPlaceholder(name);
            AddKeyParam(s.Params, name, k, Dialect);
        }
        text += QStringLiteral(") And") + kCrLf;
    }
    ChopSuffix(text, QStringLiteral("And") + kCrLf);
    s.Text = text;
    return s;
}

TGeneratedStatement SuppUpdateStatement(const QString& Table, const std::vector<TWriteColumn>& Columns,
                                        const QString& JoinColumn, const TWriteColumn& JoinValue)
{
    TGeneratedStatement s;
    s.Text = QStringLiteral("Update ") + Table + QStringLiteral(" Set ") + SetList(Columns, s.Params) + kCrLf
             + QStringLiteral("Where (") + JoinColumn + QStringLiteral(" = ") + ParamPlaceholder(QStringLiteral("SUPPIDX"))
             + u')';
    s.Params.AddParameter(QStringLiteral("SUPPIDX"), JoinValue.Type, JoinValue.Value);
    return s;
}

TGeneratedStatement DeleteStatement(const QString& Table, const std::vector<TWriteKey>& Keys,
                                    const TDatabaseDialect& Dialect)
{
    if (Keys.empty())
        RefuseWithoutKeys(QStringLiteral("delete"), Table);
    TGeneratedStatement s;
    QString text = QStringLiteral("Delete From ") + Table + QStringLiteral(" Where");
    int count = 0;
    for (const TWriteKey& k : Keys) {
        if (++count > 21)
            break;
        if (k.IsNull) {
            text += QStringLiteral(" (") + k.Name + QStringLiteral(" Is Null ) And");
        } else {
            text += QStringLiteral(" (") + k.Name + QStringLiteral(" = ") + ParamPlaceholder(k.Name) + QStringLiteral(") And");
            AddKeyParam(s.Params, k.Name, k, Dialect);
        }
    }
    ChopSuffix(text, QStringLiteral("And"));
    s.Text = text;
    return s;
}

QString StatementBlock(const QStringList& Statements, const TDatabaseDialect& Dialect)
{
    QString block = QStringLiteral("BEGIN ") + kCrLf;
    for (const QString& stmt : Statements) {
        const QString t = stmt.trimmed();
        if (t.isEmpty())
            continue;
        block += t;
        if (!t.endsWith(u';'))
            block += u';';
        block += kCrLf;
    }
    return block + Dialect.StatementBlockEnd();
}

} // namespace kvx
