#include "app/route_a.h"

#include "app/user_list_reader.h"
#include "app/work_tables.h"
#include "core/basis_class.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/module_table.h"
#include "core/sql_dialect.h"
#include "core/sql_session_values.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "database/internal_log.h"
#include "database/transaction_helpers.h"
#include "database/xquery.h"
#include "platform/format_settings.h"
#include "platform/headless_mode.h"
#include "platform/registry.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace kvx {

namespace {

const QString kCommon = QStringLiteral("KOVARA");

QString WorkTable()
{
    return QualifiedTableName(kCommon, WorkTableEFatCari);
}

QString PartyTable()
{
    return QualifiedTableName(kCommon, PartyTableEFatCari);
}

bool IsOracle()
{
    return CurrentSqlSessionValues()->DataBaseType() == TDataBaseType::dtOracle;
}

const TFormatSettings& RegisterDateFormat()
{
    static const TFormatSettings settings = [] {
        TFormatSettings f;
        f.DecimalSeparator = QChar();
        f.ThousandSeparator = QChar();
        f.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        f.DateSeparator = u'-';
        f.ShortTimeFormat = QStringLiteral("hh:nn:ss");
        f.LongTimeFormat = QStringLiteral("hh:nn:ss");
        f.TimeSeparator = u':';
        return f;
    }();
    return settings;
}

// The number in the first column of a one-row SELECT.
std::int64_t CountOf(TXQuery& Query, const QString& Table)
{
    const bool found = Query.RecSQL(QStringLiteral("SELECT COUNT(*) FROM ") + Table);
    const std::int64_t n = found ? Query.Field(0)->AsLargeInt() : 0;
    Query.Close();
    return n;
}

// The downloaded document, proved valid, with its number of users.
struct TDownloadedList {
    std::unique_ptr<QTemporaryFile> File;
    std::int64_t UserCount = 0;
};

TDownloadedList FetchUserList()
{
    const TUserListSettings settings = ReadUserListSettings();
    const QUrl url = UserListUrl(settings.BaseAddress, NewBracedGuidText());
    TDownloadedList list;
    list.File = std::make_unique<QTemporaryFile>();
    if (!list.File->open())
        throw Exception(QStringLiteral("A temporary file for the registered-user list could not be created: ")
                        + list.File->errorString());
    DownloadUserList(url, settings.TimeoutSeconds, *list.File);
    if (!list.File->flush() || !list.File->seek(0))
        throw Exception(QStringLiteral("The registered-user list could not be stored: ") + list.File->errorString());
    TUserListReader check(*list.File);
    list.UserCount = check.CountUsers();
    list.File->seek(0);
    return list;
}

TRouteAStatementHook& StatementHook()
{
    static TRouteAStatementHook hook;
    return hook;
}

// Every statement of the route's own query goes through here.
void Send(TXQuery& Query, const QString& SQL)
{
    if (const TRouteAStatementHook& hook = StatementHook())
        hook(SQL);
    ExecuteExact(Query, SQL);
}

// Runs the batch and empties it.
void ExecuteBatch(TXQuery& Query, QStringList& Batch)
{
    Send(Query, Batch.join(SqlLineBreak));
    Batch.clear();
}

} // namespace

TRouteAStatementHook SetRouteAStatementHook(TRouteAStatementHook Hook)
{
    std::swap(StatementHook(), Hook);
    return Hook;
}

// ---- Settings ------------------------------------------------------------------------

TUserListSettings ReadUserListSettings()
{
    TUserListSettings s;
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (!reg.OpenKeyReadOnly(UserListSettingsKey))
        return s;
    s.BaseAddress = reg.ReadString(UserListAddressValue).trimmed();
    if (reg.ValueExists(UserListTimeoutValue)) {
        const int t = reg.ReadInteger(UserListTimeoutValue);
        if (t > 0)
            s.TimeoutSeconds = t;
    }
    return s;
}

