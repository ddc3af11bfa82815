/*
 * Keeps one owner per prepared SQLite statement when parts are moved or destroyed.
 */
#include "platform/sqlengine/compile/plan.h"

#include <sqlite3.h>

namespace kvx::standin {

TSqlPart& TSqlPart::operator=(TSqlPart&& o) noexcept
{
    if (this != &o) {
        // Overwriting Stmt unfinalized would leak it; a null one is a no-op.
        sqlite3_finalize(Stmt);
        Sql = std::move(o.Sql);
        Slots = std::move(o.Slots);
        Returns = o.Returns;
        Stmt = o.Stmt;
        o.Stmt = nullptr;
    }
    return *this;
}

TSqlPart::~TSqlPart() { sqlite3_finalize(Stmt); }

} // namespace kvx::standin
