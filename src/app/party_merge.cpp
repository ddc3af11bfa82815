#include "app/party_merge.h"

#include "app/replaced_parties.h"
#include "app/update_texts.h"
#include "app/work_tables.h"
#include "core/database_dialect.h"
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"

namespace kvx {

QString NewPartiesSQL(TNewPartiesPlan Plan)
{
    const QString w = EFatWorkTable();
    const QString p = EFatPartyTable();
    // The identifiers new to the party table, either looked up one listed row
    // at a time among the party table's identifiers, which pays while the
    // party table is small beside the list (a first run), or found as one
    // set difference of the two tables' identifiers read side by side in key
    // order, which pays once it is not: the few new identifiers come out of
    // it, and only their rows are read again.
    const QString which = Plan == TNewPartiesPlan::SetDifference
                              ? QStringLiteral(" WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM ") + w + u' '
                                    + CurrentDialect().SetDifferenceOperator()
                                    + QStringLiteral(" SELECT IDENTIFIER FROM ") + p + u')'
                              : QStringLiteral(" WHERE IDENTIFIER NOT IN (SELECT IDENTIFIER FROM ") + p + u')';
    return QStringList{QStringLiteral("INSERT INTO ") + p + QStringLiteral(" (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)"),
                       QStringLiteral("SELECT IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF FROM ") + w + which}
        .join(SqlLineBreak);
}

TNewPartiesPlan NewPartiesPlanFor(std::int64_t Parties, std::int64_t WorkRows)
{
    return Parties > 0 && 2 * Parties >= WorkRows ? TNewPartiesPlan::SetDifference : TNewPartiesPlan::LookUp;
}

QString NoteChangedPartiesSQL(std::int64_t Parties, std::int64_t WorkRows)
{
    return NoteChangedPartiesSQL(EFatWorkTable(), EFatPartyTable(),
                                 NewPartiesPlanFor(Parties, WorkRows) == TNewPartiesPlan::LookUp
                                     ? TListedSide::PartiesOnly
                                     : TListedSide::Whole);
}

QStringList PartyMergeSQL()
{
    const QString w = EFatWorkTable();
    const QString p = EFatPartyTable();
    const QString passive = SQLQuotedStr(QStringLiteral("H"));
    return {
        QStringLiteral("DELETE FROM ") + p + QStringLiteral(" WHERE IDENTIFIER NOT IN (SELECT DISTINCT IDENTIFIER FROM ")
            + w + u')',
        EmptyReplacedPartiesSQL(),
        NoteChangedPartiesSQL(w, p),
        CarryMarkToReplacingRowsSQL(w, p, QStringLiteral("PROFILEID = 1"), QStringLiteral("PROFILEID = 1")),
        CarryMarkToReplacingRowsSQL(w, p, QStringLiteral("AKTIF = ") + passive, QStringLiteral("AKTIF = ") + passive),
        DeleteChangedPartiesSQL(p),
        NewPartiesSQL(TNewPartiesPlan::LookUp),
        RestoreUserColumnsSQL(p),
    };
}

const QStringList& PartyMergeSteps()
{
    const TMergeStepTexts& t = MergeStepTexts();
    static const QStringList steps = {t.Vanished, t.ClearReplaced, t.NoteChanged, t.Profile,
                                      t.Passive,  t.DeleteChanged, t.Insert,      t.RestoreColumns};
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
