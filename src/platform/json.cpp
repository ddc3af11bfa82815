#include "platform/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <charconv>
#include <cmath>
#include <limits>

namespace kvx {

namespace {

// 2^53: every whole number below it in magnitude is held exactly by a double.
constexpr double kExactWholeLimit = 9007199254740992.0;

bool IsExactWhole(double D)
{
    return std::isfinite(D) && std::fabs(D) < kExactWholeLimit && std::trunc(D) == D;
}

void AppendUnitEscape(QString& Out, char16_t Unit)
{
    static const char kHex[] = "0123456789abcdef";
    Out += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        Out += QLatin1Char(kHex[(Unit >> shift) & 0xF]);
}

void AppendString(QString& Out, const QString& S, TJsonEscaping Escaping)
{
    const bool on = Escaping == TJsonEscaping::On;
    Out += u'"';
    const qsizetype n = S.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = S.at(i).unicode();
        switch (c) {
        case u'"': Out += u"\\\""; continue;
        case u'\\': Out += u"\\\\"; continue;
        case u'\b': Out += u"\\b"; continue;
        case u'\t': Out += u"\\t"; continue;
        case u'\n': Out += u"\\n"; continue;
        case u'\f': Out += u"\\f"; continue;
        case u'\r': Out += u"\\r"; continue;
        case u'/':
            Out += on ? u"\\/" : u"/";
            continue;
        default: break;
        }
        if (c < 0x20 || (on && c > 0x7F)) {
            AppendUnitEscape(Out, c);
            continue;
        }
        if (QChar::isSurrogate(c)) {
            const bool pairedHigh = QChar::isHighSurrogate(c) && i + 1 < n && S.at(i + 1).isLowSurrogate();
            if (pairedHigh) {
                Out += QChar(c);
                Out += S.at(++i);
            } else {
                AppendUnitEscape(Out, c);
            }
            continue;
        }
        Out += QChar(c);
    }
    Out += u'"';
}

void AppendDouble(QString& Out, double D)
{
    if (!std::isfinite(D)) {
        Out += u"null";
        return;
    }
    if (IsExactWhole(D)) {
        Out += QString::number(static_cast<std::int64_t>(D));
        return;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, D);
    Out += QLatin1StringView(buf, res.ptr - buf);
}

void AppendValue(QString& Out, const TJsonValue& V, TJsonEscaping Escaping)
{
    switch (V.Kind()) {
    case TJsonValue::TKind::Null: Out += u"null"; break;
    case TJsonValue::TKind::Boolean: Out += V.ToBool() ? u"true" : u"false"; break;
    case TJsonValue::TKind::Integer: Out += QString::number(V.ToInteger()); break;
    case TJsonValue::TKind::Double: AppendDouble(Out, V.ToDouble()); break;
    case TJsonValue::TKind::String: AppendString(Out, V.ToString(), Escaping); break;
    case TJsonValue::TKind::Array: {
        Out += u'[';
        bool first = true;
        for (const TJsonValue& item : V.Items()) {
            if (!first)
                Out += u',';
            first = false;
            AppendValue(Out, item, Escaping);
        }
        Out += u']';
        break;
    }
    case TJsonValue::TKind::Object: {
        Out += u'{';
        bool first = true;
        for (const TJsonValue::TMember& m : V.Members()) {
            if (!first)
                Out += u',';
            first = false;
            AppendString(Out, m.Key, Escaping);
            Out += u':';
            AppendValue(Out, m.Value, Escaping);
        }
        Out += u'}';
        break;
    }
    }
}

} // namespace

std::int64_t TJsonValue::ToInteger() const
{
    if (FKind == TKind::Integer)
        return FInt;
    if (FKind == TKind::Double && std::isfinite(FDouble) && std::fabs(FDouble) < 9.2e18)
        return static_cast<std::int64_t>(FDouble);
    return 0;
}

double TJsonValue::ToDouble() const
{
    if (FKind == TKind::Double)
        return FDouble;
    if (FKind == TKind::Integer)
        return static_cast<double>(FInt);
    return 0.0;
}

void TJsonValue::Become(TKind K)
{
    if (FKind != K)
        *this = TJsonValue(K);
}

TJsonValue& TJsonValue::Append(TJsonValue Item)
{
    Become(TKind::Array);
    FItems.push_back(std::move(Item));
    return *this;
}

