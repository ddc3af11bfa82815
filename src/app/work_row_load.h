#pragma once
// The load of the download route: the work table TMPEFATCARI made ready for
// the list (its columns probed, an older layout rebuilt, the key index of
// the embedded database) and the list's users written into it, through the
// embedded database's bulk road or as INSERT statements a server takes.
// Every statement goes through the route's statement hook (app/route_a.h).
#include "app/work_rows.h"

#include <QString>

#include <cstdint>

namespace kvx {

class TDBConnection;
class TRunProgress;
class TUserListReader;
class TXQuery;
struct TListUser;

// The columns of the work table, probed without reading its rows; a table of
// an older layout (no column AKTIF) is dropped and created again first, and
// the table of replaced parties is made when it is not there yet.
TWorkColumnSizes PrepareWorkTable(TXQuery& Query);

// The work rows as INSERT statements of a thousand users each (the first
// carries one), as every server takes them. Users counts the users read.
void LoadWorkRowsByStatements(TDBConnection& Connection, TUserListReader& Reader, TListUser& First,
                              TWorkRowBuilder& Rows, std::int64_t UserTags, TRunProgress& Progress, std::int64_t& Users);

// The work rows through the embedded database's bulk road: no statement text
// is written and parsed again, the values go from the list's bytes to the
// statement as they are, and the list is read on a second thread while the
// rows are converted and sorted into the work table's key order. The values
// are the ones the statements carry, empty texts as empty texts. A user
// repeating the identifier and alias of one before it in the key's order is
// left out on the way in, as the dedup would remove it: Deduplicated says
// whether that was done (the work table's key leads with identifier and
// alias), or the dedup must still run. Stored becomes the rows the load
// stored. False, with nothing read, when the connection or the table takes
// its rows through statements only.
bool LoadWorkRowsInBulk(TDBConnection& Connection, TUserListReader& Reader, TListUser& First, TWorkRowBuilder& Rows,
                        std::int64_t UserTags, TRunProgress& Progress, std::int64_t& Users, bool& Deduplicated,
                        std::int64_t& Stored);

// The dedup and every merge statement look the work rows up by identifier
// and alias. On the embedded database an index serves them all, made on the
// empty table: the bulk road stores the rows in its order (sorted while the
// list is read), so the index is written from left to right and every read
// through it finds the rows side by side, whatever the list's order. It holds
// the title too: the merge's differences compare (identifier, alias, title)
// of the list with the party table's, and read the list's side from the
// index alone, in that order (without the title there, a sort of the list's
// rows for each alias and a look-up of each row's title doubled that read). Servers join the work table by plans of
// their own.
QString DropWorkKeyIndexSQL();
QString CreateWorkKeyIndexSQL();

} // namespace kvx
