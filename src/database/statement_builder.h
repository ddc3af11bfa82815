#pragma once
// The INSERT, UPDATE and DELETE statements a query generates for the row a
// screen edited, and the block that runs a statement together with the
// query-information call.
//
// Every value travels as a typed parameter; the text carries its placeholder
// " :" + name + " ". The texts are the same on every database type; what
// differs (how keys are bound, the block's end, the information call) is
// answered by the dialect.
#include "core/database_dialect.h"
#include "platform/dbclient.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace kvx {

// One column of the statement: an invalid Value is NULL.
struct TWriteColumn {
    QString Name;
    TFieldType Type = ftString;
    QVariant Value;
};

// One key of the row: a key that counts as NULL is compared with IS NULL.
struct TWriteKey {
    QString Name;
    TFieldType Type = ftString;
    bool IsNull = false;
    QVariant Value;
};

struct TGeneratedStatement {
    QString Text;
    TDBParameters Params;
};

// The placeholder of a parameter in a statement text.
QString ParamPlaceholder(const QString& Name);
// A parameter's value as a change report writes it: a date-time, carried as
// its date and clock, without a zone ("2024-02-29T12:00:00.000").
QString ParameterText(const QVariant& Value);

TGeneratedStatement InsertStatement(const QString& Table, const std::vector<TWriteColumn>& Columns);
// The row is found by its saved keys (parameters "WhrX_" + key). Without
// keys the statement would change every row: refused with EKvxDataBaseError.
TGeneratedStatement UpdateStatement(const QString& Table, const std::vector<TWriteColumn>& Columns,
                                    const std::vector<TWriteKey>& Keys, const TDatabaseDialect& Dialect);
// The supplementary table's row is found by its join column (parameter SUPPIDX).
TGeneratedStatement SuppUpdateStatement(const QString& Table, const std::vector<TWriteColumn>& Columns,
                                        const QString& JoinColumn, const TWriteColumn& JoinValue);
// The row is found by the keys' current values (at most 21). Without keys it
// is refused like an update.
TGeneratedStatement DeleteStatement(const QString& Table, const std::vector<TWriteKey>& Keys,
                                    const TDatabaseDialect& Dialect);

// "BEGIN \r\n", each statement that is not blank (trimmed, ended by ";")
// on a line of its own, then the dialect's block end.
QString StatementBlock(const QStringList& Statements, const TDatabaseDialect& Dialect);

} // namespace kvx
