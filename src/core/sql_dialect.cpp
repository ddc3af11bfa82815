#include "core/sql_dialect.h"
#include "core/database_dialect.h"
#include "platform/text_trim.h"

#include "core/sql_session_values.h"
#include "platform/exception.h"

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace kvx {

namespace {

using Values = std::shared_ptr<const TSqlSessionValues>;

const TDatabaseDialect& Dialect(const Values& v) { return DialectOf(v->DataBaseType()); }

QString RemoveChar(QString s, QChar c)
{
    if (!c.isNull())
        s.remove(c);
    return s;
}

// ---- Decimal digits ----------------------------------------------------------
// A non-negative number as significant decimal digits: value = 0.Digits x 10^Exponent
// (so Exponent is the count of integer digits). Zero has no digits.
struct TDecimal {
    QString Digits;
    int Exponent = 0;
    bool IsZero() const { return Digits.isEmpty(); }
};

void StripTrailingZeros(TDecimal& d)
{
    qsizetype n = d.Digits.size();
    while (n > 0 && d.Digits.at(n - 1) == QLatin1Char('0'))
        --n;
    d.Digits.truncate(n);
    if (d.Digits.isEmpty())
        d.Exponent = 0;
}

// |Value| with 15 significant digits (the shortest general form the family
// writes numbers in before formatting them again).
TDecimal Normalize15(double value)
{
    TDecimal d;
    if (value == 0.0)
        return d;
    const QString e = QString::number(std::fabs(value), 'e', 14);  // d.ddddddddddddddde+XX
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    d.Digits = e.left(1) + e.mid(2, ePos - 2);
    d.Exponent = e.mid(ePos + 1).toInt() + 1;
    StripTrailingZeros(d);
    return d;
}

// Rounds to the given count of decimals, half away from zero.
void RoundDecimal(TDecimal& d, int decimals)
{
    if (d.IsZero())
        return;
    const int keep = d.Exponent + decimals;
    if (keep >= d.Digits.size())
        return;
    if (keep < 0) {
        d = TDecimal();
        return;
    }
    const bool up = d.Digits.at(keep) >= QLatin1Char('5');
    d.Digits.truncate(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits.at(i) == QLatin1Char('9')) {
            d.Digits[i] = QLatin1Char('0');
            --i;
        }
        if (i < 0) {
            d.Digits.prepend(QLatin1Char('1'));
            ++d.Exponent;
        } else {
            d.Digits[i] = QChar(d.Digits.at(i).unicode() + 1);
        }
    }
    StripTrailingZeros(d);
}

QChar DigitAt(const TDecimal& d, int pos)
{
    return (pos >= 0 && pos < d.Digits.size()) ? d.Digits.at(pos) : QLatin1Char('0');
}

QString IntegerDigits(const TDecimal& d)
{
    if (d.Exponent <= 0)
        return QStringLiteral("0");
    QString s;
    for (int i = 0; i < d.Exponent; ++i)
        s += DigitAt(d, i);
    return s;
}

double ToDouble(const TDecimal& d, bool negative)
{
    if (d.IsZero())
        return 0.0;
    const double v = QStringLiteral("0.%1e%2").arg(d.Digits).arg(d.Exponent).toDouble();
    return negative ? -v : v;
}

// Number format: integer digits grouped by the thousands separator, then the
// decimal separator and exactly `decimals` digits.
QString FormatFixed(const TDecimal& d, bool negative, int decimals, const TSqlFormatSettings& fs)
{
    const QString intDigits = IntegerDigits(d);
    QString grouped;
    for (qsizetype i = 0; i < intDigits.size(); ++i) {
        if (i > 0 && (intDigits.size() - i) % 3 == 0 && !fs.ThousandSeparator.isNull())
            grouped += fs.ThousandSeparator;
        grouped += intDigits.at(i);
    }
    QString s = (negative && !d.IsZero()) ? QStringLiteral("-") : QString();
    s += grouped;
    if (decimals > 0) {
        s += fs.DecimalSeparator;
        for (int i = 0; i < decimals; ++i)
            s += DigitAt(d, d.Exponent + i);
    }
    return s;
}

// General format in exponent form: "1.5E20".
QString FormatExponent(const TDecimal& d, bool negative, const TSqlFormatSettings& fs)
{
    QString s = negative ? QStringLiteral("-") : QString();
    s += d.Digits.left(1);
    if (d.Digits.size() > 1)
        s += fs.DecimalSeparator + d.Digits.mid(1);
    s += QLatin1Char('E') + QString::number(d.Exponent - 1);
    return s;
}

// Number formatting refuses more integer digits than this and falls back to the
// exponent form.
constexpr int kNumberPrecision = 18;

// Reads a number written with the given decimal separator (no thousands
// separators): [+-]digits[sep digits][E[+-]digits]. False on anything else.
bool ReadNumber(const QString& text, QChar decSep, double& out)
{
    QString c;
    c.reserve(text.size());
    for (QChar ch : text) {
        if (ch == decSep)
            c += QLatin1Char('.');
        else if (ch == QLatin1Char('.'))
            return false;
        else
            c += ch;
    }
    thread_local const QRegularExpression re(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!re.match(c).hasMatch())
        return false;
    bool ok = false;
    const double v = c.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// ---- Dates -------------------------------------------------------------------



QCollator& DBCollator(bool caseSensitive)
{
    thread_local QCollator sensitive = [] {
        QCollator c(QLocale(QLocale::Turkish, QLocale::Turkey));
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    thread_local QCollator insensitive = [] {
        QCollator c(QLocale(QLocale::Turkish, QLocale::Turkey));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return caseSensitive ? sensitive : insensitive;
}

} // namespace

// ---- Literals ---------------------------------------------------------------

QString SQLQuotedStr(const QString& Text)
{
    return QLatin1Char('\'') + DoubleSingleQuotes(Text) + QLatin1Char('\'');
}

QString DoubleSingleQuotes(const QString& Text)
{
    if (!Text.contains(QLatin1Char('\'')))
        return Text;
    QString r = Text;
    r.replace(QLatin1Char('\''), QStringLiteral("''"));
    return r;
}

QString GetIsNullFunctionName()
{
    return CurrentDialect().IsNullFunctionName();
}

QString IsNullExpr(const QString& Expr, TFieldType FieldType)
{
    return CurrentDialect().NullReplacementCall() + Expr + QStringLiteral(", ") + EmptyValueSQL(FieldType, true)
           + QStringLiteral(") ");
}

QString EmptyValueSQL(TFieldType FieldType, bool UseChr0)
{
    if (IsNumericFieldType(FieldType))
        return QStringLiteral(" 0 ");
    return CurrentDialect().EmptyNonNumericSQL(FieldType, UseChr0);
}

QString FieldValueToSQL(const QString& Text, TFieldType FieldType, bool UseChr0)
{
    const bool numeric = IsNumericFieldType(FieldType);
    if (!numeric && Text.isEmpty() && CurrentDialect().WritesEmptyTextAsEmptyValue())
        return EmptyValueSQL(FieldType, UseChr0);
    if (numeric) {
        const QString t = TrimBlanks(Text);
        if (t.isEmpty())
            return EmptyValueSQL(FieldType, UseChr0);
        if (FieldType == ftFloat)
            return FloatToDBText(ParseFloatText(t));
        return QString::number(ParseIntText(t));
    }
    return SQLQuotedStr(Text);
}

bool IsNumericFieldType(TFieldType FieldType)
{
    return FieldType == ftSmallint || FieldType == ftInteger || FieldType == ftFloat;
}

bool IsDateTimeFieldType(TFieldType FieldType)
{
    return FieldType == ftDate || FieldType == ftTime || FieldType == ftDateTime;
}

// ---- Dates ------------------------------------------------------------------

QString GetDBDateFormat()
{
    const auto v = CurrentSqlSessionValues();
    return Dialect(v).DateFormat(v->FormatDate());
}

QString DateToDBText(TDateTime Date)
{
    if (Date.Value() <= 0)
        return QString();
    const auto v = CurrentSqlSessionValues();
    const QString format = GetDBDateFormat();
    QString r = FormatDateTime(format, Date, v->FormatSettings());
    // The database expects the separator its format names, whatever the user's
    // date separator is.
    const QChar slash(QLatin1Char('/')), dot(QLatin1Char('.')), dash(QLatin1Char('-'));
    if (format.contains(slash) && !r.contains(slash)) {
        r.replace(dot, slash).replace(dash, slash);
    } else if (format.contains(dot) && !r.contains(dot)) {
        r.replace(slash, dot).replace(dash, dot);
    } else if (format.contains(dash) && !r.contains(dash)) {
        r.replace(slash, dash).replace(dot, dash);
    }
    return r;
}

QString DateToSQLText(bool WithTime, TDateTime Date)
{
    if (!WithTime)
        return SQLQuotedStr(DateToDBText(Date));
    if (Date.Value() <= 0)
        return QStringLiteral("''");
    const auto v = CurrentSqlSessionValues();
    return Dialect(v).DateTimeSQLText(Date, v->FormatDate(), v->FormatSettings());
}

int YearOfDate(TDateTime Date) { return Date.ToDate().year(); }
int MonthOfDate(TDateTime Date) { return Date.ToDate().month(); }
int DayOfDate(TDateTime Date) { return Date.ToDate().day(); }
int DaysInMonthOfDate(TDateTime Date) { return Date.ToDate().daysInMonth(); }

// ---- Numbers ----------------------------------------------------------------

QString FormatNumberText(std::int16_t Decimals, bool TrimZeros, double Value)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const TSqlFormatSettings fs = CurrentSqlSessionValues()->FormatSettings();
    const bool negative = Value < 0;
    TDecimal d = Normalize15(Value);
    if (d.Exponent > kNumberPrecision)
        // Cutting zeros here would cut them from the exponent (1.5E20 -> 1.5E2).
        return FormatExponent(d, negative, fs);
    const int decimals = Decimals < 0 ? 8 : std::min<int>(Decimals, kNumberPrecision);
    RoundDecimal(d, decimals);
    QString s = FormatFixed(d, negative, decimals, fs);
    if ((Decimals == -1 || TrimZeros) && s.contains(fs.DecimalSeparator)) {
        qsizetype n = s.size();
        while (n > 0 && s.at(n - 1) == QLatin1Char('0'))
            --n;
        if (n > 0 && s.at(n - 1) == fs.DecimalSeparator)
            --n;
        s.truncate(n);
    }
    return s;
}

QString FloatToDBText(double Value)
{
    const auto v = CurrentSqlSessionValues();
    const TSqlFormatSettings fs = v->FormatSettings();
    const QChar foreign = v->KovaraCulture() == TKovaraCulture::kcIran ? fs.DecimalSeparator : QLatin1Char(',');
    QString t = RemoveChar(FormatNumberText(14, true, Value), fs.ThousandSeparator);
    const QChar f = v->FormatFloat();
    const QChar dot(QLatin1Char('.'));
    if (f == dot) {
        if (!t.contains(dot))
            t.replace(foreign, dot);
    } else if (f == foreign && !t.contains(foreign)) {
        t.replace(dot, foreign);
    }
    if (!t.contains(f) && !t.contains(QLatin1Char('e')) && !t.contains(QLatin1Char('E')))
        t += f + QStringLiteral("0");
    return t;
}

double ParseFloatText(const QString& Text)
{
    if (TrimBlanks(Text).isEmpty())
        return 0.0;
    const TSqlFormatSettings fs = CurrentSqlSessionValues()->FormatSettings();
    const QString t = TrimBlanks(RemoveChar(Text, fs.ThousandSeparator));
    double r = 0.0;
    return ReadNumber(t, fs.DecimalSeparator, r) ? r : 0.0;
}

int ParseIntText(const QString& Text)
{
    if (Text.isEmpty())
        return 0;
    const TSqlFormatSettings fs = CurrentSqlSessionValues()->FormatSettings();
    const QString t = TrimBlanks(RemoveChar(Text, fs.ThousandSeparator));
    thread_local const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(t).hasMatch())
        return 0;
    bool ok = false;
    const int r = t.toInt(&ok);
    return ok ? r : 0;
}

std::int64_t IntPartOf(double Value)
{
    const TSqlFormatSettings fs = CurrentSqlSessionValues()->FormatSettings();
    const QString t = RemoveChar(FormatNumberText(-1, false, std::fabs(Value)), fs.ThousandSeparator);
    QString digits;
    if (t.contains(QLatin1Char('E'))) {
        // Too large for fixed notation: the integer part is the whole number.
        digits = IntegerDigits(Normalize15(Value));
    } else {
        const qsizetype sep = t.indexOf(fs.DecimalSeparator);
        digits = sep < 0 ? t : t.left(sep);
    }
    bool ok = false;
    const qlonglong r = digits.toLongLong(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(t));
    return r;
}

double FracPartOf(double Value)
{
    const TSqlFormatSettings fs = CurrentSqlSessionValues()->FormatSettings();
    const QString t = RemoveChar(FormatNumberText(-1, false, std::fabs(Value)), fs.ThousandSeparator);
    if (t.contains(QLatin1Char('E')))
        return 0.0;  // 18 and more integer digits leave no room for a fraction
    const qsizetype sep = t.indexOf(fs.DecimalSeparator);
    if (sep < 0)
        return 0.0;
    double r = 0.0;
    return ReadNumber(QLatin1Char('0') + t.mid(sep, 20), fs.DecimalSeparator, r) ? r : 0.0;
}

std::int16_t SignOf(double Value)
{
    return Value >= 0 ? 1 : -1;
}

double RoundToDecimals(std::uint8_t Decimals, double Value)
{
    if (!std::isfinite(Value))
        return Value;
    // The integer and fractional parts as FormatNumberText(-1) writes them
    // (8 decimals), then rounded on those digits.
    TDecimal d = Normalize15(Value);
    if (d.Exponent <= kNumberPrecision) {
        RoundDecimal(d, 8);
        RoundDecimal(d, Decimals);
    }
    return ToDouble(d, SignOf(Value) < 0);
}

// ---- Names, case and comparison ---------------------------------------------

QString QualifiedTableName(const QString& Database, const QString& Table)
{
    const auto v = CurrentSqlSessionValues();
    QString table = Table;
    if (v->YTLSirket() && TrimBlanks(Database).toUpper() == QLatin1String("KOVARA")
        && TrimBlanks(Table).toUpper() == QLatin1String("DOVIZ"))
        table = QStringLiteral("YTLDOVIZ");
    const TDatabaseDialect& dialect = Dialect(v);
    if (!dialect.NamesOtherDatabases())
        return QString();
    // Without a database name the table is the connection's own (".T" or "..T"
    // would not parse).
    if (TrimBlanks(Database).isEmpty())
        return table;
    return dialect.QualifiedTableName(Database, table);
}

QString UpperCaseForDB(const QString& Text)
{
    if (CurrentDialect().CaseSensitiveText())
        return Text;
    return QLocale(QLocale::Turkish, QLocale::Turkey).toUpper(Text);
}

int CompareDBText(const QString& A, const QString& B)
{
    const bool caseSensitive = CurrentDialect().CaseSensitiveText();
    return DBCollator(caseSensitive).compare(TrimBlanks(A), TrimBlanks(B));
}

QStringList SQLServerVersionQueryLines()
{
    static const std::pair<const char*, const char*> kCases[] = {
        {"8%", " THEN 8 "},  {"9%", " THEN 9 "},   {"10.0%", " THEN 10"}, {"10.5%", " THEN 11"},
        {"11%", " THEN 12"}, {"12%", " THEN 13"},  {"13%", " THEN 14"},   {"14%", " THEN 15"},
        {"15%", " THEN 16"},
    };
    QStringList lines{QStringLiteral("SELECT CASE ")};
    for (const auto& [pattern, result] : kCases)
        lines << QStringLiteral("WHEN  CAST(SERVERPROPERTY(") + SQLQuotedStr(QStringLiteral("productversion"))
                     + QStringLiteral(") AS varchar(255)) Like ") + SQLQuotedStr(QLatin1String(pattern))
                     + QLatin1String(result);
    lines << QStringLiteral("ELSE 0 END AS MajorVersion ");
    return lines;
}

int GetSQLServerVersionIndex()
{
    const auto v = CurrentSqlSessionValues();
    if (!Dialect(v).SpeaksTransactSql())
        return 0;
    const int major = v->QueryFirstInt(SQLServerVersionQueryLines());
    return (major >= 8 && major <= 16) ? major - 7 : 0;
}

// ---- Custom program parameters ------------------------------------------------

bool HasCustomPrgParam(const QString& Group, const QString& Key)
{
    const auto v = CurrentSqlSessionValues();
    if (!v->HasPrgParamObject())
        return false;
    return v->PrgParamFindGrpVal(Group, Key);
}

QString GetPrgParamText(const QString& Group, const QString& Key)
{
    if (!HasCustomPrgParam(Group, Key))
        return QString();
    return CurrentSqlSessionValues()->PrgParamGrpStrValue(Group, Key);
}

QString BuildPrgParamWhere(const QString& Group, const QString& Key)
{
    const auto v = CurrentSqlSessionValues();
    const TKovaraProgram prg = v->KovaraPrg();
    QString r = QStringLiteral(" WHERE PAKETNO = ") + QString::number(static_cast<int>(prg));
    if (prg != TKovaraProgram::kpSarnit) {
        r += QStringLiteral(" AND SIRKET_KODU = ") + SQLQuotedStr(QStringLiteral("KOVARA"));
    } else {
        r += QStringLiteral(" AND SIRKET_KODU = ") + SQLQuotedStr(Dialect(v).CompanyOwnerName(v->DataBaseName(), v->DB_UserName()));
        for (const QString& line : v->DefaultDBValues()) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            r += QStringLiteral(" AND (") + line.left(eq) + QStringLiteral(" IN (-1,") + line.mid(eq + 1)
                 + QStringLiteral(") )");
        }
    }
    if (!Group.isEmpty())
        r += QStringLiteral(" AND GRUPKOD = ") + SQLQuotedStr(Group);
    if (!Key.isEmpty())
        r += QStringLiteral(" AND ANAHTAR = ") + SQLQuotedStr(Key);
    return r;
}

} // namespace kvx
