#include "platform/sqlengine/values/types.h"

#include "platform/sqlengine/common/error_catalogue.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace kvx::standin {

namespace {

struct TKindInfo {
    TSqlKind Kind;
    const char* Name;
    int Precedence;
};

const TKindInfo kKinds[] = {
    {TSqlKind::Null, "int", 40},
    {TSqlKind::Bit, "bit", 18},
    {TSqlKind::TinyInt, "tinyint", 17},
    {TSqlKind::SmallInt, "smallint", 16},
    {TSqlKind::Int, "int", 15},
    {TSqlKind::BigInt, "bigint", 14},
    {TSqlKind::Decimal, "decimal", 11},
    {TSqlKind::SmallMoney, "smallmoney", 13},
    {TSqlKind::Money, "money", 12},
    {TSqlKind::Real, "real", 10},
    {TSqlKind::Float, "float", 9},
    {TSqlKind::SmallDateTime, "smalldatetime", 6},
    {TSqlKind::DateTime, "datetime", 5},
    {TSqlKind::DateTime2, "datetime2", 4},
    {TSqlKind::Date, "date", 7},
    {TSqlKind::Time, "time", 8},
    {TSqlKind::Char, "char", 27},
    {TSqlKind::VarChar, "varchar", 26},
    {TSqlKind::NChar, "nchar", 25},
    {TSqlKind::NVarChar, "nvarchar", 24},
    {TSqlKind::Text, "text", 20},
    {TSqlKind::NText, "ntext", 19},
    {TSqlKind::Binary, "binary", 29},
    {TSqlKind::VarBinary, "varbinary", 28},
    {TSqlKind::Image, "image", 21},
    {TSqlKind::UniqueIdentifier, "uniqueidentifier", 23},
};

const TKindInfo& Info(TSqlKind k) { return kKinds[static_cast<int>(k)]; }

const QHash<QString, TSqlKind>& NameMap()
{
    static const QHash<QString, TSqlKind> map = [] {
        QHash<QString, TSqlKind> m;
        for (const TKindInfo& i : kKinds)
            if (i.Kind != TSqlKind::Null)
                m.insert(QString::fromLatin1(i.Name).toUpper(), i.Kind);
        m.insert(QStringLiteral("INTEGER"), TSqlKind::Int);
        m.insert(QStringLiteral("NUMERIC"), TSqlKind::Decimal);
        m.insert(QStringLiteral("DEC"), TSqlKind::Decimal);
        m.insert(QStringLiteral("CHARACTER"), TSqlKind::Char);
        m.insert(QStringLiteral("NATIONAL"), TSqlKind::NChar);
        m.insert(QStringLiteral("SYSNAME"), TSqlKind::NVarChar);
        m.insert(QStringLiteral("DOUBLE"), TSqlKind::Float);
        m.insert(QStringLiteral("ROWVERSION"), TSqlKind::Binary);
        m.insert(QStringLiteral("TIMESTAMP"), TSqlKind::Binary);
        m.insert(QStringLiteral("XML"), TSqlKind::NText);
        return m;
    }();
    return map;
}

bool IsIntegerKind(TSqlKind k) { return k >= TSqlKind::Bit && k <= TSqlKind::BigInt; }

// Digits of an integer type as a decimal.
int IntegerDigits(TSqlKind k)
{
    switch (k) {
    case TSqlKind::Bit: return 1;
    case TSqlKind::TinyInt: return 3;
    case TSqlKind::SmallInt: return 5;
    case TSqlKind::Int: case TSqlKind::Null: return 10;
    default: return 19;
    }
}

} // namespace

QString TSqlType::BaseName() const { return QString::fromLatin1(Info(Kind).Name); }

QString TSqlType::Name() const
{
    const QString base = QString::fromLatin1(Info(Kind).Name);
    if (Kind == TSqlKind::Decimal)
        return QStringLiteral("%1(%2,%3)").arg(base).arg(Precision).arg(Scale);
    if ((IsText() || IsBinary()) && !IsLob())
        return Length == kMaxLength ? base + QStringLiteral("(max)") : QStringLiteral("%1(%2)").arg(base).arg(Length);
    return base;
}

