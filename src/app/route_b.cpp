#include "app/route_b.h"

#include "app/work_tables.h"
#include "core/kovara_warning.h"
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"
#include "core/thread_contexts.h"
#include "database/connection_params.h"
#include "database/main_business_area_session.h"
#include "database/sql_text_analysis.h"
#include "database/transaction_helpers.h"
#include "database/xquery.h"
#include "platform/dbclient.h"

#include <QHash>

#include <exception>
#include <utility>
#include <vector>

namespace kvx {

namespace {

const QString kFailureText = QStringLiteral("Efatura Cari Güncellemesi Yapılamadı! ");
const QString kCommonDatabase = QStringLiteral("KOVARA");
const QString kYes = SQLQuotedStr(QStringLiteral("E"));
const QString kNo = SQLQuotedStr(QStringLiteral("H"));

bool IsMsSQL() { return CurrentSqlSessionValues()->DataBaseType() == TDataBaseType::dtMsSQL; }
bool IsOracle() { return CurrentSqlSessionValues()->DataBaseType() == TDataBaseType::dtOracle; }

QString Common(const QString& Table) { return QualifiedTableName(kCommonDatabase, Table); }

QString Lines(std::initializer_list<QString> lines) { return QStringList(lines).join(SqlLineBreak); }

// The main business area's session of the calling thread: its branch and
// company codes set up the component.
TG_VClass& MainSession()
{
    auto* session = dynamic_cast<TG_VClass*>(CurrentBasisClass());
    if (!session)
        throw Exception(QStringLiteral("The party update needs the main business area's session on the calling thread"));
    return *session;
}

// ---- User columns of replaced parties -------------------------------------------------------

// The user's own columns of a party (C_YEDEK1, D_YEDEK7), as the database gave them.
struct TUserColumns {
    QString Identifier;
    QVariant C_YEDEK1;
    QVariant D_YEDEK7;
};

bool Pinned(const TUserColumns& c)
{
    return c.C_YEDEK1.toString().trimmed().compare(QStringLiteral("E"), Qt::CaseInsensitive) == 0;
}

// Of two rows of one identifier the one to carry over: the user's passive pin
// first, then the later date.
bool Prefer(const TUserColumns& candidate, const TUserColumns& kept)
{
    if (Pinned(candidate) != Pinned(kept))
        return Pinned(candidate);
    const QDateTime a = candidate.D_YEDEK7.toDateTime();
    const QDateTime b = kept.D_YEDEK7.toDateTime();
    return a.isValid() && (!b.isValid() || a > b);
}

// The parties that the alias and title steps of a merge are about to delete,
// with their user columns when any is set. The statements delete every row of
// an identifier for which the list holds another alias or another title.
QString KeptUserColumnsSQL(const QString& W, const QString& P)
{
    return QStringLiteral("SELECT E.IDENTIFIER, E.C_YEDEK1, E.D_YEDEK7 FROM ") + P + QStringLiteral(" E")
           + QStringLiteral(" WHERE (E.C_YEDEK1 IS NOT NULL OR E.D_YEDEK7 IS NOT NULL) AND E.IDENTIFIER IN (")
           + QStringLiteral("SELECT DISTINCT T.IDENTIFIER FROM ") + W + QStringLiteral(" T INNER JOIN ") + P
           + QStringLiteral(" X ON X.IDENTIFIER = T.IDENTIFIER AND (X.ALIAS <> T.ALIAS OR X.TITLE <> T.TITLE))");
}

[[noreturn]] void RaiseClientError(const EDBClientError& e, TDBConnection& connection)
{
    RaiseADOErrors(e, connection.Dialect());
}

std::vector<TUserColumns> KeepUserColumns(TDBConnection& connection, const QString& W, const QString& P)
{
    std::vector<TUserColumns> kept;
    QHash<QString, std::size_t> byIdentifier;
    try {
        auto rs = connection.OpenRecordset(KeptUserColumnsSQL(W, P));
        for (; rs->Active() && !rs->Eof(); rs->MoveNext()) {
            TUserColumns c{rs->Value(0).toString(), rs->Value(1), rs->Value(2)};
            const auto it = byIdentifier.constFind(c.Identifier);
            if (it == byIdentifier.constEnd()) {
                byIdentifier.insert(c.Identifier, kept.size());
                kept.push_back(std::move(c));
            } else if (Prefer(c, kept[*it])) {
                kept[*it] = std::move(c);
            }
        }
    } catch (const EDBClientError& e) {
        RaiseClientError(e, connection);
    }
    return kept;
}

void RestoreUserColumns(TDBConnection& connection, const QString& P, const std::vector<TUserColumns>& kept)
{
    const QString sql = QStringLiteral("UPDATE ") + P
                        + QStringLiteral(" SET C_YEDEK1 = :C_YEDEK1, D_YEDEK7 = :D_YEDEK7 WHERE IDENTIFIER = :IDENTIFIER");
    try {
        for (const TUserColumns& c : kept) {
            TDBParameters params;
            params.AddParameter(QStringLiteral("C_YEDEK1"), ftString, c.C_YEDEK1, 1);
            params.AddParameter(QStringLiteral("D_YEDEK7"), ftDateTime, c.D_YEDEK7);
            params.AddParameter(QStringLiteral("IDENTIFIER"), ftString, c.Identifier, 15);
            connection.Execute(sql, params);
        }
    } catch (const EDBClientError& e) {
        RaiseClientError(e, connection);
    }
}

// The AKTIF repair of TMPEFATCARI with the route's markers: "3" once the
// table of the older layout is dropped, "4" once it is created again.
void RepairAktifWithMarkers(TFacadeRouteState& State)
{
    TXQuery& q = *State.Query;
    try {
        q.Close();
        q.SetSQL(QStringList{SelectEFatWorkTableSQL()});
        q.Open();
        if (!q.FindField(QStringLiteral("AKTIF"))) {
            q.Close();
            ExecuteExact(q, DropEFatWorkTableSQL());
            State.Marker = QStringLiteral("3");
            EnsureWorkTable(WorkTableEFatCari);
            State.Marker = QStringLiteral("4");
        }
    } catch (...) {
        q.Close();
        throw;
    }
    q.Close();
}

} // namespace

// ---- The company identifier and the component ------------------------------------------------

QString BuildCompanyIdentifier()
{
    const auto session = CurrentSqlSessionValues();
    const QString name = IsOracle() ? session->DB_UserName() : session->DataBaseName();
    return name + u'_' + QString::number(MainSession().Isletme_Kodu());
}

_MorvantaPtr CreateEInvoiceFacade()
{
    RegisterEInvoiceComponentFactory();
    void* out = nullptr;
    ClearErrorInfo();
    OleCheck(CoCreateInstance(CLASS_CoMorvanta(), _Morvanta::IID(), &out));
    const _MorvantaPtr facade = _MorvantaPtr::Attach(static_cast<_Morvanta*>(out));
    OleCheck(facade->Set_BranchCode(MainSession().Kovara_Sube()));
    OleCheck(facade->Set_CallerCode(999));
    const QString companyIdentifier = BuildCompanyIdentifier();
    OleCheck(facade->Set_CompanyIdentifier(companyIdentifier));
    return facade;
}

// ---- Statement texts -----------------------------------------------------------------------

bool HasPassivePartySetting()
{
    return HasCustomPrgParam(QStringLiteral("EFATURA"), QStringLiteral("PASIFMUKELLEFGUNCELLE"));
}

QString WorkTableRowCountSQL(const QString& WorkTable)
{
    return QStringLiteral("SELECT COUNT(*) SAYI FROM ") + Common(WorkTable);
}

QStringList MergePartyTableStatements(const QString& WorkTable, const QString& PartyTable, bool PassivePartySetting)
{
    const QString W = Common(WorkTable);
    const QString P = Common(PartyTable);
    QStringList s;
    // Keep profile marks.
    s << QStringLiteral("UPDATE ") + W
             + QStringLiteral(" SET PROFILEID = 1 WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM ") + P
             + QStringLiteral(" WHERE PROFILEID=1)");
    // Keep passive marks (with the setting only those the user pinned).
    QString passive = QStringLiteral("UPDATE ") + W + QStringLiteral(" SET AKTIF = ") + kNo
                      + QStringLiteral(" WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM ") + P
                      + QStringLiteral(" WHERE AKTIF = ") + kNo;
    if (PassivePartySetting)
        passive += QStringLiteral(" AND ") + GetIsNullFunctionName() + QStringLiteral("(C_YEDEK1,") + kNo
                   + QStringLiteral(")=") + kYes;
    s << passive + QStringLiteral(")");
    // Remove parties whose alias, then those whose title changed.
    for (const QString& column : {QStringLiteral("ALIAS"), QStringLiteral("TITLE")})
        s << Lines({QStringLiteral("DELETE FROM ") + P + QStringLiteral(" WHERE ") + P
                        + QStringLiteral(".IDENTIFIER IN ( SELECT DISTINCT ") + W + QStringLiteral(".IDENTIFIER FROM ")
                        + W,
                    QStringLiteral("INNER JOIN ") + P + QStringLiteral("  ON ((") + P + QStringLiteral(".IDENTIFIER = ")
                        + W + QStringLiteral(".IDENTIFIER)"),
                    QStringLiteral("AND (") + P + u'.' + column + QStringLiteral(" <> ") + W + u'.' + column
                        + QStringLiteral(")))")});
    // Insert new parties.
    s << Lines({QStringLiteral("INSERT INTO ") + P + QStringLiteral(" (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)"),
                QStringLiteral("SELECT T.IDENTIFIER, T.ALIAS, T.TITLE, T.EFATTYPE, T.TARIH, T.PROFILEID, T.AKTIF FROM ")
                    + W + QStringLiteral(" T"),
                QStringLiteral("LEFT JOIN ") + P
                    + QStringLiteral(" E ON T.IDENTIFIER=E.IDENTIFIER where E.IDENTIFIER IS NULL")});
    // Make parties missing from the list passive.
    if (IsMsSQL())
        s << Lines({QStringLiteral("UPDATE ") + P + QStringLiteral(" SET AKTIF = ") + kNo + QStringLiteral(" FROM ") + P
                        + QStringLiteral(" E"),
                    QStringLiteral("LEFT JOIN ") + W
                        + QStringLiteral(" T on E.IDENTIFIER=T.IDENTIFIER where T.IDENTIFIER IS NULL")});
    else
        s << Lines({QStringLiteral("UPDATE (SELECT E.AKTIF AS EFAT ,NVL(T.AKTIF, ") + kNo + QStringLiteral(") AS TEMP FROM ")
                        + P + QStringLiteral(" E"),
                    QStringLiteral("LEFT JOIN ") + W
                        + QStringLiteral(" T ON (E.IDENTIFIER=T.IDENTIFIER AND E.ALIAS=T.ALIAS) WHERE T.IDENTIFIER IS NULL) TEM SET TEM.EFAT=TEM.TEMP")});
    // Make passive parties active again that are active on the list.
    if (PassivePartySetting) {
        if (IsMsSQL())
            s << Lines({QStringLiteral("UPDATE ") + P + QStringLiteral(" SET AKTIF = ") + kYes
                            + QStringLiteral(", C_YEDEK1=") + kNo + QStringLiteral(", D_YEDEK7=Null FROM ") + P
                            + QStringLiteral(" E"),
                        QStringLiteral("LEFT JOIN ") + W + QStringLiteral(" T on E.IDENTIFIER=T.IDENTIFIER WHERE T.AKTIF =")
                            + kYes + QStringLiteral(" AND E.AKTIF=") + kNo});
        else
            s << Lines({QStringLiteral("UPDATE (SELECT E.AKTIF AS EFAT ,NVL(T.AKTIF, ") + kNo
                            + QStringLiteral(") AS TEMP, E.C_YEDEK1,E.D_YEDEK7 FROM ") + P + QStringLiteral(" E"),
                        QStringLiteral("LEFT JOIN ") + W
                            + QStringLiteral(" T ON (E.IDENTIFIER=T.IDENTIFIER AND E.ALIAS=T.ALIAS) WHERE T.AKTIF =")
                            + kYes + QStringLiteral(" AND E.AKTIF=") + kNo
                            + QStringLiteral(") TEM SET TEM.EFAT=TEM.TEMP, TEM.C_YEDEK1=") + kNo
                            + QStringLiteral(",TEM.D_YEDEK7=Null")});
    }
    return s;
}

QString SyncDespatchPassiveFlagsSQL()
{
    return QStringLiteral("UPDATE ") + Common(PartyTableEIrsCari) + QStringLiteral(" SET AKTIF = ") + kNo
           + QStringLiteral(" WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM ")
           + Common(PartyTableEFatCari) + QStringLiteral(" WHERE AKTIF = ") + kNo + QStringLiteral(")");
}

// ---- The merge ---------------------------------------------------------------------------

void MergePartyTable(TFacadeRouteState& State, const QString& WorkTable, const QString& PartyTable)
{
    TXQuery& q = *State.Query;
    if (q.RecSQL(SQLWithNoLock(WorkTableRowCountSQL(WorkTable))))
        State.HasRows = q.Field(0)->AsInteger() > 0;
    State.Marker = QStringLiteral("7");
    if (!State.HasRows)
        return;

    const QStringList statements = MergePartyTableStatements(WorkTable, PartyTable, HasPassivePartySetting());
    const QString W = Common(WorkTable);
    const QString P = Common(PartyTable);
    q.Close();
    TDBConnection* connection = q.DataBase();
    if (!connection)
        throw Exception(QStringLiteral("The party update has no database connection"));

    // All or nothing: a failure half way would leave parties deleted that the
    // insert never brought back.
    LoggedBeginTrans(connection);
    try {
        ExecuteExact(q, statements[0]);   // keep profile marks
        ExecuteExact(q, statements[1]);   // keep passive marks
        // Replacing a party must not lose what the user set on it.
        const std::vector<TUserColumns> kept = KeepUserColumns(*connection, W, P);
        ExecuteExact(q, statements[2]);   // alias changed
        ExecuteExact(q, statements[3]);   // title changed
        ExecuteExact(q, statements[4]);   // new parties
        RestoreUserColumns(*connection, P, kept);
        for (qsizetype i = 5; i < statements.size(); ++i)
            ExecuteExact(q, statements[i]);
        LoggedCommitTrans(connection);
    } catch (...) {
        LoggedRollbackTrans(connection);
        throw;
    }
}

void SyncDespatchPassiveFlags(TXQuery& Query)
{
    ExecuteExact(Query, SyncDespatchPassiveFlagsSQL());
}

// ---- The route ----------------------------------------------------------------------------

void UpdatePartiesViaFacade()
{
    TXQuery query;
    TFacadeRouteState state;
    state.Query = &query;
    _MorvantaPtr facade;
    try {
        state.Marker = QStringLiteral("1");
        if (IsOracle())
            RepairWorkTablesWithoutKey(query);
        EnsureWorkTable(WorkTableEFatCari);
        EnsureWorkTable(WorkTableEIrsCari);

        state.Marker = QStringLiteral("2");
        RepairAktifWithMarkers(state);
        ExecuteExact(query, QStringLiteral("DELETE FROM ") + Common(WorkTableEFatCari));
        ExecuteExact(query, QStringLiteral("DELETE FROM ") + Common(WorkTableEIrsCari));

        state.Marker = QStringLiteral("5");
        facade = CreateEInvoiceFacade();
        ClearErrorInfo();
        OleCheck(facade->FillPartyWorkTables());

        state.Marker = QStringLiteral("6");
        SnapshotWorkTable(query);

        MergePartyTable(state, WorkTableEFatCari, PartyTableEFatCari);
        MergePartyTable(state, WorkTableEIrsCari, PartyTableEIrsCari);
        SyncDespatchPassiveFlags(query);
        state.Marker = QStringLiteral("8");
    } catch (...) {
        const QString cause = ExceptionMessage(std::current_exception());
        facade = nullptr;
        RaiseWarning(state.Marker + QStringLiteral(" : ") + kFailureText + cause);
    }
}

} // namespace kvx
