#include "forms/form_helpers_sql.h"

#include "core/sql_dialect.h"
#include "platform/field_types.h"
#include "platform/format_settings.h"
#include "platform/rtl_exceptions.h"

namespace kvx {

QString SqlLiteralForFieldType(std::int32_t FieldType, const QString& Text)
{
    const auto type = static_cast<TFieldType>(FieldType);
    if (Text.isEmpty())
        return FieldValueToSQL(Text, type, false);
    if (type == ftDate || type == ftDateTime) {
        QString date = Text;
        date.remove(u'\'');
        return SQLQuotedStr(DateToDBText(StrToDate(date)));
    }
    if (type == ftInteger || type == ftWord || type == ftFloat) {
        const TFormatSettings& settings = FormatSettings();
        QString number = Text;
        if (!settings.ThousandSeparator.isNull() && number.contains(settings.ThousandSeparator))
            number.replace(settings.ThousandSeparator, settings.DecimalSeparator);
        if (type == ftFloat) {
            StrToFloat(number);
        } else {
            bool ok = false;
            const qlonglong value = number.trimmed().toLongLong(&ok);
            const bool fits = type == ftWord ? value >= 0 && value <= 65535 : value >= INT32_MIN && value <= INT32_MAX;
            if (!ok || !fits)
                throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Text));
        }
        return FieldValueToSQL(number, type, false);
    }
    return FieldValueToSQL(Text, type, false);
}

} // namespace kvx
