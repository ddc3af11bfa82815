// Numbers meeting in a comparison (=, <, BETWEEN, IN): decimals and money
// keep units of their scale (64-bit up to 18 digits, 16 ordered bytes past
// them), so two values compare as stored only when they have the same scale
// and form; otherwise the compiler brings them to one, chosen so that a
// column keeps its own form (and its index) wherever the other side fits it.
#include "platform/sqlengine/compile/compiler_internal.h"

namespace kvx::standin {

namespace {

// The scale and form a number's stored value has.
int StoredScale(const TSqlType& t) { return t.IsDecimalLike() ? t.Scale : 0; }

// Integral digits every value of the type fits in.
int IntegralDigits(const TSqlType& t)
{
    const TSqlType d = AsDecimal(t);
    return d.Precision - d.Scale;
}

// Integral digits of any value a type of that scale and form can take
// without a range error (money's range is not a whole number of digits).
int IntegralRoom(const TSqlType& t)
{
    switch (t.Kind) {
    case TSqlKind::Money: return 14;
    case TSqlKind::SmallMoney: return 5;
    default: return t.Precision - t.Scale;
    }
}

} // namespace

bool TCompiler::MeetAsNumbers(const std::vector<TCExpr*>& operands)
{
    bool exactOnly = true, anyDecimal = false;
    for (const TCExpr* e : operands) {
        anyDecimal = anyDecimal || e->Type.IsDecimalLike();
        exactOnly = exactOnly && (e->Type.IsExactNumeric() || e->Type.IsNull());
    }
    if (!anyDecimal)
        return true;
    if (!exactOnly) {
        // A float among them: the decimals become floats, as the server compares them.
        for (TCExpr* e : operands)
            if (e->Type.IsDecimalLike())
                *e = Convert(*e, TSqlType::Of(TSqlKind::Float), TConvertMode::Cast);
        return true;
    }
    int scale = 0, integral = 0;
    bool sameForm = true;
    const TCExpr* first = nullptr;
    for (const TCExpr* e : operands) {
        if (e->Type.IsNull())
            continue;
        scale = std::max(scale, StoredScale(e->Type));
        integral = std::max(integral, IntegralDigits(e->Type));
        if (first)
            sameForm = sameForm && StoredScale(e->Type) == StoredScale(first->Type) && WideDecimal(e->Type) == WideDecimal(first->Type);
        else
            first = e;
    }
    if (sameForm)
        return true;
    TSqlType meet;
    if (integral + scale <= 18) {
        meet = TSqlType::DecimalOf(integral + scale, scale);
    } else {
        // An operand whose form every other fits: a column compared with
        // values converted to its type keeps its index.
        for (const TCExpr* e : operands) {
            const TSqlType& t = e->Type;
            if (!t.IsDecimalLike() || WideDecimal(t) || t.Scale != scale)
                continue;
            bool room = true;
            for (const TCExpr* other : operands)
                room = room && (other == e || other->Type.IsNull() || IntegralDigits(other->Type) <= IntegralRoom(t));
            if (room) {
                meet = t;
                break;
            }
        }
        if (meet.IsNull() && integral + scale <= kMaxDecimalDigits)
            meet = TSqlType::DecimalOf(integral + scale, scale);
    }
    if (meet.IsNull())
        return false;   // more than 38 digits: KVX_DECCMP compares them
    for (TCExpr* e : operands)
        *e = Convert(*e, meet, TConvertMode::Cast);
    return true;
}

TCExpr TCompiler::IntoColumn(const TCExpr& value, const TColumnInfo& col)
{
    TCExpr r = Convert(value, col.Type, TConvertMode::Assign);
    if (col.WideIdentity())
        r = Convert(r, TSqlType::Of(TSqlKind::BigInt), TConvertMode::Cast);
    return r;
}

TSqlText TCompiler::ExactComparisonSql(const TCExpr& a, const TCExpr& b)
{
    return SqlCall("KVX_DECCMP", {a.Sql, QString::number(a.Type.Packed()), b.Sql, QString::number(b.Type.Packed())});
}

} // namespace kvx::standin
