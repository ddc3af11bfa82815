#include "controls/grid_filter.h"

#include "forms/grid_strings.h"
#include "platform/format_settings.h"

namespace kvx {

namespace {

struct TOperatorInfo {
    TGridFilterOperator Operator;
    const char* English;   // the component pack's name, also the layout's key
    const char* Sign;
};

const TOperatorInfo kOperators[] = {
    {TGridFilterOperator::Contains, "contains", "*"},
    {TGridFilterOperator::DoesNotContain, "does not contain", "!*"},
    {TGridFilterOperator::Equals, "equals", "="},
    {TGridFilterOperator::DoesNotEqual, "does not equal", "≠"},
    {TGridFilterOperator::BeginsWith, "begins with", "a…"},
    {TGridFilterOperator::DoesNotBeginWith, "does not begin with", "!a…"},
    {TGridFilterOperator::EndsWith, "ends with", "…a"},
    {TGridFilterOperator::DoesNotEndWith, "does not end with", "!…a"},
    {TGridFilterOperator::Less, "is less than", "<"},
    {TGridFilterOperator::LessOrEqual, "is less than or equal to", "≤"},
    {TGridFilterOperator::Greater, "is greater than", ">"},
    {TGridFilterOperator::GreaterOrEqual, "is greater than or equal to", "≥"},
    {TGridFilterOperator::IsBlank, "is blank", "∅"},
    {TGridFilterOperator::IsNotBlank, "is not blank", "!∅"},
};

const TOperatorInfo& Info(TGridFilterOperator Operator)
{
    for (const TOperatorInfo& i : kOperators)
        if (i.Operator == Operator)
            return i;
    return kOperators[0];
}

// The comparison of a cell with the condition's value: <0, 0, >0.
int CompareCell(const QString& Text, const QVariant& Value, const QString& With, bool Numeric,
                TGridCollation Collation)
{
    if (Numeric && Value.isValid()) {
        double wanted = 0;
        bool ok = false;
        const double have = Value.toDouble(&ok);
        if (ok && TryStrToFloat(With.trimmed(), wanted))
            return have < wanted ? -1 : (have > wanted ? 1 : 0);
    }
    return GridCollatedCompare(Text, With, Collation);
}

// Text without regard to case by the collation: fold both to their weights.
QString Folded(const QString& Text, TGridCollation Collation)
{
    QString folded;
    folded.reserve(Text.size());
    for (const QChar c : Text)
        folded.append(QChar(GridCollationWeight(c.unicode(), Collation)));
    return folded;
}

} // namespace

bool TGridFilterCondition::Active() const
{
    return Operator == TGridFilterOperator::IsBlank || Operator == TGridFilterOperator::IsNotBlank
        || !Value.isEmpty();
}

const QList<TGridFilterOperator>& GridFilterOperators()
{
    static const QList<TGridFilterOperator> list = [] {
        QList<TGridFilterOperator> l;
        for (const TOperatorInfo& i : kOperators)
            l.append(i.Operator);
        return l;
    }();
    return list;
}

QString GridFilterOperatorText(TGridFilterOperator Operator)
{
    return GridText(TGridTextGroup::Filter, QString::fromLatin1(Info(Operator).English));
}

QString GridFilterOperatorSign(TGridFilterOperator Operator) { return QString::fromUtf8(Info(Operator).Sign); }

QString GridFilterOperatorKey(TGridFilterOperator Operator) { return QString::fromLatin1(Info(Operator).English); }

TGridFilterOperator GridFilterOperatorOfKey(const QString& Key)
{
    for (const TOperatorInfo& i : kOperators)
        if (Key == QLatin1String(i.English))
            return i.Operator;
    return TGridFilterOperator::Contains;
}

bool GridFilterAccepts(const TGridFilterCondition& Condition, const QString& DisplayText, const QVariant& Value,
                       bool Numeric, TGridCollation Collation)
{
    if (!Condition.Active())
        return true;
    const bool blank = DisplayText.trimmed().isEmpty();
    switch (Condition.Operator) {
    case TGridFilterOperator::IsBlank: return blank;
    case TGridFilterOperator::IsNotBlank: return !blank;
    case TGridFilterOperator::Less: return CompareCell(DisplayText, Value, Condition.Value, Numeric, Collation) < 0;
    case TGridFilterOperator::LessOrEqual:
        return CompareCell(DisplayText, Value, Condition.Value, Numeric, Collation) <= 0;
    case TGridFilterOperator::Greater: return CompareCell(DisplayText, Value, Condition.Value, Numeric, Collation) > 0;
    case TGridFilterOperator::GreaterOrEqual:
        return CompareCell(DisplayText, Value, Condition.Value, Numeric, Collation) >= 0;
    case TGridFilterOperator::Equals:
    case TGridFilterOperator::DoesNotEqual: {
        const bool equal = CompareCell(DisplayText, Value, Condition.Value, Numeric, Collation) == 0
                        || Folded(DisplayText, Collation) == Folded(Condition.Value, Collation);
        return (Condition.Operator == TGridFilterOperator::Equals) == equal;
    }
    default: break;
    }
    const QString text = Folded(DisplayText, Collation);
    const QString value = Folded(Condition.Value, Collation);
    switch (Condition.Operator) {
    case TGridFilterOperator::Contains: return text.contains(value);
    case TGridFilterOperator::DoesNotContain: return !text.contains(value);
    case TGridFilterOperator::BeginsWith: return text.startsWith(value);
    case TGridFilterOperator::DoesNotBeginWith: return !text.startsWith(value);
    case TGridFilterOperator::EndsWith: return text.endsWith(value);
    case TGridFilterOperator::DoesNotEndWith: return !text.endsWith(value);
    default: return true;
    }
}

} // namespace kvx
