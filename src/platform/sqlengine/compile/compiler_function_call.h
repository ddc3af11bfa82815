#pragma once
// One built-in function call being compiled: its compiled arguments and the
// helpers the function tables (compiler_calls.cpp, compiler_builtins.cpp) share.
#include "platform/sqlengine/compile/compiler_internal.h"
#include "platform/sqlengine/common/error_catalogue.h"

#include <functional>

namespace kvx::standin {

// KVX_CONV of an SQLite expression from one type to another.
TSqlText KvxConvert(const TSqlText& sql, const TSqlType& from, const TSqlType& to);

// SQL Server's datepart names (year, yy, yyyy ...) as the runtime's numbers; -1 for none.
int DatePartCode(const QString& name);

// One call's compiled arguments and the facts the result inherits from them.
struct TCall {
    TCompiler& C;
    const TExpr& E;
    TScope& Scope;
    std::vector<TCExpr> A;

    TCExpr Result(const TSqlText& sql, const TSqlType& type) const
    {
        TCExpr r;
        r.Sql = sql;
        r.Type = type;
        r.Grouped = r.Constant = true;
        for (const TCExpr& a : A) {
            r.Grouped = r.Grouped && a.Grouped;
            r.Constant = r.Constant && a.Constant;
            r.HasAggregate = r.HasAggregate || a.HasAggregate;
            if (r.Ungrouped.isEmpty())
                r.Ungrouped = a.Ungrouped;
        }
        // A text made of texts takes their collation (the first's of the highest rank).
        if (type.IsText()) {
            r.Collation = TColl::Default;
            for (const TCExpr& a : A)
                if (a.Type.IsText())
                    C.JoinCollations(r, r, a);
        }
        return r;
    }
    void Arity(int min, int max = -1) const
    {
        const int n = static_cast<int>(E.Args.size());
        if (n < min || n > (max < 0 ? min : max))
            RaiseCatalogued(174, {E.Name.toLower(), min == max || max < 0 ? QString::number(min)
                                                                                                  : QStringLiteral("%1 to %2").arg(min).arg(max)});
    }
    void Compile(size_t from = 0)
    {
        for (size_t i = from; i < E.Args.size(); ++i)
            A.push_back(C.Expr(*E.Args[i], Scope));
    }
    TSqlText Text(size_t i, TSqlType* type = nullptr)
    {
        if (!A[i].Type.IsText())
            A[i] = C.Convert(A[i], TSqlType::Of(TSqlKind::NVarChar, kMaxLength), TConvertMode::Cast);
        if (type)
            *type = A[i].Type;
        return A[i].Sql;
    }
    TSqlText Int(size_t i)
    {
        if (!A[i].Type.IsInteger())
            A[i] = C.Convert(A[i], TSqlType::Of(TSqlKind::BigInt), TConvertMode::Cast);
        return A[i].Sql;
    }
    TSqlText Date(size_t i)
    {
        if (!A[i].Type.IsTemporal())
            A[i] = C.Convert(A[i], TSqlType::Of(TSqlKind::DateTime), TConvertMode::Cast);
        return A[i].Sql;
    }
    // The collation arguments a and b are compared under.
    TCollationId Collation(size_t a, size_t b) const { return C.CommonCollation(A[a], A[b], E.Name.toLower().toLatin1().constData()); }
    int DatePart()
    {
        const TExpr& p = *E.Args[0];
        const int code = p.Kind == TExprKind::Column && p.Parts.size() == 1 ? DatePartCode(p.Parts[0]) : -1;
        if (code < 0)
            RaiseCatalogued(155, {p.Parts.value(0), E.Name.toLower()});
        return code;
    }
};

using THandler = std::function<TCExpr(TCall&)>;

inline TSqlType TextResult(const TSqlType& in, int length)
{
    const bool unicode = in.IsUnicode();
    if (in.IsMax() || in.IsLob())
        return TSqlType::Of(unicode ? TSqlKind::NVarChar : TSqlKind::VarChar, kMaxLength);
    return TSqlType::Of(unicode ? TSqlKind::NVarChar : TSqlKind::VarChar, std::max(1, length));
}

inline TCExpr UnaryCall(TCall& c, const char* fn, const TSqlType& type)
{
    c.Arity(1);
    c.Compile();
    return c.Result(SqlCall(fn, {c.A[0].Sql}), type);
}

inline TCExpr StringFn(TCall& c, const char* fn)
{
    c.Arity(1);
    c.Compile();
    TSqlType t;
    const TSqlText s = c.Text(0, &t);
    return c.Result(SqlCall(fn, {s}), t.IsFixedText() ? TextResult(t, t.Length) : t);
}

// UPPER and LOWER: the letters' pairs are the collation's, passed as the
// call's second argument once the result's collation is known.
inline TCExpr CaseFn(TCall& c, const char* fn)
{
    c.Arity(1);
    c.Compile();
    TSqlType t;
    const TSqlText s = c.Text(0, &t);
    TCExpr r = c.Result(TSqlText(), t.IsFixedText() ? TextResult(t, t.Length) : t);
    r.Sql = SqlCall(fn, {s, QString::number(EffectiveCollationOf(r))});
    return r;
}

inline TCExpr MathFloat(TCall& c, int code, int arity)
{
    c.Arity(arity);
    c.Compile();
    TSqlList args{QString::number(code)};
    for (size_t i = 0; i < c.A.size(); ++i)
        args << c.C.Convert(c.A[i], TSqlType::Of(TSqlKind::Float), TConvertMode::Cast).Sql;
    while (args.Size() < 3)
        args << "NULL";
    return c.Result(SqlCall("KVX_MATH", args), TSqlType::Of(TSqlKind::Float));
}

// The type of CEILING / FLOOR / ROUND / ABS / SIGN of a value.
inline TSqlType NumericResult(const TSqlType& t)
{
    if (t.IsText() || t.IsNull())
        return TSqlType::Of(TSqlKind::Float);
    if (t.Kind == TSqlKind::Bit || t.Kind == TSqlKind::TinyInt || t.Kind == TSqlKind::SmallInt)
        return TSqlType::Of(TSqlKind::Int);
    return t;
}


void RegisterTextFunctions(QHash<QString, THandler>& m);
void RegisterNullFunctions(QHash<QString, THandler>& m);
void RegisterMathFunctions(QHash<QString, THandler>& m);
void RegisterDateFunctions(QHash<QString, THandler>& m);
void RegisterSystemFunctions(QHash<QString, THandler>& m);

} // namespace kvx::standin