QString TSqlType::Declared() const
{
    // SQLite takes a number only: MAX is kept as the largest length.
    if (IsMax())
        return Name().toUpper().replace(QStringLiteral("(MAX)"), QStringLiteral("(2147483647)"));
    if (Kind == TSqlKind::DateTime2 || Kind == TSqlKind::Time)
        return QStringLiteral("%1(%2)").arg(Name().toUpper()).arg(Scale);
    return Name().toUpper();
}

int TSqlType::DisplayLength() const
{
    if (IsText())
        return IsMax() || IsLob() ? 0 : Length;
    switch (Kind) {
    case TSqlKind::Decimal: return Precision + 2;
    case TSqlKind::DateTime: case TSqlKind::SmallDateTime: return 23;
    case TSqlKind::DateTime2: return 19 + (Scale > 0 ? Scale + 1 : 0);
    case TSqlKind::Time: return 8 + (Scale > 0 ? Scale + 1 : 0);
    case TSqlKind::Date: return 10;
    case TSqlKind::UniqueIdentifier: return 36;
    default: return 0;
    }
}

qint64 TSqlType::Packed() const
{
    const qint64 len = Length == kMaxLength ? 0 : qint64(Length) + 1;
    return qint64(Kind) | (qint64(Scale) << 6) | (qint64(Precision) << 12) | (len << 18);
}

TSqlType TSqlType::Unpacked(qint64 packed)
{
    TSqlType t;
    t.Kind = static_cast<TSqlKind>(packed & 63);
    t.Scale = static_cast<std::uint8_t>((packed >> 6) & 63);
    t.Precision = static_cast<std::uint8_t>((packed >> 12) & 63);
    const qint64 len = packed >> 18;
    t.Length = len == 0 ? kMaxLength : static_cast<int>(len - 1);
    return t;
}

TSqlType TypeFromName(const TTypeName& name, bool inCast)
{
    QString upper = name.Name;
    // SQL Server's types the database does not build.
    static const QSet<QString> refused = {QStringLiteral("DATETIMEOFFSET"), QStringLiteral("TIMESTAMP"), QStringLiteral("ROWVERSION"),
                                          QStringLiteral("XML"), QStringLiteral("SQL_VARIANT"), QStringLiteral("HIERARCHYID"),
                                          QStringLiteral("GEOGRAPHY"), QStringLiteral("GEOMETRY")};
    if (refused.contains(upper))
        RefuseForm(QStringLiteral("the %1 type").arg(upper.toLower()));
    const auto it = NameMap().constFind(upper);
    if (it == NameMap().constEnd())
        RaiseCatalogued(2715, {name.Name.toLower()});
    const TSqlKind kind = *it;
    TSqlType t = TSqlType::Of(kind);
    const auto lengthOutOfRange = [&](int max) {
        RaiseCatalogued(131, {name.Args[0], name.Name.toLower(), max});
    };
    if (kind == TSqlKind::Decimal) {
        t.Precision = static_cast<std::uint8_t>(name.ArgCount > 0 ? name.Args[0] : 18);
        t.Scale = static_cast<std::uint8_t>(name.ArgCount > 1 ? name.Args[1] : 0);
        if (t.Precision >= 1 && t.Precision <= 38 && t.Scale > t.Precision)
            RaiseCatalogued(192);
        if (t.Precision < 1 || t.Precision > 38)
            RaiseCatalogued(2750, {name.Args[0]});
    } else if ((t.IsText() || t.IsBinary()) && !t.IsLob()) {
        if (name.Max && (kind == TSqlKind::Char || kind == TSqlKind::NChar || kind == TSqlKind::Binary))
            RaiseSyntaxError(QStringLiteral("max"));
        t.Length = name.Max ? kMaxLength : name.ArgCount > 0 ? name.Args[0] : (inCast ? 30 : 1);
        const int limit = t.IsUnicode() ? 4000 : 8000;
        if (t.Length == 0)
            RaiseCatalogued(1001, {1, 0});
        if (t.Length != kMaxLength && (t.Length < 1 || t.Length > limit))
            lengthOutOfRange(limit);
        if (upper == u"SYSNAME")
            t.Length = 128;
    } else if (kind == TSqlKind::Float && name.ArgCount > 0) {
        t.Kind = name.Args[0] <= 24 ? TSqlKind::Real : TSqlKind::Float;
    } else if ((kind == TSqlKind::DateTime2 || kind == TSqlKind::Time) && name.ArgCount > 0) {
        if (name.ArgCount > 1 || name.Args[0] < 0 || name.Args[0] > 7)
            RaiseCatalogued(1002, {1, name.Args[0]});
        t.Scale = static_cast<std::uint8_t>(name.Args[0]);
    } else if (name.ArgCount > 0) {
        RaiseCatalogued(2716, {name.Name.toLower()});
    }
    return t;
}

