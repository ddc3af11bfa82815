#include "forms/kvx_form_data.h"

#include <QJsonValue>
#include <QLocale>

namespace kvx {

QString TKvxFormData::Key(const QString& Index) { return QLocale().toUpper(Index); }

QVariant TKvxFormData::GetData(const QString& Index) const
{
    const QString key = Key(Index);
    for (const auto& [name, value] : FData) {
        if (name == key)
            return value;
    }
    throw Exception(Index + QStringLiteral(" value is not in form data list"));
}

void TKvxFormData::SetData(const QString& Index, const QVariant& Value)
{
    const QString key = Key(Index);
    for (auto& [name, value] : FData) {
        if (name == key) {
            value = Value;
            return;
        }
    }
    FData.emplace_back(key, Value);
}

bool TKvxFormData::Contains(const QString& Index) const
{
    const QString key = Key(Index);
    for (const auto& entry : FData) {
        if (entry.first == key)
            return true;
    }
    return false;
}

QJsonObject TKvxFormData::ToJson() const
{
    QJsonObject json;
    for (const auto& [name, value] : FData)
        json.insert(name, QJsonValue::fromVariant(value));
    return json;
}

} // namespace kvx
