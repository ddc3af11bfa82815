#pragma once
// The user-interface library's description of a foreign-key conflict, read
// from what the server said: which side of the key was broken (kind 0: other
// records still refer to the row; kind 1: the row refers to one that is not
// there) and, where the server names them, the key, the table and the column.
// SQL Server names all three ('... the REFERENCE constraint "FK_X". The
// conflict occurred in database "D", table "dbo.T", column 'C'.'); Oracle
// names the key ("ORA-02292: integrity constraint (OWNER.FK_X) violated");
// the embedded database names none, and the description then says only what
// happened.
#include <QString>

namespace kvx::ui {

struct TForeignKeyFacts {
    int Kind = -1;        // 0 or 1; -1 for a text that is no foreign-key conflict
    QString Constraint;
    QString Table;        // without its schema
    QString Column;
};

TForeignKeyFacts ForeignKeyFacts(const QString& ErrorMessage);
// The sentence a user reads in the session's language; empty for kind -1.
QString ForeignKeyDescriptionText(const TForeignKeyFacts& Facts);

} // namespace kvx::ui