TSqlType TypeFromDeclared(const QString& declared)
{
    // The type as Declared() writes it: a name, then in parentheses a length
    // (MAX kept as its largest value) or a precision and a scale.
    const QString text = declared.trimmed();
    const qsizetype open = text.indexOf(u'(');
    TTypeName n;
    n.Name = (open < 0 ? text : text.left(open)).simplified().toUpper();
    if (n.Name == u"DOUBLE PRECISION")
        n.Name = QStringLiteral("FLOAT");
    if (n.Name == u"INTEGER PRIMARY KEY")
        n.Name = QStringLiteral("INT");
    if (open >= 0) {
        const QStringList args = text.mid(open + 1, text.size() - open - 2).split(u',');
        if (!text.endsWith(u')') || args.size() > 2)
            return TSqlType::VarCharOf(kMaxLength);
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString arg = args[i].trimmed();
            bool number = false;
            const int value = arg.toInt(&number);
            if (i == 0 && (arg.compare(QLatin1String("MAX"), Qt::CaseInsensitive) == 0 || (number && value == std::numeric_limits<int>::max())))
                n.Max = true;
            else if (number && value >= 0)
                n.Args[n.ArgCount++] = value;
            else
                return TSqlType::VarCharOf(kMaxLength);
        }
    }
    if (!NameMap().contains(n.Name))
        return TSqlType::VarCharOf(kMaxLength);
    try {
        return TypeFromName(n, false);
    } catch (...) {
        return TSqlType::VarCharOf(kMaxLength);
    }
}

int Precedence(TSqlKind kind) { return Info(kind).Precedence; }

TConversion ConversionBetween(const TSqlType& from, const TSqlType& to)
{
    if (from == to)
        return TConversion::Same;
    if (from.IsNull())
        return TConversion::Implicit;
    const bool fromNum = from.IsNumeric(), toNum = to.IsNumeric();
    if (from.IsText() || to.IsText()) {
        // Texts convert to and from everything; into binary only explicitly.
        if (from.IsText() && to.IsBinary())
            return TConversion::Explicit;
        if ((from.Kind == TSqlKind::Text || from.Kind == TSqlKind::NText) && !to.IsText())
            return TConversion::NotAllowed;
        return TConversion::Implicit;
    }
    if (from.Kind == TSqlKind::UniqueIdentifier || to.Kind == TSqlKind::UniqueIdentifier)
        return from.IsBinary() || to.IsBinary() ? TConversion::Implicit : TConversion::NotAllowed;
    if (fromNum && toNum)
        return TConversion::Implicit;
    if (from.IsTemporal() && to.IsTemporal()) {
        if ((from.Kind == TSqlKind::Date && to.Kind == TSqlKind::Time) || (from.Kind == TSqlKind::Time && to.Kind == TSqlKind::Date))
            return TConversion::NotAllowed;
        return TConversion::Implicit;
    }
    // Numbers are days since 1900 to datetime and smalldatetime only.
    if (fromNum && to.IsDateTime() && to.Kind != TSqlKind::DateTime2)
        return TConversion::Implicit;
    if (from.IsDateTime() && from.Kind != TSqlKind::DateTime2 && toNum)
        return TConversion::Explicit;
    if ((fromNum && to.Kind == TSqlKind::DateTime2) || (from.Kind == TSqlKind::DateTime2 && toNum))
        return TConversion::NotAllowed;
    if ((fromNum && (to.Kind == TSqlKind::Date || to.Kind == TSqlKind::Time)) ||
        ((from.Kind == TSqlKind::Date || from.Kind == TSqlKind::Time) && toNum))
        return TConversion::NotAllowed;
    if (from.IsBinary() || to.IsBinary()) {
        if (from.IsBinary() && to.IsBinary())
            return TConversion::Implicit;
        if (from.IsBinary() && toNum && !to.IsApprox())
            return TConversion::Implicit;
        if (fromNum && to.IsBinary() && !from.IsApprox())
            return TConversion::Implicit;
        return TConversion::Explicit;
    }
    return TConversion::NotAllowed;
}

