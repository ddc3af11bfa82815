#include "reporting/drafts/rapor_taslak_dinamik_tarih.h"

#include "platform/json.h"
#include "reporting/drafts/draft_texts.h"

#include "reporting/drafts/draft_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace kvx::reporting {

KVX_DECLARE_EXCEPTION(EConvertError, Exception)

namespace {

constexpr double kLastMillisecond = (86400000.0 - 1.0) / 86400000.0;

// Days since 1899-12-30 of a calendar day at 00:00; an impossible day raises.
double DayValue(int Year, int Month, int Day)
{
    const QDate d(Year, Month, Day);
    if (!d.isValid())
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return TDateTime::FromDate(d).Value();
}

// The stored form of a rule, its members in their fixed order.
TJsonValue RuleJson(const TRaporTaslakDinamikTarih& Rule)
{
    TJsonValue o = TJsonValue::Object();
    o.Insert(QStringLiteral("ControlName"), Rule.ControlName())
        .Insert(QStringLiteral("ClassName"), Rule.ControlClassName())
        .Insert(QStringLiteral("Description"), Rule.Description())
        .Insert(QStringLiteral("DatePolicy"), static_cast<int>(Rule.DatePolicy()))
        .Insert(QStringLiteral("DayPolicy"), static_cast<int>(Rule.DayPolicy()))
        .Insert(QStringLiteral("ConstValue"), Rule.ConstValue())
        .Insert(QStringLiteral("KisitLbIndx"), Rule.KisitLbIndx())
        .Insert(QStringLiteral("Tag"), Rule.Tag());
    return o;
}

} // namespace

void TRaporTaslakDinamikTarih::SetDatePolicy(TDatePolicy v)
{
    if (v != FDatePolicy) {
        FDayPolicy = TDayPolicy::dpNone;
        fConstValue = 0;
    }
    FDatePolicy = v;
}

void TRaporTaslakDinamikTarih::SetDayPolicy(TDayPolicy v)
{
    FDayPolicy = v;
    if (v == TDayPolicy::dpNone)
        fConstValue = 0;
}

void TRaporTaslakDinamikTarih::SetConstValue(std::int32_t v)
{
    if (FDayPolicy == TDayPolicy::dpConst) {
        if (FDatePolicy == TDatePolicy::dtpDayofMonth && v > 31)
            v = 31;
        else if (FDatePolicy == TDatePolicy::dtpDayofWeek && v > 7)
            v = 7;
    }
    if (v >= 0)
        fConstValue = v;
}

TDateTime TRaporTaslakDinamikTarih::Calculate(TDateTime pIndputDate) const
{
    const double x = pIndputDate.Value();
    const QDate day = pIndputDate.ToDate();
    // Monday of the week that holds x (Monday 1 ... Sunday 7), at x's time of day.
    const double monday = x - (day.dayOfWeek() - 1);
    const double mondayMidnight = std::floor(monday);
    double result = x;
    switch (FDatePolicy) {
    case TDatePolicy::dtpNone: break;
    case TDatePolicy::dtpFirstDayofWeek: result = monday; break;
    case TDatePolicy::dtpLastDayofWeek: result = monday + 6; break;
    case TDatePolicy::dtpFirstDayofMonth: result = DayValue(day.year(), day.month(), 1); break;
    case TDatePolicy::dtpLastDayofMonth:
        result = DayValue(day.year(), day.month(), day.daysInMonth()) + kLastMillisecond;
        break;
    case TDatePolicy::dtpFirstDayofYear: result = DayValue(day.year(), 1, 1); break;
    case TDatePolicy::dtpLastDayofYear: result = DayValue(day.year(), 12, 31) + kLastMillisecond; break;
    case TDatePolicy::dtpDayofMonth: result = DayValue(day.year(), day.month(), fConstValue); break;
    case TDatePolicy::dtpDayofWeek:
        // No day of the week is numbered below 1: the input stays as it is.
        if (fConstValue >= 1)
            result = mondayMidnight + (fConstValue - 1);
        break;
    case TDatePolicy::dtpToday: result = TDateTime::Today().Value(); break;
    }
    if (FDayPolicy == TDayPolicy::dpPozitif)
        result += fConstValue;
    else if (FDayPolicy == TDayPolicy::dpNegative)
        result -= fConstValue;
    return TDateTime(result);
}

