#pragma once
// Reading the JSON texts the drafts store and exchange.
#include "platform/exception.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace kvx::reporting {

// The object a JSON text holds; raises Exception for anything else.
inline QJsonObject ParseJsonObject(const QString& Text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(Text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(QStringLiteral("Not a JSON object: ") + error.errorString());
    return doc.object();
}

} // namespace kvx::reporting
