#pragma once
// What a pick list lists: the statement built from a request, and its rows
// read in one go through the framework (kvx_lookup_session::open_rows).
#include <kovara/kvx_lookup_dll.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace kvx::lookup {

// The rows of a pick list. Each row holds the texts of the shown columns in
// the order of Captions, and may hold one more, hidden, text: the return
// field's value when that field is not shown.
struct TLookupRows {
    QStringList Captions;
    std::vector<QStringList> Rows;
    int ReturnColumn = 0;  // index in a row of the value the pick list returns
};

// The request's columns, return field and statement.
struct TLookupSelect {
    QString TableName;
    QStringList Fields;    // the shown fields; empty: every column of the table
    QStringList Captions;  // one per field (the field name when the caller gave none)
    QString ReturnField;   // the caller's, or the first shown field
    int ReturnColumn = 0;  // index of the return field in the statement's columns; -1: find it by name
    QString Statement;
};

// Reads the request: the columns with a field name, in order; the return field
// joins the statement after them when it is not shown. A table name that is a
// SELECT statement is listed as a derived table. The restriction, when not
// blank, becomes the WHERE clause.
TLookupSelect LookupSelect(const kvx_lookup_request& Request);

// Runs the statement through the framework and returns its rows. Raises
// kvx::Exception naming the table when the framework cannot read it (a
// table or field that does not exist) or when the return field is not among
// the columns read.
TLookupRows ReadLookupRows(const kvx_lookup_session& Session, kvx_data_global Context, const TLookupSelect& Select);

// The values of a multiple choice as one text: joined by ','; a value holding
// ',' or '"' is written between '"' with each '"' doubled.
QString JoinChosenValues(const QStringList& Values);

} // namespace kvx::lookup
