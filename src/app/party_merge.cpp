#include "app/party_merge.h"

#include "app/replaced_parties.h"
#include "app/update_texts.h"
#include "app/work_tables.h"
#include "core/database_dialect.h"
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"

namespace kvx {

namespace {

QString ListDifferences()
{
    return QualifiedTableName(kCommonDatabase, WorkTableListDifferences);
}

} // namespace

QString EnsureListDifferencesTableSQL()
{
    return CreateCommonTableSQL(WorkTableListDifferences,
                                {QStringLiteral("IDENTIFIER VARCHAR(15) NULL,"), QStringLiteral("ALIAS VARCHAR(200) NULL,"),
                                 QStringLiteral("TITLE VARCHAR(200) NULL,"), QStringLiteral("KIND CHAR(1) NOT NULL")},
                                {QStringLiteral("IDENTIFIER VARCHAR2(15) NULL,"),
                                 QStringLiteral("ALIAS VARCHAR2(200) NULL,"), QStringLiteral("TITLE VARCHAR2(200) NULL,"),
                                 QStringLiteral("KIND CHAR(1) NOT NULL")});
}

void EnsureListDifferencesTable()
{
    EnsureCommonTable(WorkTableListDifferences, EnsureListDifferencesTableSQL());
}

QString EmptyListDifferencesSQL()
{
    return QStringLiteral("DELETE FROM ") + ListDifferences();
}

QString NoteListDifferencesSQL(TListedSide ListedSide)
{
    const QString w = EFatWorkTable();
    const QString p = EFatPartyTable();
    const QString minus = u' ' + CurrentDialect().SetDifferenceOperator() + u' ';
    const QString held = ListedSide == TListedSide::PartiesOnly
                             ? QStringLiteral(" WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM ") + p + u')'
                             : QString();
    const auto read = [](const QString& columns, const QString& table, const QString& where) {
        return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table + where;
    };
    const QString keys = QStringLiteral("IDENTIFIER, ALIAS");
    const QString rows = QStringLiteral("IDENTIFIER, ALIAS, TITLE");
    // Each row's kind: whether the other table holds its identifier at all,
    // looked up by its key for these few rows only.
    const auto kind = [](const QString& side, const QString& other, char16_t held, char16_t alone) {
        return QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM ") + other + QStringLiteral(" Y WHERE Y.IDENTIFIER = ")
               + side + QStringLiteral(".IDENTIFIER) THEN '") + held + QStringLiteral("' ELSE '") + alone
               + QStringLiteral("' END");
    };
    // Each set difference a subquery of its own: read side by side in key
    // order where the database can do so, not one side looked up row by row
    // in the other. The party rows are compared by their keys alone, which
    // the party table's key holds without its rows: a party row whose alias
    // is listed with another title is found as the listed row.
    return QStringList{QStringLiteral("INSERT INTO ") + ListDifferences()
                           + QStringLiteral(" (IDENTIFIER, ALIAS, TITLE, KIND)"),
                       QStringLiteral("SELECT L.IDENTIFIER, L.ALIAS, L.TITLE, ") + kind(QStringLiteral("L"), p, u'L', u'N')
                           + QStringLiteral(" FROM (") + read(rows, w, held) + minus + read(rows, p, QString())
                           + QStringLiteral(") L"),
                       QStringLiteral("UNION ALL"),
                       QStringLiteral("SELECT P.IDENTIFIER, P.ALIAS, NULL, ") + kind(QStringLiteral("P"), w, u'P', u'V')
                           + QStringLiteral(" FROM (") + read(keys, p, QString()) + minus + read(keys, w, held)
                           + QStringLiteral(") P")}
        .join(SqlLineBreak);
}

QString NoteListDifferencesSQL(std::int64_t Parties, std::int64_t WorkRows)
{
    return NoteListDifferencesSQL(NewPartiesPlanFor(Parties, WorkRows) == TNewPartiesPlan::LookUp
                                      ? TListedSide::PartiesOnly
                                      : TListedSide::Whole);
}

namespace {

// The noted identifiers the list does not hold.
QString VanishedIdentifiersSQL()
{
    return QStringLiteral("SELECT IDENTIFIER FROM ") + ListDifferences() + QStringLiteral(" WHERE KIND = 'V'");
}

// The noted identifiers of changed parties: a party row whose alias is not
// listed, or a listed row whose alias the party has not with the same title
// (a title missing on either side is no change), looked up by the party
// table's key.
QString ChangedNotedIdentifiersSQL()
{
    return QStringLiteral("SELECT D.IDENTIFIER FROM ") + ListDifferences()
           + QStringLiteral(" D WHERE D.KIND = 'P' OR (D.KIND = 'L' AND NOT EXISTS (SELECT 1 FROM ") + EFatPartyTable()
           + QStringLiteral(" Z WHERE Z.IDENTIFIER = D.IDENTIFIER AND Z.ALIAS = D.ALIAS AND (Z.TITLE = D.TITLE OR "
                            "Z.TITLE IS NULL OR D.TITLE IS NULL)))");
}

} // namespace

QString VanishedPartyRowsSQL()
{
    // Every party row of a vanished identifier is among the differences.
    return QStringLiteral("SELECT COUNT(*) FROM ") + ListDifferences() + QStringLiteral(" WHERE KIND = 'V'");
}

QString DeleteVanishedAndChangedPartiesSQL()
{
    return QStringLiteral("DELETE FROM ") + EFatPartyTable() + QStringLiteral(" WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM ")
           + ReplacedPartiesTable() + QStringLiteral(" UNION ALL ") + VanishedIdentifiersSQL() + u')';
}

namespace {

QString NewPartiesWhere(TNewPartiesPlan Plan)
{
    // The identifiers the party table lacks by now, either looked up one
    // listed row at a time among the party table's identifiers, which pays
    // while the party table is small beside the list (a first run), or
    // known: the new ones among the differences and the replaced ones (the
    // IN keeps each identifier once: the union need not).
    return Plan == TNewPartiesPlan::Noted
               ? QStringLiteral(" WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM ") + ListDifferences()
                     + QStringLiteral(" WHERE KIND = 'N' UNION ALL SELECT IDENTIFIER FROM ") + ReplacedPartiesTable() + u')'
               : QStringLiteral(" WHERE IDENTIFIER NOT IN (SELECT IDENTIFIER FROM ") + EFatPartyTable() + u')';
}

} // namespace

QString NewPartiesSQL(TNewPartiesPlan Plan)
{
    const QString w = EFatWorkTable();
    const QString p = EFatPartyTable();
    return QStringList{QStringLiteral("INSERT INTO ") + p + QStringLiteral(" (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)"),
                       QStringLiteral("SELECT IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF FROM ") + w
                           + NewPartiesWhere(Plan)}
        .join(SqlLineBreak);
}

TNewPartiesPlan NewPartiesPlanFor(std::int64_t Parties, std::int64_t WorkRows)
{
    return Parties > 0 && 2 * Parties >= WorkRows ? TNewPartiesPlan::Noted : TNewPartiesPlan::LookUp;
}

QStringList PartyMergeSQL()
{
    const QString w = EFatWorkTable();
    const QString p = EFatPartyTable();
    const QString passive = SQLQuotedStr(QStringLiteral("H"));
    return {
        NoteListDifferencesSQL(TListedSide::PartiesOnly),
        NotePartiesToReplaceSQL(p, ChangedNotedIdentifiersSQL()),
        CarryMarkToReplacingRowsSQL(w, p, QStringLiteral("PROFILEID = 1"), QStringLiteral("PROFILEID = 1")),
        CarryMarkToReplacingRowsSQL(w, p, QStringLiteral("AKTIF = ") + passive, QStringLiteral("AKTIF = ") + passive),
        DeleteVanishedAndChangedPartiesSQL(),
        NewPartiesSQL(TNewPartiesPlan::LookUp),
        RestoreUserColumnsSQL(p),
    };
}

const QStringList& PartyMergeSteps()
{
    const TMergeStepTexts& t = MergeStepTexts();
    static const QStringList steps = {t.Differences, t.NoteChanged, t.Profile,       t.Passive,
                                      t.DeleteVanishedAndChanged,    t.Insert,      t.RestoreColumns};
    return steps;
}

QString PartyRemovalRefusal(std::int64_t Removed, std::int64_t Parties, const TPartyRemovalLimits& Limits)
{
    if (Removed <= 0 || Parties <= 0)
        return QString();
    // Shares compared in whole numbers: Removed / Parties > Percent / 100.
    auto above = [&](int percent) { return percent < 100 && Removed * 100 > Parties * percent; };
    const QString what = UpdateText(8033, "Liste, kayıtlı %2 cariden %1 tanesini (%3) silecekti: "
                                          "kimlikleri artık listede yok. Hiçbir şey değiştirilmedi.")
                             .arg(UpdateCount(Removed), UpdateCount(Parties),
                                  UpdatePercent(100.0 * static_cast<double>(Removed) / static_cast<double>(Parties)))
                         + u'\n';
    if (above(Limits.SharePercent))
        return what
               + UpdateText(8034, "Bir güncelleme carilerin en çok %1 kadarını silebilir (makine kayıt anahtarı %2, "
                                  "değer %3; 100 bu sınırı kaldırır).")
                     .arg(UpdatePercent(Limits.SharePercent, 0),
                          UserListSettingsKey, RemovalSharePercentValue);
    if (above(Limits.LargeSharePercent) && Removed > Limits.LargeCount)
        return what
               + UpdateText(8035, "Bir güncelleme carilerin %1 kadarından fazlasını ancak en çok %2 cari olduğunda "
                                  "silebilir (makine kayıt anahtarı %3, değerler %4 ve %5; 100 bu sınırı kaldırır).")
                     .arg(UpdatePercent(Limits.LargeSharePercent, 0),
                          UpdateCount(Limits.LargeCount), UserListSettingsKey, LargeRemovalSharePercentValue,
                          LargeRemovalCountValue);
    return QString();
}

} // namespace kvx
