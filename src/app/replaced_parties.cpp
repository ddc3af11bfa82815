#include "app/replaced_parties.h"

#include "app/update_texts.h"

#include "app/work_tables.h"
#include "core/database_dialect.h"
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"
#include "database/xquery.h"

#include <QStringList>

namespace kvx {

QString ReplacedPartiesTable()
{
    return QualifiedTableName(kCommonDatabase, WorkTableReplacedParties);
}


QString EnsureReplacedPartiesTableSQL()
{
    const QString t = WorkTableReplacedParties;
    return CreateCommonTableSQL(
        t,
        {QStringLiteral("IDENTIFIER VARCHAR(15) NOT NULL,"), QStringLiteral("ALIAS VARCHAR(200) NOT NULL,"),
         QStringLiteral("C_YEDEK1 CHAR(1) NULL,"), QStringLiteral("C_YEDEK2 VARCHAR(50) NULL,"),
         QStringLiteral("D_YEDEK7 DATETIME NULL,"), QStringLiteral("SIRA INT NULL,"),
         QStringLiteral("CONSTRAINT PK_") + t + QStringLiteral(" PRIMARY KEY (IDENTIFIER, ALIAS)")},
        {QStringLiteral("IDENTIFIER VARCHAR2(15) NOT NULL,"), QStringLiteral("ALIAS VARCHAR2(200) NOT NULL,"),
         QStringLiteral("C_YEDEK1 CHAR(1) NULL,"), QStringLiteral("C_YEDEK2 VARCHAR2(50) NULL,"),
         QStringLiteral("D_YEDEK7 DATE NULL,"), QStringLiteral("SIRA NUMBER(10) NULL,"),
         QStringLiteral("CONSTRAINT ") + t + QStringLiteral("_PKEY PRIMARY KEY (IDENTIFIER, ALIAS)")});
}

void EnsureReplacedPartiesTable()
{
    EnsureCommonTable(WorkTableReplacedParties, EnsureReplacedPartiesTableSQL());
}

TMergeStepTexts::TMergeStepTexts()
    : Profile(UpdateText(8070, "profil işaretleri aktarılıyor")),
      Passive(UpdateText(8071, "pasif işaretleri aktarılıyor")),
      DeleteVanishedAndChanged(UpdateText(8136, "listede olmayan ve değişen cariler siliniyor")),
      Differences(UpdateText(8135, "listenin cari tablosundan farkları bulunuyor")),
      ClearReplaced(UpdateText(8073, "değiştirilen cariler tablosu boşaltılıyor")),
      NoteChanged(UpdateText(8074, "etiketi ya da unvanı değişen cariler bulunuyor")),
      DeleteChanged(UpdateText(8075, "değişen cariler siliniyor")),
      Insert(UpdateText(8076, "yeni cariler ekleniyor")),
      RestoreColumns(UpdateText(8077, "değiştirilen carilere kullanıcı sütunları geri veriliyor")),
      Deactivate(UpdateText(8078, "listede olmayan cariler pasif yapılıyor")),
      Reactivate(UpdateText(8079, "yeniden etkin listelenen cariler etkin yapılıyor"))
{
}

const TMergeStepTexts& MergeStepTexts()
{
    static const TMergeStepTexts texts;
    return texts;
}

QString EmptyReplacedPartiesSQL()
{
    return QStringLiteral("DELETE FROM ") + ReplacedPartiesTable();
}

QString ChangedPartiesSQL(const QString& W, const QString& P, TListedSide ListedSide)
{
    // Two set differences, each a read of both tables side by side in key
    // order where the database can do so, rather than a search of the party
    // table for every listed row:
    //   - the listed (identifier, alias, title) rows the party table lacks,
    //     kept when the identifier has party rows but none of that alias with
    //     the same title (a title missing on either side is no change);
    //   - the party rows whose alias is no longer listed, of identifiers
    //     that are (a party no longer listed at all is not replaced: the
    //     nightly update removes it before, the component's update keeps it
    //     and makes it passive).
    // Every other party has the same aliases on both sides (the dedup left
    // one listed row per alias, the key one party row) with the same titles.
    // Identifiers new to the party table are left out: they have no party row
    // to replace, and on a first run they are nearly the whole list. Party
    // rows are looked up by the party table's key: a join that looked listed
    // rows up would have SQLite build an index of its own, whose filter
    // compares texts by their bytes and misses aliases that differ in letter
    // case only.
    // Only listed identifiers the party table holds can be changed ones.
    // While the party table is small beside the list (a first run) the
    // list's side is read for those alone, each looked up by the work
    // table's key, rather than whole.
    const QString minus = u' ' + CurrentDialect().SetDifferenceOperator() + u' ';
    const QString held = ListedSide == TListedSide::PartiesOnly
                             ? QStringLiteral(" WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM ") + P + u')'
                             : QString();
    return QStringList{QStringLiteral("SELECT D.IDENTIFIER FROM (SELECT IDENTIFIER, ALIAS, TITLE FROM ") + W + held + minus
                           + QStringLiteral("SELECT IDENTIFIER, ALIAS, TITLE FROM ") + P + QStringLiteral(") D"),
                       QStringLiteral("WHERE EXISTS (SELECT 1 FROM ") + P
                           + QStringLiteral(" Y WHERE Y.IDENTIFIER = D.IDENTIFIER) AND NOT EXISTS (SELECT 1 FROM ") + P
                           + QStringLiteral(" Z WHERE Z.IDENTIFIER = D.IDENTIFIER AND Z.ALIAS = D.ALIAS AND (Z.TITLE = "
                                            "D.TITLE OR Z.TITLE IS NULL OR D.TITLE IS NULL))"),
                       QStringLiteral("UNION ALL"),
                       QStringLiteral("SELECT H.IDENTIFIER FROM (SELECT G.IDENTIFIER FROM (SELECT IDENTIFIER, ALIAS FROM ")
                           + P + minus + QStringLiteral("SELECT IDENTIFIER, ALIAS FROM ") + W + held
                           + QStringLiteral(") G INTERSECT SELECT IDENTIFIER FROM ") + W + held + QStringLiteral(") H")}
        .join(SqlLineBreak);
}

QString NoteChangedPartiesSQL(const QString& W, const QString& P, TListedSide ListedSide)
{
    return NotePartiesToReplaceSQL(P, ChangedPartiesSQL(W, P, ListedSide));
}

QString NotePartiesToReplaceSQL(const QString& P, const QString& Identifiers)
{
    const QString pinned = SQLQuotedStr(QStringLiteral("E"));
    return QStringList{QStringLiteral("INSERT INTO ") + ReplacedPartiesTable()
                           + QStringLiteral(" (IDENTIFIER, ALIAS, C_YEDEK1, C_YEDEK2, D_YEDEK7, SIRA)"),
                       QStringLiteral("SELECT E.IDENTIFIER, E.ALIAS, E.C_YEDEK1, E.C_YEDEK2, E.D_YEDEK7, ROW_NUMBER() "
                                      "OVER (PARTITION BY E.IDENTIFIER ORDER BY CASE WHEN E.C_YEDEK1 = ")
                           + pinned + QStringLiteral(" THEN 0 ELSE 1 END, E.D_YEDEK7 DESC")
                           + CurrentDialect().NullsOrderedAsSqlServer(false) + QStringLiteral(") FROM ") + P
                           + QStringLiteral(" E"),
                       QStringLiteral("WHERE E.IDENTIFIER IN (") + Identifiers + u')'}
        .join(SqlLineBreak);
}

QString CarryMarkToReplacingRowsSQL(const QString& W, const QString& P, const QString& Set, const QString& Marked)
{
    // Whether a party has the mark is asked once for each party, from its
    // first noted row, not once for each of its rows.
    return QStringLiteral("UPDATE ") + W + QStringLiteral(" SET ") + Set
           + QStringLiteral(" WHERE IDENTIFIER IN (SELECT R.IDENTIFIER FROM ") + ReplacedPartiesTable()
           + QStringLiteral(" R WHERE R.SIRA = 1 AND EXISTS (SELECT 1 FROM ") + P
           + QStringLiteral(" M WHERE M.IDENTIFIER = R.IDENTIFIER AND M.") + Marked + QStringLiteral("))");
}

QString DeleteChangedPartiesSQL(const QString& P)
{
    return QStringLiteral("DELETE FROM ") + P + QStringLiteral(" WHERE IDENTIFIER IN (SELECT IDENTIFIER FROM ")
           + ReplacedPartiesTable() + u')';
}

QString ReplacedPartyRowsSQL()
{
    return QStringLiteral("SELECT COUNT(*) FROM ") + ReplacedPartiesTable();
}

QString RestoreUserColumnsSQL(const QString& P)
{
    const QString k = ReplacedPartiesTable();
    const QString set = QStringLiteral(" SET C_YEDEK1 = R.C_YEDEK1, C_YEDEK2 = R.C_YEDEK2, D_YEDEK7 = R.D_YEDEK7");
    // Each new row takes one noted row: its own alias's, else the preferred
    // one; parties with none of the columns set are not touched.
    const QString which = QStringLiteral("WHERE (R.ALIAS = E.ALIAS OR (R.SIRA = 1 AND NOT EXISTS (SELECT 1 FROM ") + k
                          + QStringLiteral(" O WHERE O.IDENTIFIER = E.IDENTIFIER AND O.ALIAS = E.ALIAS)))");
    const QString anySet = QStringLiteral("AND EXISTS (SELECT 1 FROM ") + k
                           + QStringLiteral(" U WHERE U.IDENTIFIER = E.IDENTIFIER AND (U.C_YEDEK1 IS NOT NULL OR "
                                            "U.C_YEDEK2 IS NOT NULL OR U.D_YEDEK7 IS NOT NULL))");
    // Through a join, only the noted rows that hold a value are joined: a new
    // row's columns are empty, so a row whose noted row holds none would be
    // given back nothing it lacks. The few noted rows with a value are read
    // first, rather than every noted row of every replaced party.
    if (CurrentDialect().UpdatesThroughJoins())
        return QStringList{QStringLiteral("UPDATE ") + P + set + QStringLiteral(" FROM ") + P + QStringLiteral(" E"),
                           QStringLiteral("INNER JOIN ") + k + QStringLiteral(" R ON (R.IDENTIFIER = E.IDENTIFIER)"),
                           which,
                           QStringLiteral("AND (R.C_YEDEK1 IS NOT NULL OR R.C_YEDEK2 IS NOT NULL OR R.D_YEDEK7 IS NOT NULL)")}
            .join(SqlLineBreak);
    // Oracle: the same rows through a correlated row subquery.
    return QStringList{QStringLiteral("UPDATE ") + P
                           + QStringLiteral(" E SET (C_YEDEK1, C_YEDEK2, D_YEDEK7) = (SELECT R.C_YEDEK1, R.C_YEDEK2, "
                                            "R.D_YEDEK7 FROM ")
                           + k + QStringLiteral(" R"),
                       QStringLiteral("WHERE R.IDENTIFIER = E.IDENTIFIER AND ") + which.mid(6) + u')',
                       QStringLiteral("WHERE ") + anySet.mid(4)}
        .join(SqlLineBreak);
}

} // namespace kvx
