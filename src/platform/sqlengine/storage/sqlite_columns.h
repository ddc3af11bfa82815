#pragma once
// SQLite pieces of the database client: reading a column value as a field
// type and binding parameter values. Used by the embedded database.
#include "platform/dbclient.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kvx::sqlite_detail {

// The value of column i of the current row as the field type says.
QVariant ReadColumn(sqlite3_stmt* stmt, int i, TFieldType type);
// The same, handed to a row sink (see TDBRowSink).
void ReadColumnInto(sqlite3_stmt* stmt, int i, TFieldType type, TDBRowSink& sink);
// Hands a text read from SQLite to a sink as the UTF-8 of the QString that
// ReadColumn gives: the bytes as they are when Qt would read and write them
// back unchanged, else that round trip's bytes.
void HandText(TDBRowSink& sink, int field, const char* utf8, int bytes);
// Binds a normalised parameter value (see NormalizedParameterValue).
int BindValue(sqlite3_stmt* stmt, int index, const QVariant& value);

} // namespace kvx::sqlite_detail
