#pragma once
// SQL Server's data types as the embedded database's compiler sees them:
// names, lengths, precision and scale, the order of precedence that decides
// the type of a mixed expression, which conversions happen implicitly, and
// the result types of arithmetic and of CASE / UNION / ISNULL.
//
// How values live in SQLite: integer types and bit as INTEGER; decimal,
// numeric, money and float as REAL (rounded to the type's scale, and refused
// past the 15 significant digits a REAL keeps exactly); texts as TEXT (char(n)
// padded to n); datetime and smalldatetime as TEXT "YYYY-MM-DD HH:MM:SS.mmm",
// datetime2 as "YYYY-MM-DD HH:MM:SS.fffffff" and time as "HH:MM:SS.fffffff"
// (with as many decimals as the type has), dates as "YYYY-MM-DD";
// uniqueidentifier as upper-case TEXT;
// binary types as BLOB.
#include "platform/sqlengine/parse/ast.h"

#include <QString>

#include <cstdint>

namespace kvx::standin {

enum class TSqlKind : std::uint8_t {
    Null,   // a NULL without a type yet (typed int where a type is needed)
    Bit, TinyInt, SmallInt, Int, BigInt,
    Decimal, SmallMoney, Money, Real, Float,
    SmallDateTime, DateTime, DateTime2, Date, Time,
    Char, VarChar, NChar, NVarChar, Text, NText,
    Binary, VarBinary, Image,
    UniqueIdentifier,
    Count_
};

inline constexpr int kMaxLength = -1;   // (MAX)

struct TSqlType {
    TSqlKind Kind = TSqlKind::Null;
    int Length = 0;                 // characters (texts) or bytes (binaries); kMaxLength for MAX
    std::uint8_t Precision = 0;     // decimal
    std::uint8_t Scale = 0;         // decimal, money (4); datetime2 and time: decimals of a second (7)

    // Inline: bound values take their type from it, row after row.
    static TSqlType Of(TSqlKind k, int length = 0, int precision = 0, int scale = 0)
    {
        TSqlType t;
        t.Kind = k;
        t.Length = length;
        t.Precision = static_cast<std::uint8_t>(precision);
        t.Scale = static_cast<std::uint8_t>(scale);
        if (k == TSqlKind::Money || k == TSqlKind::SmallMoney) {
            t.Precision = k == TSqlKind::Money ? 19 : 10;
            t.Scale = 4;
        }
        if (k == TSqlKind::UniqueIdentifier)
            t.Length = 36;
        // Decimals of a second; TypeFromName gives the precision written.
        if (k == TSqlKind::DateTime2 || k == TSqlKind::Time)
            t.Scale = 7;
        return t;
    }
    static TSqlType DecimalOf(int precision, int scale) { return Of(TSqlKind::Decimal, 0, precision, scale); }
    static TSqlType VarCharOf(int length) { return Of(TSqlKind::VarChar, length); }

    bool operator==(const TSqlType& o) const
    {
        return Kind == o.Kind && Length == o.Length && Precision == o.Precision && Scale == o.Scale;
    }
    bool operator!=(const TSqlType& o) const { return !(*this == o); }

    bool IsNull() const { return Kind == TSqlKind::Null; }
    bool IsInteger() const { return Kind >= TSqlKind::Bit && Kind <= TSqlKind::BigInt; }
    bool IsExactNumeric() const { return Kind >= TSqlKind::Bit && Kind <= TSqlKind::Money; }
    bool IsNumeric() const { return Kind >= TSqlKind::Bit && Kind <= TSqlKind::Float; }
    bool IsDecimalLike() const { return Kind >= TSqlKind::Decimal && Kind <= TSqlKind::Money; }
    bool IsApprox() const { return Kind == TSqlKind::Real || Kind == TSqlKind::Float; }
    bool IsDateTime() const { return Kind >= TSqlKind::SmallDateTime && Kind <= TSqlKind::DateTime2; }
    bool IsTemporal() const { return Kind >= TSqlKind::SmallDateTime && Kind <= TSqlKind::Time; }
    bool IsText() const { return Kind >= TSqlKind::Char && Kind <= TSqlKind::NText; }
    bool IsUnicode() const { return Kind == TSqlKind::NChar || Kind == TSqlKind::NVarChar || Kind == TSqlKind::NText; }
    bool IsFixedText() const { return Kind == TSqlKind::Char || Kind == TSqlKind::NChar; }
    bool IsBinary() const { return Kind >= TSqlKind::Binary && Kind <= TSqlKind::Image; }
    bool IsLob() const { return Kind == TSqlKind::Text || Kind == TSqlKind::NText || Kind == TSqlKind::Image; }
    bool IsMax() const { return Length == kMaxLength; }

    // The name as SQL Server writes it: "varchar(10)", "decimal(18,2)", "int".
    QString Name() const;
    // The name without length, precision or scale: "varchar", "decimal".
    QString BaseName() const;
    // The declared type kept in SQLite's schema: "VARCHAR(10)", "DECIMAL(18,2)".
    QString Declared() const;
    // Largest number of characters of the value as text (for column sizes).
    int DisplayLength() const;

    // One integer for SQLite function arguments, and back.
    qint64 Packed() const;
    static TSqlType Unpacked(qint64 packed);
};

// A type name as written. inCast: VARCHAR without a length is varchar(30)
// (CAST / CONVERT); elsewhere varchar(1). Raises 2715 for unknown names,
// 131 / 2750 for lengths and precisions out of range.
TSqlType TypeFromName(const TTypeName& name, bool inCast);
// A declared type read back from SQLite's schema ("VARCHAR(15)").
TSqlType TypeFromDeclared(const QString& declared);

// Lower number wins (sql_variant 1 ... binary 30).
int Precedence(TSqlKind kind);

enum class TConversion { Same, Implicit, Explicit, NotAllowed };
TConversion ConversionBetween(const TSqlType& from, const TSqlType& to);

// The type two operands meet in (comparison, arithmetic base); raises 402
// when the types cannot meet.
TSqlType CommonType(const TSqlType& a, const TSqlType& b, const char* operatorName);
// The result type of a + - * / % on two numbers of these types.
TSqlType ArithmeticType(const TSqlType& a, const TSqlType& b, TOp op);
// The result type of CASE branches, UNION columns, COALESCE arguments.
TSqlType UnionType(const TSqlType& a, const TSqlType& b);
// Decimal precision and scale past 38 reduced as SQL Server does.
TSqlType ReducedDecimal(int precision, int scale, bool multiplyOrDivide);
// Integers as decimals of their digits: int decimal(10,0) ...
TSqlType AsDecimal(const TSqlType& t);

// "Implicit conversion from data type x to y is not allowed ..." (257) and
// the explicit form (529).
[[noreturn]] void RaiseConversionNotAllowed(const TSqlType& from, const TSqlType& to, bool explicitConversion);

} // namespace kvx::standin