TJsonValue& TJsonValue::Insert(const QString& Key, TJsonValue Value)
{
    Become(TKind::Object);
    for (TMember& m : FMembers) {
        if (m.Key == Key) {
            m.Value = std::move(Value);
            return *this;
        }
    }
    FMembers.push_back(TMember{Key, std::move(Value)});
    return *this;
}

const TJsonValue* TJsonValue::Find(const QString& Key) const
{
    for (const TMember& m : FMembers)
        if (m.Key == Key)
            return &m.Value;
    return nullptr;
}

const TJsonValue& TJsonValue::operator[](const QString& Key) const
{
    static const TJsonValue none;
    const TJsonValue* found = Find(Key);
    return found ? *found : none;
}

bool operator==(const TJsonValue& A, const TJsonValue& B)
{
    if (A.FKind != B.FKind)
        return false;
    switch (A.FKind) {
    case TJsonValue::TKind::Null: return true;
    case TJsonValue::TKind::Boolean: return A.FBool == B.FBool;
    case TJsonValue::TKind::Integer: return A.FInt == B.FInt;
    case TJsonValue::TKind::Double: return A.FDouble == B.FDouble;
    case TJsonValue::TKind::String: return A.FString == B.FString;
    case TJsonValue::TKind::Array: return A.FItems == B.FItems;
    case TJsonValue::TKind::Object:
        return std::equal(A.FMembers.begin(), A.FMembers.end(), B.FMembers.begin(), B.FMembers.end(),
                          [](const TJsonValue::TMember& x, const TJsonValue::TMember& y) {
                              return x.Key == y.Key && x.Value == y.Value;
                          });
    }
    return false;
}

QString ToJsonText(const TJsonValue& Value, TJsonEscaping Escaping)
{
    QString out;
    AppendValue(out, Value, Escaping);
    return out;
}

TJsonValue FromQJsonValue(const QJsonValue& Value)
{
    switch (Value.type()) {
    case QJsonValue::Bool: return TJsonValue(Value.toBool());
    case QJsonValue::Double: {
        // toInteger answers its default unless the number is a whole one that
        // fits; two different defaults tell the cases apart.
        const qint64 i = Value.toInteger(0);
        if (i == Value.toInteger(1))
            return TJsonValue(i);
        return TJsonValue(Value.toDouble());
    }
    case QJsonValue::String: return TJsonValue(Value.toString());
    case QJsonValue::Array: {
        TJsonValue a = TJsonValue::Array();
        for (const QJsonValue& item : Value.toArray())
            a.Append(FromQJsonValue(item));
        return a;
    }
    case QJsonValue::Object: {
        TJsonValue o = TJsonValue::Object();
        const QJsonObject obj = Value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o.Insert(it.key(), FromQJsonValue(it.value()));
        return o;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return TJsonValue();
}

// ---- Reading ------------------------------------------------------------------

QJsonObject ParseJsonObject(const QString& Text, const QString& What)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(Text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw EJsonError(QStringLiteral("The %1 is not valid JSON: %2 at offset %3")
                             .arg(What, error.errorString())
                             .arg(error.offset));
    if (!doc.isObject())
        throw EJsonError(QStringLiteral("The %1 must be a JSON object").arg(What));
    return doc.object();
}

std::int64_t JsonWhole(const QJsonObject& Object, const char* Key)
{
    const QJsonValue v = Object.value(QLatin1StringView(Key));
    if (v.isDouble()) {
        const double d = v.toDouble();
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
    }
    if (v.isString())
        return v.toString().trimmed().toLongLong();
    return 0;
}

std::int32_t JsonInt(const QJsonObject& Object, const char* Key)
{
    const std::int64_t whole = JsonWhole(Object, Key);
    return whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max()
               ? 0
               : static_cast<std::int32_t>(whole);
}

QString JsonText(const QJsonObject& Object, const char* Key)
{
    const QJsonValue v = Object.value(QLatin1StringView(Key));
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double:
    case QJsonValue::Bool: return ToJsonText(FromQJsonValue(v), TJsonEscaping::Off);
    default: return QString();
    }
}

bool JsonBool(const QJsonObject& Object, const char* Key)
{
    const QJsonValue v = Object.value(QLatin1StringView(Key));
    if (v.isString())
        return v.toString().compare(u"true", Qt::CaseInsensitive) == 0;
    return v.toBool(false);
}

} // namespace kvx
