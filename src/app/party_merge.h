#pragma once
// The merge of the work table into the party table TBLEFATCARI, and the
// removal guard that stops a merge that would remove an unusual share of the
// parties (its limits: app/update_settings.h).
#include "app/replaced_parties.h"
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

// The list's differences from the party table: KOVARA's work table
// TMPCARIFARK holds the listed rows whose (identifier, alias, title) the
// party table lacks and the party rows whose (identifier, alias) the list
// lacks, found by two set differences, each a read of both tables side by
// side in key order, and each row's kind, known by looking its identifier up
// in the other table: a listed row of an identifier the party table holds
// (L) or not (N, a new party), a party row of an identifier the list holds
// (P, an alias that went) or not (V, a vanished party, all of whose rows are
// there). Every other statement of the merge reads only these rows and looks
// up what it needs by the tables' keys, rather than reading both tables
// whole once more: a party whose rows are the same on both sides has no row
// there and is neither removed, replaced nor inserted. A party is changed
// when it has a P row, or an L row with no party row of that alias with the
// same title (a title missing on either side is no change): an alias came
// or went, or carries another title. Used only while a run holds the run
// lock of TMPEFATCARI; emptied before the list is loaded.
inline const QString WorkTableListDifferences = QStringLiteral("TMPCARIFARK");
QString EnsureListDifferencesTableSQL();
void EnsureListDifferencesTable();
QString EmptyListDifferencesSQL();
// How the differences read the work table: whole, or (PartiesOnly) only the
// rows of identifiers the party table holds, which costs less while the
// party table is small beside the list (a first run); its new parties are
// then found by the insert's look-up, not among the differences.
QString NoteListDifferencesSQL(TListedSide ListedSide);
// How many party rows of vanished parties the deletion of the noted parties
// removes.
QString VanishedPartyRowsSQL();
// Deletes the vanished parties and the noted changed ones in one statement:
// each deletion changes pages all over the party table and its indexes, and
// one pass over them writes each page once where two passes wrote most of
// them twice.
QString DeleteVanishedAndChangedPartiesSQL();

// The merge statements, in their order: note the list's differences, then
// replace the parties whose (alias, title) pairs changed keeping the user's
// own columns (app/replaced_parties.h: note the changed parties), give the
// list's rows of the noted parties their profile and passive marks, delete
// the vanished and the noted parties, insert new parties
// (NewPartiesSQL(TNewPartiesPlan::LookUp)), give the replaced parties their
// user columns back. The run may put the other plan of the differences and
// of the insert in their places.
QStringList PartyMergeSQL();
// Where the differences and the insert of new parties stand among them.
inline constexpr int ListDifferencesStatement = 0;
inline constexpr int NewPartiesStatement = 5;

// How the insert of new parties finds the identifiers the party table lacks.
enum class TNewPartiesPlan {
    LookUp,   // each listed row's identifier looked up among the party table's
    Noted,    // only the noted differences' identifiers looked up in both tables
};
// The insert of new parties by that plan; both insert the same rows once the
// differences were noted from the whole work table.
QString NewPartiesSQL(TNewPartiesPlan Plan);
// The plan that costs less for a party table of Parties rows and a work
// table of WorkRows: the noted identifiers unless the party table is small
// beside the list, as on a first run.
TNewPartiesPlan NewPartiesPlanFor(std::int64_t Parties, std::int64_t WorkRows);
// The differences by the same measure.
QString NoteListDifferencesSQL(std::int64_t Parties, std::int64_t WorkRows);
// What each of them does, for the progress line.
const QStringList& PartyMergeSteps();

} // namespace kvx