QString TRaporTaslakDinamikTarih::Serialize() const { return ToJsonText(RuleJson(*this), TJsonEscaping::On); }

std::unique_ptr<TRaporTaslakDinamikTarih> TRaporTaslakDinamikTarih::Deserialize(const QString& Adata)
{
    const QJsonObject o = ParseJsonObject(Adata);
    auto r = std::make_unique<TRaporTaslakDinamikTarih>();
    r->SetControlName(o.value(QStringLiteral("ControlName")).toString());
    r->SetControlClassName(o.value(QStringLiteral("ClassName")).toString());
    r->SetDescription(o.value(QStringLiteral("Description")).toString());
    // The setters keep the rule consistent, so their order matters.
    r->SetDatePolicy(static_cast<TDatePolicy>(o.value(QStringLiteral("DatePolicy")).toInt()));
    r->SetDayPolicy(static_cast<TDayPolicy>(o.value(QStringLiteral("DayPolicy")).toInt()));
    r->SetConstValue(o.value(QStringLiteral("ConstValue")).toInt());
    r->SetKisitLbIndx(o.value(QStringLiteral("KisitLbIndx")).toInt());
    r->SetTag(o.value(QStringLiteral("Tag")).toInt());
    return r;
}

QString TRaporTaslakDinamikTarih::DatePolicyToString(TDatePolicy Policy)
{
    switch (Policy) {
    case TDatePolicy::dtpNone: return DraftText(6793);
    case TDatePolicy::dtpFirstDayofWeek: return DraftText(6794);
    case TDatePolicy::dtpLastDayofWeek: return DraftText(6795);
    case TDatePolicy::dtpFirstDayofMonth: return DraftText(6796);
    case TDatePolicy::dtpLastDayofMonth: return DraftText(4377);
    case TDatePolicy::dtpFirstDayofYear: return DraftText(6797);
    case TDatePolicy::dtpLastDayofYear: return DraftText(6798);
    case TDatePolicy::dtpDayofMonth: return DraftText(6799);
    case TDatePolicy::dtpDayofWeek: return QStringLiteral("Haftanın Sabit Günü");
    case TDatePolicy::dtpToday: return DraftText(6344);
    }
    return QString();
}

QString TRaporTaslakDinamikTarih::DayPolicyToString(TDayPolicy Policy)
{
    switch (Policy) {
    case TDayPolicy::dpNone: return DraftText(6789);
    case TDayPolicy::dpConst: return DraftText(6790);
    case TDayPolicy::dpPozitif: return DraftText(6791);
    case TDayPolicy::dpNegative: return DraftText(6792);
    }
    return QString();
}

QString TRaporTaslakDinamikTarihList::Serialize() const
{
    TJsonValue rules = TJsonValue::Array();
    for (const auto& rule : *this)
        rules.Append(RuleJson(*rule));
    TJsonValue list = TJsonValue::Object();
    list.Insert(QStringLiteral("DINAMIKTARIH"), std::move(rules));
    return ToJsonText(list, TJsonEscaping::On);
}

std::unique_ptr<TRaporTaslakDinamikTarihList> TRaporTaslakDinamikTarihList::Deserialize(const QString& Adata)
{
    try {
        const QJsonObject o = ParseJsonObject(Adata);
        const QJsonValue rules = o.value(QStringLiteral("DINAMIKTARIH"));
        if (!rules.isArray())
            return nullptr;
        auto list = std::make_unique<TRaporTaslakDinamikTarihList>();
        for (const QJsonValue& rule : rules.toArray()) {
            if (!rule.isObject())
                return nullptr;
            list->push_back(TRaporTaslakDinamikTarih::Deserialize(
                QString::fromUtf8(QJsonDocument(rule.toObject()).toJson(QJsonDocument::Compact))));
        }
        return list;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::unique_ptr<TRaporTaslakDinamikTarihList> TRaporTaslakDinamikTarihList::Clone() const
{
    try {
        return Deserialize(Serialize());
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace kvx::reporting
