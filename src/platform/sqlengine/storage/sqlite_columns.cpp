#include "platform/sqlengine/storage/sqlite_columns.h"

#include "platform/sqlengine/values/date_values.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace kvx::sqlite_detail {

namespace {

QString ColumnText(sqlite3_stmt* stmt, int i)
{
    // The company databases keep their texts as UTF-8: read as such, a text
    // is converted once, by Qt, instead of first into a UTF-16 copy that
    // SQLite allocates for every cell.
    const unsigned char* p = sqlite3_column_text(stmt, i);
    if (!p)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt, i));
}

// A 32-bit field's value, whatever SQLite holds (a text or float is cut to
// its integer part).
int SmallIntegerColumn(sqlite3_stmt* stmt, int i, int sqliteType)
{
    if (sqliteType == SQLITE_TEXT || sqliteType == SQLITE_FLOAT)
        return static_cast<int>(sqlite3_column_double(stmt, i));
    return static_cast<int>(sqlite3_column_int64(stmt, i));
}

// Where the run of ASCII bytes from I on ends: eight bytes at a time, as
// most of a list's texts are ASCII and a grid's fetch checks every one.
std::size_t PastAscii(const unsigned char* p, std::size_t i, std::size_t n)
{
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, sizeof word);
        if (word & 0x8080808080808080ull)
            break;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// True when the bytes are UTF-8 that Qt reads and writes back unchanged:
// well formed, no surrogate, nothing above U+10FFFF, no byte-order mark in
// front (Qt drops it) and, to be safe, no noncharacter.
bool KeepsUtf8(const unsigned char* p, std::size_t n)
{
    std::size_t i = PastAscii(p, 0, n);
    if (i == n)
        return true;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return false;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            i = PastAscii(p, i, n);
            continue;
        }
        int more = 0;
        char32_t c = 0, least = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1, c = b & 0x1F, least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2, c = b & 0x0F, least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3, c = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (n - i <= static_cast<std::size_t>(more))
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF)
            || (c & 0xFFFE) == 0xFFFE)
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

} // namespace

QVariant ReadColumn(sqlite3_stmt* stmt, int i, TFieldType type)
{
    const int t = sqlite3_column_type(stmt, i);
    if (t == SQLITE_NULL)
        return {};
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte:
        return SmallIntegerColumn(stmt, i, t);
    case ftLargeint: case ftLongWord:
        return static_cast<qlonglong>(sqlite3_column_int64(stmt, i));
    case ftBoolean:
        return sqlite3_column_int64(stmt, i) != 0;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
        return sqlite3_column_double(stmt, i);
    case ftDateTime: case ftTimeStamp: case ftDate: {
        std::optional<QDateTime> dt;
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT)
            dt = standin::DateTimeFromNumber(sqlite3_column_double(stmt, i));
        else if (const QString text = ColumnText(stmt, i); !(dt = standin::ParseStoredDateTime(text)))
            dt = standin::ParseSqlServerDateTime(text, QStringLiteral("YMD"));
        if (!dt)
            return ColumnText(stmt, i);
        if (type == ftDate)
            return dt->date();
        return QDateTime(dt->date(), dt->time());   // the client's date-times are local
    }
    case ftTime: {
        // A time of any precision, to the millisecond a QTime holds.
        const QString s = ColumnText(stmt, i);
        if (const auto c = standin::ParseStoredClock(s))
            return QTime::fromMSecsSinceStartOfDay(static_cast<int>(c->Ticks / 10000));
        if (const auto dt = standin::ParseSqlServerDateTime(s, QStringLiteral("YMD")))
            return dt->time();
        return s;
    }
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftTypedBinary: case ftOraBlob: {
        const void* p = sqlite3_column_blob(stmt, i);
        return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt, i));
    }
    default:
        if (t == SQLITE_INTEGER)
            return ColumnText(stmt, i);
        return ColumnText(stmt, i);
    }
}

void HandText(TDBRowSink& sink, int field, const char* utf8, int bytes)
{
    if (!utf8 || bytes <= 0) {
        sink.Text(field, {});
        return;
    }
    const auto n = static_cast<std::size_t>(bytes);
    if (KeepsUtf8(reinterpret_cast<const unsigned char*>(utf8), n)) {
        sink.Text(field, std::string_view(utf8, n));
        return;
    }
    const QByteArray read = QString::fromUtf8(utf8, bytes).toUtf8();
    sink.Text(field, std::string_view(read.constData(), static_cast<std::size_t>(read.size())));
}

// A text field's value: the pointer tells a NULL from a text, so the type is
// asked only when there is no pointer (a grid's fetch reads every cell).
void ReadTextColumnInto(sqlite3_stmt* stmt, int i, TDBRowSink& sink)
{
    // The pointer first: the byte count is of that form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    if (!p) {
        if (sqlite3_column_type(stmt, i) == SQLITE_NULL)
            return sink.Null(i);
        throw std::bad_alloc();   // SQLite had no memory for the text's UTF-8 form
    }
    HandText(sink, i, p, sqlite3_column_bytes(stmt, i));
}

void ReadColumnInto(sqlite3_stmt* stmt, int i, TFieldType type, TDBRowSink& sink)
{
    switch (type) {
    case ftString: case ftWideString: case ftFixedChar: case ftFixedWideChar: case ftMemo: case ftWideMemo:
    case ftGuid:
        return ReadTextColumnInto(stmt, i, sink);
    default:
        break;
    }
    const int t = sqlite3_column_type(stmt, i);
    if (t == SQLITE_NULL)
        return sink.Null(i);
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte:
        return sink.Integer(i, SmallIntegerColumn(stmt, i, t));
    case ftLargeint: case ftLongWord:
        return sink.Integer(i, sqlite3_column_int64(stmt, i));
    case ftBoolean:
        return sink.Boolean(i, sqlite3_column_int64(stmt, i) != 0);
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
        return sink.Float(i, sqlite3_column_double(stmt, i));
    case ftDateTime: case ftTimeStamp: case ftDate: case ftTime:
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftTypedBinary: case ftOraBlob:
        return sink.Variant(i, ReadColumn(stmt, i, type));
    default:
        return ReadTextColumnInto(stmt, i, sink);
    }
}

int BindValue(sqlite3_stmt* stmt, int index, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, index, v.toBool() ? 1 : 0);
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char: case QMetaType::UChar:
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::Double: case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::QDateTime: {
        const QByteArray s = standin::CanonicalDateTime(v.toDateTime()).toUtf8();
        return sqlite3_bind_text(stmt, index, s.constData(), s.size(), SQLITE_TRANSIENT);
    }
    case QMetaType::QDate: {
        const QByteArray s = standin::CanonicalDateTime(QDateTime(v.toDate(), QTime(0, 0))).toUtf8();
        return sqlite3_bind_text(stmt, index, s.constData(), s.size(), SQLITE_TRANSIENT);
    }
    case QMetaType::QTime: {
        const QByteArray s = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
        return sqlite3_bind_text(stmt, index, s.constData(), s.size(), SQLITE_TRANSIENT);
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(stmt, index, b.constData(), b.size(), SQLITE_TRANSIENT);
    }
    default: {
        const QString s = v.toString();
        return sqlite3_bind_text16(stmt, index, s.utf16(), static_cast<int>(s.size() * 2), SQLITE_TRANSIENT);
    }
    }
}

} // namespace kvx::sqlite_detail
