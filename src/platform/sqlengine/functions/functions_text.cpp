// SQL Server's string functions for compiled statements.
#include "platform/codepage_1254.h"
#include "platform/dbclient.h"
#include "platform/sqlengine/common/error_catalogue.h"
#include "platform/sqlengine/functions/functions.h"
#include "platform/sqlengine/values/collation.h"
#include "platform/sqlengine/values/types.h"
#include "platform/sqlengine/values/values.h"

#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>

namespace kvx::standin {

namespace {

bool AnyNull(int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    return false;
}

void FnLen(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (AnyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const QString s = TextArg(argv[0]);
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    sqlite3_result_int64(ctx, n);
}

int FixedSize(const TSqlType& t)
{
    switch (t.Kind) {
    case TSqlKind::Bit: case TSqlKind::TinyInt: return 1;
    case TSqlKind::SmallInt: return 2;
    case TSqlKind::Int: case TSqlKind::Real: case TSqlKind::SmallMoney: case TSqlKind::SmallDateTime: return 4;
    case TSqlKind::BigInt: case TSqlKind::Float: case TSqlKind::Money: case TSqlKind::DateTime: case TSqlKind::DateTime2: return 8;
    case TSqlKind::Date: return 3;
    case TSqlKind::Time: return 5;
    case TSqlKind::UniqueIdentifier: return 16;
    case TSqlKind::Decimal: return t.Precision <= 9 ? 5 : t.Precision <= 19 ? 9 : t.Precision <= 28 ? 13 : 17;
    default: return -1;
    }
}

void FnDataLength(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const TSqlType t = TSqlType::Unpacked(sqlite3_value_int64(argv[1]));
    if (const int fixed = FixedSize(t); fixed >= 0)
        return sqlite3_result_int(ctx, fixed);
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB)
        return sqlite3_result_int(ctx, sqlite3_value_bytes(argv[0]));
    const QString s = TextArg(argv[0]);
    sqlite3_result_int64(ctx, t.IsUnicode() ? s.size() * 2 : ToCp1254(s).size());
}

void FnLeftRight(sqlite3_context* ctx, sqlite3_value** argv, bool left)
{
    if (AnyNull(2, argv))
        return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    if (n < 0)
        return ResultCatalogued(ctx, 536, {left ? QStringLiteral("left") : QStringLiteral("right")});
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        const QByteArray b(static_cast<const char*>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]));
        const QByteArray r = left ? b.left(n) : b.right(n);
        return sqlite3_result_blob(ctx, r.constData(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
    }
    const QString s = TextArg(argv[0]);
    ResultText(ctx, left ? s.left(n) : s.right(n));
}
void FnLeft(sqlite3_context* ctx, int, sqlite3_value** argv) { FnLeftRight(ctx, argv, true); }
void FnRight(sqlite3_context* ctx, int, sqlite3_value** argv) { FnLeftRight(ctx, argv, false); }

// SUBSTRING: characters start .. start + length - 1 that exist (start may be 0 or below).
void FnSubstring(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (AnyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const qint64 start = sqlite3_value_int64(argv[1]), length = sqlite3_value_int64(argv[2]);
    if (length < 0)
        return ResultCatalogued(ctx, 537);
    const qint64 from = std::max<qint64>(start, 1), to = start + length;   // to: exclusive, 1-based
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        const QByteArray b(static_cast<const char*>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]));
        const QByteArray r = to > from ? b.mid(from - 1, to - from) : QByteArray();
        return sqlite3_result_blob(ctx, r.constData(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
    }
    const QString s = TextArg(argv[0]);
    ResultText(ctx, to > from ? s.mid(from - 1, to - from) : QString());
}

void FnCharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (AnyNull(argc - 1, argv))
        return sqlite3_result_null(ctx);
    const qint64 start = std::max<qint64>(1, sqlite3_value_int64(argv[2]));
    sqlite3_result_int64(ctx, CollatedIndexOf(TextArg(argv[1]), TextArg(argv[0]), start - 1, CollationArg(argv[3])) + 1);
}

void FnPatIndex(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (AnyNull(2, argv))
        return sqlite3_result_null(ctx);
    const QString pattern = TextArg(argv[0]);
    const QString text = TextArg(argv[1]);
    const bool anywhere = pattern.startsWith(u'%');
    const TCollationId cs = CollationArg(argv[2]);
    // The first position whose rest matches; the pattern's own trailing '%' lets the rest go on.
    const QString rest = anywhere ? pattern.mid(1) : pattern;
    for (qsizetype i = 0; i <= (anywhere ? text.size() : 0); ++i)
        if (SqlServerLike(text.mid(i), rest, QChar(), cs))
            return sqlite3_result_int64(ctx, i + 1);
    sqlite3_result_int(ctx, 0);
}

