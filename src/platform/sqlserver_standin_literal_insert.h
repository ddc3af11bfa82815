#pragma once
// Inserts of literal rows, the form in which the system loads its work tables
// (up to a thousand rows a statement):
//     INSERT [INTO] T [(c1, c2 ...)] SELECT 'a', 1, NULL UNION ALL SELECT 'b', 2, 'x' ...
//     INSERT [INTO] T [(c1, c2 ...)] VALUES ('a', 1, NULL), ('b', 2, 'x') ...
// ParseLiteralInsert reads such a statement in one pass over its text, with
// the values as they would be stored; the connection then binds them to a
// prepared INSERT it keeps for the next statement of the same shape, instead
// of rewriting, tokenizing and compiling the long text each time. Any other
// text (an expression, a parameter, a second statement ...) gives no result
// and takes the general road.
#include "platform/sqlserver_standin_parser.h"

#include <QStringList>
#include <QVariantList>

#include <optional>

namespace kvx::standin {

struct TLiteralInsert {
    QString Table;          // the name as written ("KOVARA..TMPEFATCARI")
    QStringList Columns;    // the column list, empty when none is written
    int Width = 0;          // values per row
    QVariantList Values;    // row after row: text, integer, double or NULL (invalid)
    int Rows() const { return Width > 0 ? static_cast<int>(Values.size()) / Width : 0; }
};

std::optional<TLiteralInsert> ParseLiteralInsert(const QString& sql);

// The target of an INSERT in tokens: INSERT [INTO] name [(columns)] ...
struct TInsertTarget {
    QString Table;          // as written
    QStringList Columns;    // names without brackets, empty when no list
    int AfterName = 0;      // text position right after the name
    bool DefaultValues = false;
};
std::optional<TInsertTarget> ParseInsertTarget(const QString& sql, const QList<TToken>& toks);

} // namespace kvx::standin
