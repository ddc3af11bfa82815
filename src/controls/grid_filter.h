#pragma once
// The filter row of the component grids: per column an operator and a value.
// "contains" is the operator a new condition has; a condition with an empty
// value filters nothing, except "is blank" and "is not blank", which need
// none. Texts compare by the session's collation without regard to case;
// the order operators compare numbers by value when the column and the value
// are numbers, texts otherwise.
#include "controls/grid_collation.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace kvx {

enum class TGridFilterOperator : std::uint8_t {
    Contains,
    DoesNotContain,
    Equals,
    DoesNotEqual,
    BeginsWith,
    DoesNotBeginWith,
    EndsWith,
    DoesNotEndWith,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    IsBlank,
    IsNotBlank
};

struct TGridFilterCondition {
    TGridFilterOperator Operator = TGridFilterOperator::Contains;
    QString Value;
    // True when the condition filters anything.
    bool Active() const;
    bool operator==(const TGridFilterCondition&) const = default;
};

// The operators in the order the filter row offers them.
const QList<TGridFilterOperator>& GridFilterOperators();
// The operator's name as the user reads it (the component pack's texts,
// grid_strings.h), and its short sign on the filter row's button.
QString GridFilterOperatorText(TGridFilterOperator Operator);
QString GridFilterOperatorSign(TGridFilterOperator Operator);
// The name a saved layout keeps (stable, English), and back (Contains for an
// unknown name).
QString GridFilterOperatorKey(TGridFilterOperator Operator);
TGridFilterOperator GridFilterOperatorOfKey(const QString& Key);

// Whether a cell passes: DisplayText is the text the cell shows, Value its
// value (numbers compare by it when Numeric).
bool GridFilterAccepts(const TGridFilterCondition& Condition, const QString& DisplayText, const QVariant& Value,
                       bool Numeric, TGridCollation Collation);

// The conditions of a grid, by column.
using TGridFilterConditions = QHash<int, TGridFilterCondition>;

} // namespace kvx
