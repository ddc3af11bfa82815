#include "reporting/reportbook/number_format.h"

#include "platform/format_settings.h"
#include "platform/tdatetime.h"

#include <QStringList>

#include <cmath>

namespace kvx::reportbook {

namespace {

// Splits at ";" outside quotes.
QStringList Sections(const QString& code)
{
    QStringList out;
    QString current;
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"')
            quoted = !quoted;
        if (c == u'\\' && i + 1 < code.size()) {
            current += c;
            current += code[++i];
            continue;
        }
        if (c == u';' && !quoted) {
            out << current;
            current.clear();
            continue;
        }
        current += c;
    }
    out << current;
    return out;
}

// Drops quotes, backslashes, colour and condition brackets, keeping literal text.
QString Literal(const QString& part)
{
    QString out;
    bool quoted = false;
    for (int i = 0; i < part.size(); ++i) {
        const QChar c = part[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (quoted) {
            out += c;
        } else if (c == u'\\' && i + 1 < part.size()) {
            out += part[++i];
        } else if (c == u'[') {
            const int end = part.indexOf(u']', i);
            i = end < 0 ? part.size() : end;
        } else if (c == u'_' || c == u'*') {
            ++i; // padding to the width of the next character
        } else {
            out += c;
        }
    }
    return out;
}

QString Digits(double value, const QString& pattern)
{
    const TFormatSettings fs = FormatSettings();
    const int point = pattern.indexOf(u'.');
    const QString intPart = point < 0 ? pattern : pattern.left(point);
    const QString fracPart = point < 0 ? QString() : pattern.mid(point + 1);
    const bool grouping = intPart.contains(u',');
    const int minInt = int(intPart.count(u'0'));
    const int fixedDecimals = int(fracPart.count(u'0'));
    const int decimals = fixedDecimals + int(fracPart.count(u'#'));

    // Halves round away from zero, on the value's 15-digit decimal form.
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(QString::number(std::fabs(value) * scale, 'g', 15).toDouble()) / scale;
    QString text = QString::number(rounded, 'f', decimals);
    QString whole = text.section(u'.', 0, 0);
    QString frac = text.section(u'.', 1);
    while (frac.size() > fixedDecimals && frac.endsWith(u'0'))
        frac.chop(1);
    if (whole == u"0" && minInt == 0)
        whole.clear();
    while (whole.size() < minInt)
        whole.prepend(u'0');
    if (grouping && !fs.ThousandSeparator.isNull())
        for (int i = int(whole.size()) - 3; i > 0; i -= 3)
            whole.insert(i, fs.ThousandSeparator);
    return frac.isEmpty() ? whole : whole + fs.DecimalSeparator + frac;
}

QString FormatSection(double value, const QString& section)
{
    QString pattern;
    QString prefix, suffix;
    bool percent = false;
    const QString literal = Literal(section);
    // The digit pattern is the run of 0 # , . ; what stands around it is kept.
    int first = -1, last = -1;
    for (int i = 0; i < literal.size(); ++i) {
        const QChar c = literal[i];
        if (c == u'0' || c == u'#' || c == u'?' || ((c == u',' || c == u'.') && first >= 0)) {
            if (first < 0)
                first = i;
            last = i;
        }
        if (c == u'%')
            percent = true;
    }
    if (first < 0)
        return literal;
    pattern = literal.mid(first, last - first + 1).replace(u'?', u'#');
    prefix = literal.left(first);
    suffix = literal.mid(last + 1);
    // Thousands separators right after the digits scale by 1000 each.
    while (pattern.endsWith(u',')) {
        pattern.chop(1);
        value /= 1000.0;
    }
    if (percent)
        value *= 100.0;
    return prefix + Digits(value, pattern) + suffix;
}

QString FormatDate(double value, const QString& section)
{
    // Our date format tokens: "m" after "h" or before "s" is minutes.
    QString fmt = Literal(section);
    fmt.replace(QStringLiteral("AM/PM"), QStringLiteral("ampm"), Qt::CaseInsensitive);
    QString out;
    const QString lower = fmt.toLower();
    for (int i = 0; i < lower.size(); ++i) {
        if (lower[i] == u'm') {
            int run = 1;
            while (i + run < lower.size() && lower[i + run] == u'm')
                ++run;
            const QString before = lower.left(i).trimmed();
            const QString after = lower.mid(i + run).trimmed();
            const bool minutes = run <= 2 && (before.endsWith(u'h') || before.endsWith(u':') ||
                                              after.startsWith(u's') || after.startsWith(u':'));
            out += QString(run, minutes ? u'n' : u'm');
            i += run - 1;
            continue;
        }
        out += lower[i];
    }
    return FormatDateTime(out, TDateTime(value));
}

} // namespace

bool IsDateFormat(const QString& Code)
{
    const QString literal = Sections(Code).first();
    bool quoted = false;
    for (int i = 0; i < literal.size(); ++i) {
        const QChar c = literal[i].toLower();
        if (literal[i] == u'"')
            quoted = !quoted;
        else if (literal[i] == u'[') {
            const int end = literal.indexOf(u']', i);
            i = end < 0 ? literal.size() : end;
        } else if (!quoted && (c == u'd' || c == u'y' || c == u'h' || c == u's' || c == u'm'))
            return true;
    }
    return false;
}

QString FormatNumber(double Value, const QString& Code)
{
    if (Code.isEmpty() || Code.compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0)
        return FloatToStr(Value);
    if (!std::isfinite(Value))
        return FloatToStr(Value);
    const QStringList sections = Sections(Code);
    if (IsDateFormat(Code))
        return FormatDate(Value, sections.first());
    if (Value < 0 && sections.size() > 1)
        return FormatSection(-Value, sections[1]);
    if (Value == 0 && sections.size() > 2)
        return FormatSection(0, sections[2]);
    const QString text = FormatSection(Value, sections.first());
    return Value < 0 ? u'-' + text : text;
}

} // namespace kvx::reportbook