QUrl UserListUrl(const QString& BaseAddress, const QString& GuidText)
{
    QString base = BaseAddress.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    if (base.isEmpty())
        throw Exception(QStringLiteral("The address of the registered-user list is not set (machine registry key %1, "
                                       "value %2).")
                            .arg(UserListSettingsKey, UserListAddressValue));
    const QUrl baseUrl(base, QUrl::StrictMode);
    const QString scheme = baseUrl.scheme().toLower();
    if (!baseUrl.isValid() || (scheme != u"http" && scheme != u"https") || baseUrl.host().isEmpty()
        || baseUrl.hasQuery() || baseUrl.hasFragment())
        throw Exception(QStringLiteral("The address of the registered-user list \"%1\" is not an http or https "
                                       "address of a host (machine registry key %2, value %3).")
                            .arg(BaseAddress, UserListSettingsKey, UserListAddressValue));
    // The GUID goes into the query with its braces as they are.
    return QUrl::fromEncoded((base + UserListPath + GuidText).toUtf8(), QUrl::TolerantMode);
}

QString NewBracedGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

void DownloadUserList(const QUrl& Url, int TimeoutSeconds, QIODevice& Target)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(Url);
    request.setTransferTimeout(TimeoutSeconds * 1000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QString writeError;
    auto drain = [&] {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || !writeError.isEmpty())
            return;
        if (Target.write(chunk) != chunk.size()) {
            writeError = Target.errorString();
            reply->abort();
        }
    };
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    drain();

    const QString address = Url.toDisplayString();
    if (!writeError.isEmpty())
        throw Exception(QStringLiteral("The registered-user list could not be stored: ") + writeError);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299)) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw Exception(QStringLiteral("The server answered HTTP %1%2 for %3")
                            .arg(status)
                            .arg(reason.isEmpty() ? QString() : u' ' + reason)
                            .arg(address));
    }
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw Exception(QStringLiteral("The download of %1 timed out (no data for %2 seconds)")
                            .arg(address)
                            .arg(TimeoutSeconds));
    if (reply->error() != QNetworkReply::NoError)
        throw Exception(QStringLiteral("The download of %1 failed: %2").arg(address, reply->errorString()));
    if (status == 0)
        throw Exception(QStringLiteral("The download of %1 got no HTTP answer").arg(address));
}

// ---- Work rows and batches ---------------------------------------------------------------

TDateTime RegisterTimeDate(const QString& RegisterTime)
{
    const qsizetype t = RegisterTime.indexOf(u'T');
    return StrToDate(t < 0 ? RegisterTime : RegisterTime.left(t), RegisterDateFormat());
}

TWorkRow TWorkRowBuilder::Build(const TListUser& User, std::int64_t Index)
{
    for (int f = 0; f < TListUser::FieldCount; ++f)
        if (!User.Present[f])
            throw Exception(QStringLiteral("User %1 of the registered-user list has no %2 element")
                                .arg(Index + 1)
                                .arg(QString::fromUtf16(TListUser::FieldName(f))));
    TWorkRow row;
    row.Identifier = User.Values[TListUser::fIdentifier].left(155).trimmed();
    row.Alias = User.Values[TListUser::fAlias].left(200).trimmed();
    row.Title = User.Values[TListUser::fTitle].left(200).trimmed();
    row.EfatType = User.Values[TListUser::fType];
    const QString& registerTime = User.Values[TListUser::fRegisterTime];
    const qsizetype t = registerTime.indexOf(u'T');
    const QString datePart = t < 0 ? registerTime : registerTime.left(t);
    auto cached = FDates.constFind(datePart);
    if (cached != FDates.constEnd()) {
        row.DateText = *cached;
    } else {
        row.DateText = SQLQuotedStr(DateToDBText(RegisterTimeDate(datePart)));
        if (FDates.size() >= 20000)
            FDates.clear();
        FDates.insert(datePart, row.DateText);
    }
    return row;
}

