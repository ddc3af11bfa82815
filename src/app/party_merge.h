#pragma once
// The merge of the work table into the party table TBLEFATCARI, and the
// removal guard that stops a merge that would remove an unusual share of the
// parties (its limits: app/update_settings.h).
#include "app/update_settings.h"
#include "platform/exception.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kvx {

// A run refused by the removal guard.
KVX_DECLARE_EXCEPTION(EPartyRemovalRefused, Exception)

// Why a run that would remove Removed of the Parties parties must not (how
// many, and which setting allows it); empty when it may.
QString PartyRemovalRefusal(std::int64_t Removed, std::int64_t Parties, const TPartyRemovalLimits& Limits);

// The merge statements, in their order: remove vanished parties, then
// replace the parties whose (alias, title) pairs changed keeping the user's
// own columns (app/replaced_parties.h: clear the table of replaced parties,
// note the changed parties), give the list's rows of the noted parties their
// profile and passive marks, delete the noted parties, insert new parties
// (NewPartiesSQL(TNewPartiesPlan::LookUp)), give the replaced parties their
// user columns back. The run may put the other plan of the search for
// changed parties and of the insert in their places.
QStringList PartyMergeSQL();
// Where the search for changed parties and the insert of new parties stand
// among them.
inline constexpr int NoteChangedStatement = 2;
inline constexpr int NewPartiesStatement = 6;

// How the insert of new parties finds the identifiers the party table lacks.
enum class TNewPartiesPlan {
    LookUp,          // each listed row's identifier looked up among the party table's
    SetDifference,   // the listed identifiers less the party table's, both read in key order
};
// The insert of new parties by that plan; both insert the same rows.
QString NewPartiesSQL(TNewPartiesPlan Plan);
// The plan that costs less for a party table of Parties rows and a work
// table of WorkRows: the set difference unless the party table is small
// beside the list, as on a first run.
TNewPartiesPlan NewPartiesPlanFor(std::int64_t Parties, std::int64_t WorkRows);
// The search for changed parties by the same measure: the work table read
// whole beside the party table, or only where the party table, small beside
// it, has identifiers.
QString NoteChangedPartiesSQL(std::int64_t Parties, std::int64_t WorkRows);
// What each of them does, for the progress line.
const QStringList& PartyMergeSteps();

} // namespace kvx