void FnReplace(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (AnyNull(3, argv))
        return sqlite3_result_null(ctx);
    const QString s = TextArg(argv[0]), find = TextArg(argv[1]), repl = TextArg(argv[2]);
    const TCollationId cs = CollationArg(argv[3]);
    if (find.isEmpty())
        return ResultText(ctx, s);
    QString out;
    qsizetype i = 0;
    for (;;) {
        const qsizetype hit = CollatedIndexOf(s, find, i, cs);
        if (hit < 0)
            break;
        out += QStringView(s).mid(i, hit - i);
        out += repl;
        i = hit + find.size();
    }
    out += QStringView(s).mid(i);
    ResultText(ctx, out);
}

void FnReplicate(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (AnyNull(2, argv))
        return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    const qint64 limit = sqlite3_value_int64(argv[2]);
    if (n < 0)
        return sqlite3_result_null(ctx);
    const QString s = TextArg(argv[0]);
    if (s.isEmpty() || n == 0)
        return ResultText(ctx, QString());
    const qint64 total = limit > 0 ? std::min<qint64>(limit, s.size() * n) : s.size() * n;
    if (total > 100000000)
        return ResultCatalogued(ctx, 1105);
    QString out;
    out.reserve(total);
    while (out.size() < total)
        out += s;
    out.truncate(total);
    ResultText(ctx, out);
}

template <int Kind>
void FnTextTransform(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    QString s = TextArg(argv[0]);
    switch (Kind) {
    case 0: return ResultText(ctx, CollatedUpper(s, CollationArg(argv[1])));
    case 1: return ResultText(ctx, CollatedLower(s, CollationArg(argv[1])));
    case 2: std::reverse(s.begin(), s.end()); return ResultText(ctx, s);
    case 3: {
        qsizetype i = 0;
        while (i < s.size() && s[i] == u' ')
            ++i;
        return ResultText(ctx, s.mid(i));
    }
    case 4: {
        qsizetype n = s.size();
        while (n > 0 && s[n - 1] == u' ')
            --n;
        return ResultText(ctx, s.left(n));
    }
    default: {
        qsizetype i = 0, n = s.size();
        while (i < n && s[i] == u' ')
            ++i;
        while (n > i && s[n - 1] == u' ')
            --n;
        return ResultText(ctx, s.mid(i, n - i));
    }
    }
}

// TRIM(characters FROM string) under the string's collation: the ends go
// while they are one of the characters. Where the collation and the
// characters' code points disagree on whether an end is one of them (a
// letter of another case or accent), the answer would depend on which one
// the server compares by: refused.
void FnTrimCharacters(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (AnyNull(2, argv))
        return sqlite3_result_null(ctx);
    const QList<uint> text = TextArg(argv[0]).toUcs4();
    const QList<uint> characters = TextArg(argv[1]).toUcs4();
    const TCollationId collation = CollationArg(argv[2]);
    const auto removed = [&](uint c) {
        const bool exact = characters.contains(c);
        const std::uint64_t key = CharKey(c, collation);
        const bool collated = std::any_of(characters.begin(), characters.end(), [&](uint t) { return CharKey(t, collation) == key; });
        if (exact != collated)
            RefuseForm(QStringLiteral("TRIM ... FROM of characters that match the text's letters only under its collation"));
        return exact;
    };
    try {
        qsizetype first = 0, end = text.size();
        while (first < end && removed(text[first]))
            ++first;
        while (end > first && removed(text[end - 1]))
            --end;
        ResultText(ctx, QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData() + first), end - first));
    } catch (...) {
        ResultException(ctx);
    }
}

void FnStuff(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (AnyNull(3, argv))
        return sqlite3_result_null(ctx);
    const QString s = TextArg(argv[0]);
    const qint64 start = sqlite3_value_int64(argv[1]), length = sqlite3_value_int64(argv[2]);
    if (start < 1 || start > s.size() || length < 0)
        return sqlite3_result_null(ctx);
    ResultText(ctx, s.left(start - 1) + TextArg(argv[3]) + s.mid(start - 1 + length));
}

void FnStr(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (AnyNull(1, argv))
        return sqlite3_result_null(ctx);
    const int len = sqlite3_value_int(argv[1]), dec = std::min(16, std::max(0, sqlite3_value_int(argv[2])));
    if (len <= 0 || len > 8000)
        return sqlite3_result_null(ctx);
    QString s = QString::number(RoundDecimal(sqlite3_value_double(argv[0]), dec), 'f', dec);
    if (s.size() > len) {
        const qsizetype dot = s.indexOf(u'.');
        if (dot >= 0 && dot <= len)
            s = QString::number(RoundDecimal(sqlite3_value_double(argv[0]), std::max(0, len - static_cast<int>(dot) - 1)), 'f',
                                std::max(0, len - static_cast<int>(dot) - 1));
        if (s.size() > len)
            s = QString(len, u'*');
    }
    ResultText(ctx, s.rightJustified(len, u' '));
}

void FnChar(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[0]);
    const bool unicode = sqlite3_value_int(argv[1]) != 0;
    if (n < 0 || n > (unicode ? 0xFFFF : 255))
        return sqlite3_result_null(ctx);
    ResultText(ctx, unicode ? QString(QChar(static_cast<char16_t>(n))) : QString(Cp1254ToChar(static_cast<unsigned char>(n))));
}