QString WorkRowInsertHeadSQL()
{
    if (IsOracle())
        return QStringLiteral("INSERT INTO ") + WorkTable() + QStringLiteral(" (IDENTIFIER,ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID, AKTIF)");
    return QStringLiteral("INSERT INTO ") + WorkTable();
}

QString WorkRowSelectSQL(const TWorkRow& Row)
{
    const QString values = QStringLiteral("SELECT ") + SQLQuotedStr(Row.Identifier) + u',' + SQLQuotedStr(Row.Alias)
                           + u',' + SQLQuotedStr(Row.Title) + u',' + SQLQuotedStr(Row.EfatType) + u','
                           + Row.DateText;
    if (IsOracle())
        return values + QStringLiteral(",0 , ") + SQLQuotedStr(QStringLiteral("E")) + QStringLiteral(" FROM DUAL");
    return values + QStringLiteral(",0,") + SQLQuotedStr(QStringLiteral("E"));
}

void AppendWorkRowSql(QStringList& Batch, const TWorkRow& Row)
{
    if (Batch.isEmpty())
        Batch << WorkRowInsertHeadSQL();
    if (Batch.size() > 1)
        Batch << QStringLiteral("UNION ALL");
    Batch << WorkRowSelectSQL(Row);
}

QStringList PartyMergeSQL()
{
    const QString w = WorkTable();
    const QString p = PartyTable();
    const QString passive = SQLQuotedStr(QStringLiteral("H"));
    return {
        QStringLiteral("UPDATE ") + w + QStringLiteral(" SET PROFILEID = 1 WHERE IDENTIFIER IN (SELECT DISTINCT "
                                                       "IDENTIFIER FROM ")
            + p + QStringLiteral(" WHERE PROFILEID=1)"),
        QStringLiteral("UPDATE ") + w + QStringLiteral(" SET AKTIF = ") + passive
            + QStringLiteral(" WHERE IDENTIFIER IN (SELECT DISTINCT IDENTIFIER FROM ") + p
            + QStringLiteral(" WHERE AKTIF = ") + passive + u')',
        QStringLiteral("DELETE FROM ") + p + QStringLiteral(" WHERE IDENTIFIER NOT IN (SELECT DISTINCT IDENTIFIER FROM ")
            + w + u')',
        QStringList{QStringLiteral("DELETE FROM ") + p + QStringLiteral(" WHERE ") + p
                        + QStringLiteral(".IDENTIFIER IN ( SELECT DISTINCT ") + w + QStringLiteral(".IDENTIFIER FROM ")
                        + w,
                    QStringLiteral("INNER JOIN ") + p + QStringLiteral("  ON (") + p + QStringLiteral(".IDENTIFIER = ")
                        + w + QStringLiteral(".IDENTIFIER"),
                    QStringLiteral("AND ") + p + QStringLiteral(".ALIAS <> ") + w + QStringLiteral(".ALIAS))")}
            .join(SqlLineBreak),
        QStringList{QStringLiteral("INSERT INTO ") + p + QStringLiteral(" (IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF)"),
                    QStringLiteral("SELECT IDENTIFIER, ALIAS,TITLE,EFATTYPE,TARIH,PROFILEID,AKTIF FROM ") + w
                        + QStringLiteral(" WHERE IDENTIFIER NOT IN (SELECT IDENTIFIER FROM ") + p + u')'}
            .join(SqlLineBreak),
    };
}

// ---- Texts and log ---------------------------------------------------------------------

void WriteDetailLog(const QString& Message)
{
    WriteInternalLog(PartyTableEFatCari, QStringLiteral(" DetayLog | ") + Message);
}

namespace {
QString SessionUserName()
{
    TBasisClass* session = CurrentBasisClass();
    return session ? session->Kovara_User_Name() : QString();
}
} // namespace

QString RouteAStartLogText()
{
    return SessionUserName() + QStringLiteral(" kullanıcısı tarafından Online Efatura Güncelleme işlemi başlatıldı.");
}

QString RouteAEndLogText()
{
    return SessionUserName() + QStringLiteral(" kullanıcısı tarafından Online Efatura Güncelleme işlemi bitirildi.");
}

