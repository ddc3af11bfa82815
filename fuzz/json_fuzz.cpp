// The JSON reader on generated text: it either reads an object or raises its
// error; what it read, written back, reads again as the same object.
#include "platform/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kvx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    QJsonObject object;
    try {
        object = ParseJsonObject(text, QStringLiteral("fuzz"));
    } catch (const EJsonError&) {
        return 0;
    }
    for (const QString& key : object.keys()) {
        const QByteArray k = key.toUtf8();
        try { JsonWhole(object, k.constData()); } catch (const EJsonError&) {}
        try { JsonInt(object, k.constData()); } catch (const EJsonError&) {}
        try { JsonText(object, k.constData()); } catch (const EJsonError&) {}
        try { JsonBool(object, k.constData()); } catch (const EJsonError&) {}
    }
    const TJsonValue value = FromQJsonValue(object);
    // Compared as read, not as text: Qt orders the members of what it read
    // by key, and a key read from an escape can sort apart from the same key
    // read as UTF-8 (a character outside the basic plane beside U+FFFD).
    for (TJsonEscaping escaping : {TJsonEscaping::Off, TJsonEscaping::On}) {
        const QString written = ToJsonText(value, escaping);
        const QJsonObject again = ParseJsonObject(written, QStringLiteral("written text"));
        const QString rewritten = ToJsonText(FromQJsonValue(again), escaping);
        if (ParseJsonObject(rewritten, QStringLiteral("rewritten text")) != again)
            std::abort();
    }
    return 0;
}
