#pragma once
// The VELQOR object list both business areas read after their connection
// row: one program entry per row of KOVARA..VELQORNESNELERI for the
// session's package and the connection's company.
#include <QString>

#include <cstdint>

namespace kvx {

class TBasisClass;
class TXQuery;
class TVELQORPrgObj;

// Takes the company and the user from the connection row Q stands on. A
// shared connection has its own user (stored scrambled); otherwise the user
// is the session's, and Q moves on to that user's row of TBLKULLANP, the
// session's where-column equal to WhereValue (an SQL literal). Returns the
// stored password of the row Q then stands on (empty without one).
QString ReadVELQORConnection(TXQuery& Q, TVELQORPrgObj& Programs, TBasisClass& Session, const QString& WhereValue);

// Runs the object query on Q and appends its rows to Programs in program
// order. WithSpare: the entries also carry I_YEDEK1 (the personnel line
// leaves it 0).
void ReadVELQORObjects(TXQuery& Q, TVELQORPrgObj& Programs, std::int32_t PaketNo, bool WithSpare);

// The business areas' VELQOR check: the product line is installed (the
// framework's own check) and the session's VELQOR switch is on; ObjCheck
// also needs a loaded list with at least one program.
bool BusinessAreaVELQORCheck(TBasisClass& Session, bool ObjCheck);

} // namespace kvx