void RaiseConversionNotAllowed(const TSqlType& from, const TSqlType& to, bool explicitConversion)
{
    if (explicitConversion)
        RaiseCatalogued(529, {QString::fromLatin1(Info(from.Kind).Name), QString::fromLatin1(Info(to.Kind).Name)});
    RaiseCatalogued(257, {QString::fromLatin1(Info(from.Kind).Name), QString::fromLatin1(Info(to.Kind).Name)});
}

TSqlType ReducedDecimal(int precision, int scale, bool multiplyOrDivide)
{
    if (precision <= 38)
        return TSqlType::DecimalOf(std::max(precision, 1), scale);
    const int integral = precision - scale;
    if (!multiplyOrDivide)
        return TSqlType::DecimalOf(38, std::max(0, 38 - integral));
    if (integral < 32)
        scale = std::min(scale, 38 - integral);
    else if (scale > 6)
        scale = 6;
    return TSqlType::DecimalOf(38, scale);
}

TSqlType AsDecimal(const TSqlType& t)
{
    if (t.Kind == TSqlKind::Decimal)
        return t;
    if (IsIntegerKind(t.Kind) || t.IsNull())
        return TSqlType::DecimalOf(IntegerDigits(t.Kind), 0);
    if (t.Kind == TSqlKind::Money)
        return TSqlType::DecimalOf(19, 4);
    if (t.Kind == TSqlKind::SmallMoney)
        return TSqlType::DecimalOf(10, 4);
    return TSqlType::DecimalOf(38, 10);
}

TSqlType CommonType(const TSqlType& a, const TSqlType& b, const char* operatorName)
{
    if (a.IsNull())
        return b.IsNull() ? TSqlType::Of(TSqlKind::Int) : b;
    if (b.IsNull())
        return a;
    const TSqlType& high = Precedence(a.Kind) <= Precedence(b.Kind) ? a : b;
    const TSqlType& low = &high == &a ? b : a;
    if (ConversionBetween(low, high) == TConversion::NotAllowed ||
        (ConversionBetween(low, high) == TConversion::Explicit && !(low.IsText() && high.IsBinary())))
        RaiseCatalogued(402, {a.Name(), b.Name(), QLatin1String(operatorName)});
    if (high.IsText() && low.IsText()) {
        // Texts meet in the wider one.
        TSqlType t = high;
        t.Length = (a.IsMax() || b.IsMax()) ? kMaxLength : std::max(a.Length, b.Length);
        return t;
    }
    if (high.Kind == TSqlKind::Decimal && low.IsExactNumeric())
        return UnionType(a, b);
    if ((high.Kind == TSqlKind::DateTime2 || high.Kind == TSqlKind::Time) && low.Kind == high.Kind)
        return UnionType(a, b);
    return high;
}

