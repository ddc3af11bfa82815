#include "core/localization_convert.h"

#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "platform/format_settings.h"
#include "platform/rtl_exceptions.h"

#include <QDate>

#include <array>

namespace kvx {

namespace {

// Farsi month -> the Gregorian month most of it lies in.
constexpr std::array<std::uint8_t, 12> FarsiToDBMonth = {4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3};

bool CultureActive(TKovaraCulture culture)
{
    const TBasisClass* session = CurrentBasisClass();
    return session && session->RightToLeft() && session->KovaraCulture() == culture;
}

// The culture alone decides the calendar, whatever RightToLeft says.
bool IranCulture() { return CurrentBasisClass()->KovaraCulture() == TKovaraCulture::kcIran; }

QString UpperShortDateFormat() { return FormatSettings().ShortDateFormat.toUpper(); }

// The integer a text holds, as a 32-bit conversion reads it.
std::optional<int> IntegerOf(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

[[noreturn]] void RaiseFormatUnfit()
{
    RaiseWarning(QStringLiteral("Tarih çevirim işleminde hata oluştu\r\n") + FormatSettings().ShortDateFormat
                 + QStringLiteral(" değeri çevrim için uygun değil"));
}

// The characters of a Farsi date text at the place of Token in the short
// date format; the warning when the format has no such token.
QString FarsiPart(const QString& farsiDate, const QString& token)
{
    const qsizetype at = UpperShortDateFormat().indexOf(token);
    if (at < 0)
        RaiseFormatUnfit();
    return farsiDate.mid(at, token.size());
}

QString LocalPart(TDateTime date, const QString& token)
{
    if (IranCulture())
        return FarsiPart(LocalizationConvert::DateToLocalStr(date), token);
    const QDate d = date.ToDate();
    if (token == u"YYYY")
        return QString::number(d.year());
    const int n = token == u"MM" ? d.month() : d.day();
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString LocalYear(TDateTime d) { return LocalizationConvert::GetLocalYearFromDateTime(d); }
QString LocalMonth(TDateTime d) { return LocalizationConvert::GetLocalMonthFromDateTime(d); }

TDateTime LastDayOfLocalMonth(const QString& year, const QString& month)
{
    return LocalizationConvert::EnCodeToLocalDate(
        year, month, QString::number(LocalizationConvert::GetLastDayOfMonth(year, month)));
}

// Replaces the first occurrence of Token (any case) in Text.
void ReplaceFirst(QString& text, const QString& token, const QString& value)
{
    const qsizetype at = text.indexOf(token, 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.replace(at, token.size(), value);
}

} // namespace

bool IsIranCultureActive() { return CultureActive(TKovaraCulture::kcIran); }
bool IsEgyptCultureActive() { return CultureActive(TKovaraCulture::kcEgypt); }

QString LocalizationConvert::StrDateToStrFarsi(const QString& NormalDate) { return CallStrDateToStrFarsi(NormalDate); }

TDateTime LocalizationConvert::StrFarsiToDate(const QString& FarsiDate) { return CallStrFarsiToDate(FarsiDate); }

bool LocalizationConvert::CanBeFarsiDate(const QString& DateStr)
{
    const bool result = CurrentBasisClass()->RightToLeft() && !DateStr.isEmpty();
    if (!(IranCulture() && result))
        return result;
    QString day = QStringLiteral("00"), month = QStringLiteral("00"), year = QStringLiteral("0000");
    const QString format = UpperShortDateFormat();
    if (const qsizetype at = format.indexOf(u"DD"); at >= 0)
        day = DateStr.mid(at, 2);
    if (const qsizetype at = format.indexOf(u"MM"); at >= 0)
        month = DateStr.mid(at, 2);
    if (const qsizetype at = format.indexOf(u"YYYY"); at >= 0)
        year = DateStr.mid(at, 4);
    return IsFarsiDay(day) && IsFarsiMonth(month) && IsFarsiYear(year);
}

QString LocalizationConvert::DateToLocalStr(TDateTime ADate)
{
    const QString text = DateToStr(ADate);
    return IranCulture() ? StrDateToStrFarsi(text) : text;
}

QString LocalizationConvert::DBDateToLocalStr(const QString& DBDate)
{
    return IranCulture() ? StrDateToStrFarsi(DBDate) : DBDate;
}

std::uint8_t LocalizationConvert::DateToDBMonth(TDateTime ADate)
{
    if (IranCulture())
        return FarsiDateToDBMonth(DateToLocalStr(ADate));
    return static_cast<std::uint8_t>(ADate.ToDate().month());
}

std::uint8_t LocalizationConvert::FarsiDateToDBMonth(const QString& AFarsiDate)
{
    const QString month = FarsiPart(AFarsiDate, QStringLiteral("MM"));
    const std::optional<int> n = IntegerOf(month);
    if (!n)
        throw InvalidIntegerError(month);
    return FarsiMonthToDBMonth(static_cast<std::uint8_t>(*n));
}

std::uint8_t LocalizationConvert::FarsiMonthToDBMonth(std::uint8_t AMonth)
{
    if (!IranCulture())
        return AMonth;
    if (AMonth < 1 || AMonth > 12)
        throw EConvertError(QStringLiteral("%1 is not a month number").arg(AMonth));
    return FarsiToDBMonth[AMonth - 1];
}

std::uint8_t LocalizationConvert::DBMonthToFarsiMonth(std::uint8_t AMonth)
{
    if (!IranCulture())
        return AMonth;
    for (std::uint8_t farsi = 1; farsi <= 12; ++farsi)
        if (FarsiToDBMonth[farsi - 1] == AMonth)
            return farsi;
    RaiseWarning(QStringLiteral("LocalizationConvert.MonthToFarsiMonth\r\n") + QString::number(AMonth)
                 + QStringLiteral(" ay kodu için çevrim hatası"));
}

bool LocalizationConvert::IsFarsiDay(const QString& Data)
{
    const std::optional<int> n = IntegerOf(Data);
    return n && *n >= 1 && *n <= 31;
}

bool LocalizationConvert::IsFarsiMonth(const QString& Data)
{
    const std::optional<int> n = IntegerOf(Data);
    return n && *n >= 1 && *n <= 12;
}

bool LocalizationConvert::IsFarsiYear(const QString& Data)
{
    const std::optional<int> n = IntegerOf(Data);
    return n && *n > 1000 && Data.size() == 4;
}

QString LocalizationConvert::EnCodeToFarsiDate(const QString& FarsiYear, const QString& FarsiMonth,
                                               const QString& FarsiDay)
{
    if (!(IsFarsiYear(FarsiYear) && IsFarsiMonth(FarsiMonth) && IsFarsiDay(FarsiDay)))
        return QString();
    QString text = UpperShortDateFormat();
    ReplaceFirst(text, QStringLiteral("DD"), FarsiDay.rightJustified(2, QLatin1Char('0')));
    ReplaceFirst(text, QStringLiteral("MM"), FarsiMonth.rightJustified(2, QLatin1Char('0')));
    ReplaceFirst(text, QStringLiteral("YYYY"), FarsiYear.rightJustified(4, QLatin1Char('0')));
    return text;
}

std::optional<TDateTime> LocalizationConvert::TryEnCodeToLocalDate(const QString& LYear, const QString& LMonth,
                                                                   const QString& LDay)
{
    const std::optional<int> year = IntegerOf(LYear), month = IntegerOf(LMonth), day = IntegerOf(LDay);
    if (!year || !month || !day)
        return std::nullopt;
    try {
        if (IranCulture()) {
            const QString farsi = EnCodeToFarsiDate(LYear, LMonth, LDay);
            if (farsi.isEmpty())
                return std::nullopt;
            return StrFarsiToDate(farsi);
        }
        const QDate d(*year, *month, *day);
        if (!d.isValid() || *year < 1 || *year > 9999)
            return std::nullopt;
        return TDateTime::FromDate(d);
    } catch (const Exception&) {
        return std::nullopt; // a day the month does not have
    }
}

TDateTime LocalizationConvert::EnCodeToLocalDate(const QString& LYear, const QString& LMonth, const QString& LDay)
{
    return TryEnCodeToLocalDate(LYear, LMonth, LDay).value_or(TDateTime(0.0));
}

bool LocalizationConvert::IsItTrueLocalDate(const QString& LYear, const QString& LMonth, const QString& LDay)
{
    return TryEnCodeToLocalDate(LYear, LMonth, LDay).has_value();
}

QString LocalizationConvert::GetLocalDayFromDateTime(TDateTime ADate) { return LocalPart(ADate, QStringLiteral("DD")); }
QString LocalizationConvert::GetLocalMonthFromDateTime(TDateTime ADate) { return LocalPart(ADate, QStringLiteral("MM")); }
QString LocalizationConvert::GetLocalYearFromDateTime(TDateTime ADate) { return LocalPart(ADate, QStringLiteral("YYYY")); }

int LocalizationConvert::GetLastDayOfMonth(const QString& LYear, const QString& LMonth)
{
    for (int n = 25; n <= 32; ++n)
        if (!IsItTrueLocalDate(LYear, LMonth, QString::number(n)))
            return n - 1;
    return 31;
}

int LocalizationConvert::GetLastDayOfMonth(TDateTime ADate) { return GetLastDayOfMonth(LocalYear(ADate), LocalMonth(ADate)); }

TDateTime LocalizationConvert::GetFirstDayDateOfMonth(TDateTime ADate)
{
    return EnCodeToLocalDate(LocalYear(ADate), LocalMonth(ADate), QStringLiteral("1"));
}

TDateTime LocalizationConvert::GetLastDayDateOfMonth(TDateTime ADate)
{
    if (IranCulture())
        return LastDayOfLocalMonth(LocalYear(ADate), LocalMonth(ADate));
    const QDate d = ADate.ToDate();
    return TDateTime::FromDate(QDate(d.year(), d.month(), d.daysInMonth()));
}

TDateTime LocalizationConvert::GetFirstDayDateofYear(TDateTime ADate)
{
    return EnCodeToLocalDate(LocalYear(ADate), QStringLiteral("1"), QStringLiteral("1"));
}

TDateTime LocalizationConvert::GetLastDayDateOfYear(TDateTime ADate)
{
    if (IranCulture())
        return LastDayOfLocalMonth(LocalYear(ADate), QStringLiteral("12"));
    return TDateTime::FromDate(QDate(ADate.ToDate().year(), 12, 31));
}

TDateTime LocalizationConvert::GetFirstDayOfFirstTerm(TDateTime ADate) { return GetFirstDayDateofYear(ADate); }

TDateTime LocalizationConvert::GetLastDayOfFirstTerm(TDateTime ADate)
{
    return LastDayOfLocalMonth(LocalYear(ADate), QStringLiteral("3"));
}

TDateTime LocalizationConvert::GetFirstDayOfSecondTerm(TDateTime ADate)
{
    return EnCodeToLocalDate(LocalYear(ADate), QStringLiteral("4"), QStringLiteral("1"));
}

TDateTime LocalizationConvert::GetLastDayOfSecondTerm(TDateTime ADate)
{
    return LastDayOfLocalMonth(LocalYear(ADate), QStringLiteral("6"));
}

TDateTime LocalizationConvert::GetFirstDayOfThirdTerm(TDateTime ADate)
{
    return EnCodeToLocalDate(LocalYear(ADate), QStringLiteral("7"), QStringLiteral("1"));
}

TDateTime LocalizationConvert::GetLastDayOfThirdTerm(TDateTime ADate)
{
    return LastDayOfLocalMonth(LocalYear(ADate), QStringLiteral("9"));
}

TDateTime LocalizationConvert::GetFirstDayOfFourthTerm(TDateTime ADate)
{
    return EnCodeToLocalDate(LocalYear(ADate), QStringLiteral("10"), QStringLiteral("1"));
}

TDateTime LocalizationConvert::GetLastDayOfFourthTerm(TDateTime ADate) { return GetLastDayDateOfYear(ADate); }

TDateTime LocalizationConvert::RecodeLocalDate_Day(TDateTime ADate, std::uint8_t ADay)
{
    return EnCodeToLocalDate(LocalYear(ADate), LocalMonth(ADate), QString::number(ADay));
}

// ---- DataCheck ------------------------------------------------------------------------------

bool DataCheck::IsDate(const QString& Data)
{
    TDateTime scratch;
    return IsDate(Data, scratch);
}

bool DataCheck::IsDate(const QString& Data, TDateTime& DateData)
{
    return IsWellFormedDate(Data) && TryStrToDate(Data, DateData);
}

bool DataCheck::IsWellFormedDate(const QString& Data)
{
    if (Data.trimmed().isEmpty())
        return false;
    // Split as a string list reads a text: at CR, LF or CR LF, with a break
    // at the very end adding no empty line.
    QString text = Data;
    text.replace(FormatSettings().DateSeparator, QStringLiteral("\r\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (text.endsWith(u'\n'))
        lines.removeLast();
    return lines.size() == 3;
}

bool DataCheck::IsInteger(const QString& Data) { return IntegerOf(Data).has_value(); }

bool DataCheck::IsFloat(const QString& Data)
{
    const TFormatSettings settings = FormatSettings();
    QString text = Data;
    if (!settings.ThousandSeparator.isNull())
        text.remove(settings.ThousandSeparator);
    double value = 0;
    return TryStrToFloat(text, value, settings);
}

} // namespace kvx
