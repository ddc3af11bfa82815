#include "plugins/kvxlookup/lookup_query.h"

#include "platform/exception.h"
#include "platform/utf16_text.h"

#include <QRegularExpression>

namespace kvx::lookup {

namespace {

// The alias a listed SELECT statement gets as a derived table.
const QString kDerivedTableAlias = QStringLiteral("LOOKUPQ");
constexpr int kErrorCapacity = 2048;

bool IsSelectStatement(const QString& TableName)
{
    static const QRegularExpression select(QStringLiteral("^\\s*SELECT\\s"),
                                           QRegularExpression::CaseInsensitiveOption);
    return select.match(TableName).hasMatch();
}

// Field names compare without regard to case, as the database compares them.
int IndexOfField(const QStringList& Fields, const QString& Name)
{
    for (qsizetype i = 0; i < Fields.size(); ++i)
        if (Fields[i].compare(Name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Collects the rows open_rows hands over: the header first, then the data.
struct TRowCollector {
    TLookupRows* Rows = nullptr;
    QStringList Header;
    bool HeaderSeen = false;

    static kvx_bool Add(void* data, int32_t count, const kvx_text* values)
    {
        auto* self = static_cast<TRowCollector*>(data);
        QStringList texts;
        texts.reserve(count);
        for (int32_t i = 0; i < count; ++i)
            texts << FromUtf16(values[i]);
        if (!self->HeaderSeen) {
            self->Header = std::move(texts);
            self->HeaderSeen = true;
        } else {
            self->Rows->Rows.push_back(std::move(texts));
        }
        return 1;
    }
};

} // namespace

TLookupSelect LookupSelect(const kvx_lookup_request& Request)
{
    TLookupSelect query;
    query.TableName = FromUtf16(Request.table_name).trimmed();
    for (int32_t i = 0; i < Request.column_count && Request.columns; ++i) {
        const kvx_lookup_column& column = Request.columns[i];
        const QString field = FromUtf16(column.field_name).trimmed();
        if (field.isEmpty())
            continue;
        const QString caption = FromUtf16(column.caption);
        query.Fields << field;
        query.Captions << (caption.isEmpty() ? field : caption);
    }
    query.ReturnField = FromUtf16(Request.return_field).trimmed();
    QStringList selected = query.Fields;
    if (query.Fields.isEmpty()) {
        selected << QStringLiteral("*");
        query.ReturnColumn = query.ReturnField.isEmpty() ? 0 : -1;
    } else if (query.ReturnField.isEmpty()) {
        query.ReturnField = query.Fields.first();
    } else {
        query.ReturnColumn = IndexOfField(query.Fields, query.ReturnField);
        if (query.ReturnColumn < 0) {
            query.ReturnColumn = static_cast<int>(query.Fields.size());
            selected << query.ReturnField;
        }
    }

    const QString source = IsSelectStatement(query.TableName)
                               ? QStringLiteral("(%1) %2").arg(query.TableName, kDerivedTableAlias)
                               : query.TableName;
    query.Statement = QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QStringLiteral(", ")), source);
    const QString restriction = FromUtf16(Request.restriction).trimmed();
    if (!restriction.isEmpty())
        query.Statement += QStringLiteral(" WHERE ") + restriction;
    return query;
}

TLookupRows ReadLookupRows(const kvx_lookup_session& Session, kvx_data_global Context, const TLookupSelect& Select)
{
    if (Select.TableName.isEmpty())
        throw Exception(QStringLiteral("A pick list needs a table name"));
    if (!Session.open_rows)
        throw Exception(QStringLiteral("The framework gave the pick list over %1 no way to read rows")
                            .arg(Select.TableName));
    TLookupRows rows;
    TRowCollector collector{&rows, {}, false};
    Utf16Buffer error(kErrorCapacity);
    const kvx_status status = Session.open_rows(Context, Utf16Arg(Select.Statement), &TRowCollector::Add,
                                                &collector, error.Data(), error.Capacity());
    if (KVX_FAILED(status))
        throw Exception(QStringLiteral("The pick list over %1 could not be read: %2").arg(Select.TableName, error.Text()));

    rows.ReturnColumn = Select.ReturnColumn;
    if (Select.ReturnColumn < 0)
        rows.ReturnColumn = IndexOfField(collector.Header, Select.ReturnField);
    if (rows.ReturnColumn < 0 || rows.ReturnColumn >= collector.Header.size())
        throw Exception(QStringLiteral("The pick list over %1 has no field %2 to return")
                            .arg(Select.TableName, Select.ReturnField));
    rows.Captions = Select.Fields.isEmpty() ? collector.Header : Select.Captions;
    return rows;
}

QString JoinChosenValues(const QStringList& Values)
{
    QStringList parts;
    parts.reserve(Values.size());
    for (QString value : Values) {
        if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')))
            value = QLatin1Char('"') + value.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        parts << value;
    }
    return parts.join(QLatin1Char(','));
}

} // namespace kvx::lookup