QString DownloadFailureText(const QString& Cause)
{
    QString text;
    try {
        text = GetMessageText(1054, ModulNumber(TKovaraModul::kmDoviz));
    } catch (const std::exception&) {
        // Without the message library the cause must still be told.
        text = PartyUpdateFailedText.trimmed();
    }
    return text + QStringLiteral("\r\n") + Cause;
}

// ---- The route ---------------------------------------------------------------------------

namespace {

// Steps after the download, with the query and the batch the route owns.
void LoadAndMerge(TDownloadedList& List, TRouteASummary& Summary)
{
    TXQuery query;
    QStringList batch;
    Summary.UsersRead = List.UserCount;

    // A work table of an older layout is rebuilt before it is emptied.
    RepairWorkTableWithoutAktif(query);
    Send(query, QStringLiteral("DELETE FROM ") + WorkTable());

    TUserListReader reader(*List.File);
    TWorkRowBuilder rows;
    TListUser user;
    for (std::int64_t i = 0; i < List.UserCount; ++i) {
        if (!reader.Next(user))
            throw EUserListFormatError(QStringLiteral("The registered-user list changed while it was read"));
        AppendWorkRowSql(batch, rows.Build(user, i));
        if (i % WorkRowBatchSize == 0)
            ExecuteBatch(query, batch);
    }

    try {
        if (!batch.isEmpty())
            ExecuteBatch(query, batch);
        if (const QString dedup = WorkTableDedupSQL(); !dedup.isEmpty())
            Send(query, dedup);
        Summary.WorkRows = CountOf(query, WorkTable());

        // The merge: all five statements or none.
        TDBConnection* connection = query.DataBase();
        if (!LoggedBeginTrans(connection))
            throw Exception(QStringLiteral("No database connection to merge the party table on"));
        try {
            const QStringList merge = PartyMergeSQL();
            const std::int64_t before = CountOf(query, PartyTable());
            for (int s = 0; s < 4; ++s)
                Send(query, merge[s]);
            const std::int64_t kept = CountOf(query, PartyTable());
            Send(query, merge[4]);
            const std::int64_t after = CountOf(query, PartyTable());
            LoggedCommitTrans(connection);
            Summary.PartiesRemoved = before - kept;
            Summary.PartiesInserted = after - kept;
        } catch (...) {
            LoggedRollbackTrans(connection);
            throw;
        }
    } catch (const EKovaraWarning& e) {
        RaiseWarning(PartyUpdateFailedText + e.Message());
    } catch (const std::exception& e) {
        RaiseWarning(PartyUpdateFailedText + ExceptionMessage(e));
    }
}

} // namespace

TRouteASummary UpdatePartiesDirectWithSummary()
{
    TRouteASummary summary;
    TDownloadedList list;
    std::optional<QString> failure;
    try {
        EnsureWorkTable(WorkTableEFatCari);
        list = FetchUserList();
    } catch (const std::exception& e) {
        list = TDownloadedList();
        failure = DownloadFailureText(ExceptionMessage(e));
        if (!IsHeadless()) {
            try {
                ShowMesaj(*failure, mtError);
            } catch (const std::exception&) {
                // No box could be shown: the failure must not pass unseen.
                RaiseWarning(*failure);
            }
        }
    }

    try {
        WriteDetailLog(RouteAStartLogText());
        if (failure && IsHeadless()) {
            WriteDetailLog(*failure);
            RaiseWarning(*failure);
        }
        if (list.UserCount > 0)
            LoadAndMerge(list, summary);
    } catch (...) {
        try {
            WriteDetailLog(RouteAEndLogText());
        } catch (const std::exception&) {
            // The route's own failure is the one to report.
        }
        throw;
    }
    WriteDetailLog(RouteAEndLogText());
    return summary;
}

void UpdatePartiesDirect()
{
    UpdatePartiesDirectWithSummary();
}

} // namespace kvx