TSqlType UnionType(const TSqlType& a, const TSqlType& b)
{
    if (a.IsNull())
        return b;
    if (b.IsNull())
        return a;
    const TSqlType& high = Precedence(a.Kind) <= Precedence(b.Kind) ? a : b;
    if (high.Kind == TSqlKind::Decimal && a.IsExactNumeric() && b.IsExactNumeric()) {
        const TSqlType da = AsDecimal(a), db = AsDecimal(b);
        const int scale = std::max(da.Scale, db.Scale);
        const int integral = std::max(da.Precision - da.Scale, db.Precision - db.Scale);
        return ReducedDecimal(integral + scale, scale, false);
    }
    if (high.IsText() && (a.IsText() || b.IsText())) {
        TSqlType t = high;
        const int la = a.IsText() ? a.Length : a.DisplayLength();
        const int lb = b.IsText() ? b.Length : b.DisplayLength();
        t.Length = (la == kMaxLength || lb == kMaxLength) ? kMaxLength : std::max(la, lb);
        if (t.Kind == TSqlKind::Char && (a.Kind == TSqlKind::VarChar || b.Kind == TSqlKind::VarChar))
            t.Kind = TSqlKind::VarChar;
        if (t.Kind == TSqlKind::NChar && (a.Kind == TSqlKind::NVarChar || b.Kind == TSqlKind::NVarChar))
            t.Kind = TSqlKind::NVarChar;
        return t;
    }
    if (high.IsBinary() && a.IsBinary() && b.IsBinary()) {
        TSqlType t = high;
        t.Length = (a.IsMax() || b.IsMax()) ? kMaxLength : std::max(a.Length, b.Length);
        return t;
    }
    if ((high.Kind == TSqlKind::DateTime2 || high.Kind == TSqlKind::Time) && a.Kind == b.Kind) {
        TSqlType t = high;
        t.Scale = std::max(a.Scale, b.Scale);
        return t;
    }
    return high;
}

TSqlType ArithmeticType(const TSqlType& a, const TSqlType& b, TOp op)
{
    TSqlType base = CommonType(a, b, op == opPlus ? "add" : op == opMinus ? "subtract" : op == opStar ? "multiply"
                                                     : op == opSlash          ? "divide"
                                                                              : "modulo");
    if (base.Kind == TSqlKind::Bit && a.Kind == TSqlKind::Bit && b.Kind == TSqlKind::Bit && (op == opPlus || op == opMinus || op == opStar || op == opSlash || op == opPercent))
        return TSqlType::Of(TSqlKind::Int);
    if (base.Kind != TSqlKind::Decimal)
        return base;
    const TSqlType da = AsDecimal(a.IsNull() ? base : a), db = AsDecimal(b.IsNull() ? base : b);
    const int p1 = da.Precision, s1 = da.Scale, p2 = db.Precision, s2 = db.Scale;
    switch (op) {
    case opPlus: case opMinus: {
        // Past 38 digits the integral digits the operands have are kept and
        // the scale gives way, never below what those digits leave: the carry
        // digit is the one dropped (decimal(38,2) + 1 stays at 2 decimals).
        const int scale = std::max(s1, s2);
        const int integral = std::max(p1 - s1, p2 - s2);
        if (scale + integral + 1 <= 38)
            return TSqlType::DecimalOf(scale + integral + 1, scale);
        return TSqlType::DecimalOf(38, std::clamp(38 - integral, 0, scale));
    }
    case opStar: return ReducedDecimal(p1 + p2 + 1, s1 + s2, true);
    case opSlash: {
        const int scale = std::max(6, s1 + p2 + 1);
        return ReducedDecimal(p1 - s1 + s2 + scale, scale, true);
    }
    default: {
        const int scale = std::max(s1, s2);
        return ReducedDecimal(std::min(p1 - s1, p2 - s2) + scale, scale, false);
    }
    }
}

} // namespace kvx::standin
