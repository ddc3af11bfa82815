#pragma once
// Replacing the parties whose entry on the list changed, keeping what the
// user set on them.
//
// A party (all rows of one identifier in a party table) is replaced by the
// list's rows when the identifier is both listed and in the party table and
// its set of (alias, title) pairs differs between the two: an alias came or
// went, or an alias carries another title (a missing title on either side
// counts as no change). A party whose pairs are the same is left exactly as it
// is, so a run over an unchanged list changes no party row.
//
// The user's own columns of a party row, C_YEDEK1 (the passive pin),
// C_YEDEK2 and D_YEDEK7, are never filled by the list. They survive the
// replacement inside the database, with no row held in memory: the rows of
// the parties about to be replaced go to KOVARA's keyed work table
// TMPCARIDEGISEN (identifier, alias, the three columns and the row's rank in
// its party), and after the list's rows are inserted one UPDATE gives each
// new row whose alias was there before its own values back, and every other
// new row of the party those of the party's preferred row: the one the user
// pinned passive (C_YEDEK1 'E'), else the one with the latest D_YEDEK7.
//
// The statements, run in this order inside the merge's transaction, before
// inserting the new parties:
//
//     EmptyReplacedPartiesSQL()              forget the last merge's parties
//     NoteChangedPartiesSQL(W, P)            note the parties to replace
//     ... their marks carried to the list's rows (the nightly update:
//         CarryMarkToReplacingRowsSQL) ...
//     DeleteChangedPartiesSQL(P)             delete their rows
//     ... insert the list's new parties ...
//     RestoreUserColumnsSQL(P)               their user columns back
//
// W and P are qualified table names in the session's dialect. The work table
// is shared by the merges of both party tables and by every company of the
// server; it is used only while a run holds the run lock of TMPEFATCARI.
#include <QString>

namespace kvx {

inline const QString WorkTableReplacedParties = QStringLiteral("TMPCARIDEGISEN");
// Its qualified name in the session's dialect.
QString ReplacedPartiesTable();

// SQL Server: the guarded CREATE TABLE with its primary key on (IDENTIFIER,
// ALIAS), run unconditionally. Other types: the wrapped CREATE TABLE, run only
// when the catalogue has no such table of KOVARA.
QString EnsureReplacedPartiesTableSQL();
// Creates the work table when it does not exist (own query).
void EnsureReplacedPartiesTable();

// What the statements of a merge do, for the progress line.
// In the language of the session that asks first.
struct TMergeStepTexts {
    TMergeStepTexts();
    QString Profile;
    QString Passive;
    QString DeleteVanishedAndChanged;
    QString Differences;
    QString ClearReplaced;
    QString NoteChanged;
    QString DeleteChanged;
    QString Insert;
    QString RestoreColumns;
    QString Deactivate;
    QString Reactivate;
};
const TMergeStepTexts& MergeStepTexts();

QString EmptyReplacedPartiesSQL();
// How the search for changed parties reads the work table: whole, in key
// order beside the party table, or (PartiesOnly) only the rows of
// identifiers the party table holds, looked up one by one, which costs less
// while the party table is small beside the list. Both find the same parties.
enum class TListedSide { Whole, PartiesOnly };
// The identifiers whose listed (alias, title) pairs differ from their party
// rows' (identifiers new to the party table left out).
QString ChangedPartiesSQL(const QString& WorkTable, const QString& PartyTable,
                          TListedSide ListedSide = TListedSide::Whole);
QString NoteChangedPartiesSQL(const QString& WorkTable, const QString& PartyTable,
                              TListedSide ListedSide = TListedSide::Whole);
// Notes the rows of the parties whose identifiers the query Identifiers gives.
QString NotePartiesToReplaceSQL(const QString& PartyTable, const QString& Identifiers);
// Sets Set on the work rows of the noted parties that have a party row
// where Marked holds (Marked names the column as the party row's, "M."
// before it). Only the rows of replaced parties take a party's marks: an
// unchanged party keeps its own rows, and a new one has none to give. So
// the identifiers are the few noted ones, each looked up in the party table
// by its key, rather than every marked party found by a read of the whole
// party table. Runs between NoteChangedPartiesSQL and DeleteChangedPartiesSQL.
QString CarryMarkToReplacingRowsSQL(const QString& WorkTable, const QString& PartyTable, const QString& Set,
                                    const QString& Marked);
QString DeleteChangedPartiesSQL(const QString& PartyTable);
// How many party rows were noted: the rows DeleteChangedPartiesSQL deletes.
QString ReplacedPartyRowsSQL();
QString RestoreUserColumnsSQL(const QString& PartyTable);

} // namespace kvx