void FnAscii(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const QString s = TextArg(argv[0]);
    if (s.isEmpty())
        return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, sqlite3_value_int(argv[1]) != 0 ? s[0].unicode() : CharToCp1254(s[0].unicode()));
}

void FnQuoteName(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (AnyNull(2, argv))
        return sqlite3_result_null(ctx);
    const QString s = TextArg(argv[0]), q = TextArg(argv[1]);
    if (s.size() > 128 || q.size() != 1)
        return sqlite3_result_null(ctx);
    // The delimiters: either character of a pair names the pair; the
    // closing one is doubled inside.
    static const std::pair<char16_t, char16_t> kPairs[] = {{u'[', u']'}, {u'(', u')'}, {u'<', u'>'}, {u'{', u'}'},
                                                           {u'\'', u'\''}, {u'"', u'"'}, {u'`', u'`'}};
    for (const auto& [open, close] : kPairs)
        if (q[0] == QChar(open) || q[0] == QChar(close))
            return ResultText(ctx, QChar(open) + QString(s).replace(QChar(close), QString(2, QChar(close))) + QChar(close));
    sqlite3_result_null(ctx);
}

// KVX_AGGLIMIT(text, length): STRING_AGG's text within its type's length
// (varchar(8000), nvarchar(4000)), or 9829.
void FnAggregateLimit(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const QString s = TextArg(argv[0]);
    if (s.size() > sqlite3_value_int(argv[1]))
        return ResultCatalogued(ctx, 9829);
    ResultText(ctx, s);
}

// KVX_TEXTLIMIT(text, length, function): a function's text within its
// type's length; past it the server fails in words not known here (40517).
void FnTextLimit(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const QString s = TextArg(argv[0]);
    if (s.size() > sqlite3_value_int(argv[1]))
        return ResultCatalogued(ctx, kUnsupportedFormError, {UnsupportedFormText(QStringLiteral("%1 whose result passes 8,000 bytes").arg(TextArg(argv[2])))});
    ResultText(ctx, s);
}

void FnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const TSqlType t = TSqlType::Unpacked(sqlite3_value_int64(argv[1]));
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_int(ctx, 0);
    if (t.IsNumeric())
        return sqlite3_result_int(ctx, 1);
    if (!t.IsText())
        return sqlite3_result_int(ctx, 0);
    static const QRegularExpression re(
        QStringLiteral("^\\s*[+-]?\\s*[$]?\\s*[+-]?(?:\\d[\\d,]*(?:\\.\\d*)?|\\.\\d*|\\d*)(?:[eEdD][+-]?\\d+)?\\s*$"));
    const QString s = TextArg(argv[0]);
    const bool digits = s.contains(QRegularExpression(QStringLiteral("[0-9$+\\-.]")));
    sqlite3_result_int(ctx, digits && re.match(s).hasMatch() ? 1 : 0);
}

} // namespace

void RegisterTextFunctions(sqlite3* db, TStandinState* state)
{
    static const TFunctionDef defs[] = {
        {"KVX_LEN", 1, true, &FnLen},
        {"KVX_DATALENGTH", 2, true, &FnDataLength},
        {"KVX_LEFT", 2, true, &FnLeft},
        {"KVX_RIGHT", 2, true, &FnRight},
        {"KVX_SUBSTRING", 3, true, &FnSubstring},
        {"KVX_CHARINDEX", 4, true, &FnCharIndex},
        {"KVX_PATINDEX", 3, true, &FnPatIndex},
        {"KVX_REPLACE", 4, true, &FnReplace},
        {"KVX_REPLICATE", 3, true, &FnReplicate},
        {"KVX_UPPER", 2, true, &FnTextTransform<0>},
        {"KVX_LOWER", 2, true, &FnTextTransform<1>},
        {"KVX_REVERSE", 1, true, &FnTextTransform<2>},
        {"KVX_LTRIM", 1, true, &FnTextTransform<3>},
        {"KVX_RTRIM", 1, true, &FnTextTransform<4>},
        {"KVX_TRIM", 1, true, &FnTextTransform<5>},
        {"KVX_TRIMCHARS", 3, true, &FnTrimCharacters},
        {"KVX_STUFF", 4, true, &FnStuff},
        {"KVX_STR", 3, true, &FnStr},
        {"KVX_CHAR", 2, true, &FnChar},
        {"KVX_ASCII", 2, true, &FnAscii},
        {"KVX_QUOTENAME", 2, true, &FnQuoteName},
        {"KVX_AGGLIMIT", 2, true, &FnAggregateLimit},
        {"KVX_TEXTLIMIT", 3, true, &FnTextLimit},
        {"KVX_ISNUMERIC", 2, true, &FnIsNumeric},
    };
    RegisterFunctionTable(db, state, defs, static_cast<int>(std::size(defs)));
}

} // namespace kvx::standin
