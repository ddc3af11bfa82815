#include "reporting/drafts/web_quillet_client.h"

#include "core/basis_class.h"
#include "reporting/drafts/rapor_taslak_engine.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"

#include "reporting/drafts/draft_json.h"
#include "platform/time_limits.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <set>

namespace kvx::reporting {

namespace {

const QString kUnknownError = QStringLiteral("Bilinmeyen Bir Hata Oluştu");

template <class E, std::size_t N>
QString NameOf(E Value, const std::array<const char*, N>& Names)
{
    const auto i = static_cast<std::size_t>(Value);
    return i < N ? QString::fromLatin1(Names[i]) : QString();
}

template <class E, std::size_t N>
E ValueOf(const QString& Name, const std::array<const char*, N>& Names)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (Name == QLatin1String(Names[i]))
            return static_cast<E>(i);
    }
    return static_cast<E>(0);
}

constexpr std::array<const char*, 5> kReportTypes{"Table", "QueryTable", "PivotTable", "PivotChart", "Chart"};
constexpr std::array<const char*, 2> kAuthorityTypes{"Group", "User"};
constexpr std::array<const char*, 4> kFrequencies{"Daily", "Weekly", "Monthly", "Repetitive"};
constexpr std::array<const char*, 2> kIntervalTypes{"Minutely", "Hourly"};

// ISO 8601 read as the wall-clock time it names (no time-zone conversion);
// empty or unreadable text gives 0.
TDateTime IsoToDateTime(const QString& Text)
{
    static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d\\d:?\\d\\d)$"));
    QString t = Text.trimmed();
    t.remove(zone);
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    return dt.isValid() ? TDateTime::FromDateTime(dt) : TDateTime(0);
}

QString DateTimeToIso(TDateTime Value)
{
    return Value.ToDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

TJsonValue IntArray(const std::vector<std::int32_t>& Values)
{
    TJsonValue a = TJsonValue::Array();
    for (const std::int32_t v : Values)
        a.Append(v);
    return a;
}

std::vector<std::int32_t> IntsOf(const QJsonValue& Value)
{
    std::vector<std::int32_t> out;
    for (const QJsonValue& v : Value.toArray())
        out.push_back(v.toInt());
    return out;
}

std::unique_ptr<TWebQuilletScheduledTask> TaskOf(const QJsonObject& o)
{
    auto t = std::make_unique<TWebQuilletScheduledTask>();
    t->FDayOfMonth = o.value(QStringLiteral("dayOfMonth")).toInt();
    t->FRecurringInterval = o.value(QStringLiteral("recurringInterval")).toInt();
    t->FRecurringIntervalType =
        ValueOf<TRecurringIntervalType>(o.value(QStringLiteral("recurringIntervalType")).toString(), kIntervalTypes);
    t->FUpdateFrequency = ValueOf<TUpdateFrequency>(o.value(QStringLiteral("updateFrequency")).toString(), kFrequencies);
    t->FStartTime = IsoToDateTime(o.value(QStringLiteral("startTime")).toString());
    t->FSelectedDays = IntsOf(o.value(QStringLiteral("selectedDays")));
    t->FSelectedMonths = IntsOf(o.value(QStringLiteral("selectedMonths")));
    return t;
}

std::unique_ptr<TAuthority> AuthorityOf(const QJsonObject& o)
{
    auto a = std::make_unique<TAuthority>();
    a->FId = o.value(QStringLiteral("id")).toInt();
    a->FType = ValueOf<TAuthorityType>(o.value(QStringLiteral("type")).toString(), kAuthorityTypes);
    return a;
}

QJsonArray ItemsOf(const QJsonValue& Data, bool Reports, bool& Ok)
{
    const QJsonValue holder = Reports ? Data.toObject().value(QStringLiteral("reports")) : Data;
    const QJsonValue items = holder.toObject().value(QStringLiteral("items"));
    Ok = items.isArray();
    return items.toArray();
}

bool HasNextPage(const QJsonValue& Data, bool Reports)
{
    const QJsonValue holder = Reports ? Data.toObject().value(QStringLiteral("reports")) : Data;
    // The service may carry the flag beside the items or on the data itself.
    return holder.toObject().value(QStringLiteral("hasNextPage")).toBool()
        || Data.toObject().value(QStringLiteral("hasNextPage")).toBool();
}

} // namespace

// ---- Wire objects ------------------------------------------------------------------------

TJsonValue TAuthority::ToJsonValue() const
{
    TJsonValue o = TJsonValue::Object();
    o.Insert(QStringLiteral("id"), FId).Insert(QStringLiteral("type"), NameOf(FType, kAuthorityTypes));
    return o;
}

QString TAuthority::Serialize() const { return ToJsonText(ToJsonValue(), TJsonEscaping::On); }

std::unique_ptr<TAuthority> TAuthority::Deserialize(const QString& Adata) { return AuthorityOf(ParseJsonObject(Adata)); }

TJsonValue TWebQuilletScheduledTask::ToJsonValue() const
{
    TJsonValue o = TJsonValue::Object();
    o.Insert(QStringLiteral("dayOfMonth"), FDayOfMonth)
        .Insert(QStringLiteral("recurringInterval"), FRecurringInterval)
        .Insert(QStringLiteral("recurringIntervalType"), NameOf(FRecurringIntervalType, kIntervalTypes))
        .Insert(QStringLiteral("updateFrequency"), NameOf(FUpdateFrequency, kFrequencies))
        .Insert(QStringLiteral("startTime"), DateTimeToIso(FStartTime))
        .Insert(QStringLiteral("selectedDays"), IntArray(FSelectedDays))
        .Insert(QStringLiteral("selectedMonths"), IntArray(FSelectedMonths));
    return o;
}

QString TWebQuilletScheduledTask::Serialize() const { return ToJsonText(ToJsonValue(), TJsonEscaping::On); }

std::unique_ptr<TWebQuilletScheduledTask> TWebQuilletScheduledTask::Deserialize(const QString& Adata)
{
    return TaskOf(ParseJsonObject(Adata));
}

QString TWebQuilletReportObject::Serialize() const
{
    TJsonValue tasks = TJsonValue::Array(), authorities = TJsonValue::Array();
    for (const auto& t : FScheduledTasks)
        tasks.Append(t->ToJsonValue());
    for (const auto& a : FAuthorities)
        authorities.Append(a->ToJsonValue());
    TJsonValue o = TJsonValue::Object();
    o.Insert(QStringLiteral("additionalInfo"), FAdditionalInfo)
        .Insert(QStringLiteral("template"), FTemplate)
        .Insert(QStringLiteral("folderId"), FFolderId)
        .Insert(QStringLiteral("name"), FName)
        .Insert(QStringLiteral("type"), NameOf(FType, kReportTypes))
        .Insert(QStringLiteral("scheduledTasks"), std::move(tasks))
        .Insert(QStringLiteral("authorities"), std::move(authorities));
    return ToJsonText(o, TJsonEscaping::On);
}

std::unique_ptr<TWebQuilletReportObject> TWebQuilletReportObject::Deserialize(const QString& Adata)
{
    const QJsonObject o = ParseJsonObject(Adata);
    auto r = std::make_unique<TWebQuilletReportObject>();
    r->FAdditionalInfo = o.value(QStringLiteral("additionalInfo")).toString();
    r->FTemplate = o.value(QStringLiteral("template")).toString();
    r->FFolderId = o.value(QStringLiteral("folderId")).toInt(-1);
    r->FName = o.value(QStringLiteral("name")).toString();
    r->FType = ValueOf<TQuilletReportType>(o.value(QStringLiteral("type")).toString(), kReportTypes);
    for (const QJsonValue& t : o.value(QStringLiteral("scheduledTasks")).toArray())
        r->FScheduledTasks.push_back(TaskOf(t.toObject()));
    for (const QJsonValue& a : o.value(QStringLiteral("authorities")).toArray())
        r->FAuthorities.push_back(AuthorityOf(a.toObject()));
    return r;
}

// ---- The client --------------------------------------------------------------------------

TWebQuilletClient::TWebQuilletClient(const QString& baseUrl, const QString& userName, const QString& password,
                                     const QString& language, const QString& CurrentDb, const QString& fHeaderStr)
    : FBaseUrl(baseUrl),
      FUserName(userName),
      FPassword(password),
      FLanguage(language),
      FcurrentDb(CurrentDb),
      FClient(std::make_unique<QNetworkAccessManager>())
{
    if (!fHeaderStr.isEmpty())
        fKovaraHeader.insert(QStringLiteral("X-KOVARA-USER"), fHeaderStr);
}

TWebQuilletClient::~TWebQuilletClient()
{
    try {
        LogOut();
    } catch (...) {
        // Nothing may leave a destructor; the token simply expires.
    }
}

std::unique_ptr<TWebQuilletClient> TWebQuilletClient::GetNewClient()
{
    TBasisClass* s = CurrentBasisClass();
    if (!s)
        throw Exception(QStringLiteral("No session"));
    const QString header = QString::number(NewDraftUserDirectory()->SSOUserId(s->Kovara_User()))
                         + (s->AdminMi() ? QStringLiteral(":true") : QStringLiteral(":false"));
    return std::make_unique<TWebQuilletClient>(GetPrgParamText(QStringLiteral("RAPOR"), QStringLiteral("WEBQUILLETURL")),
                                               s->Kovara_User_Name(), QString(),
                                               s->Kovara_Dil() != 0 ? QStringLiteral("ENUS") : QStringLiteral("TRTR"),
                                               s->DataBaseName(), header);
}

TWebFields TWebQuilletClient::ApiFields(TApiQueryInfo Kind)
{
    const auto I = QMetaType::Int;
    const auto S = QMetaType::QString;
    if (Kind == TApiQueryInfo::tWebFolder)
        return {{QStringLiteral("id"), QStringLiteral("#id"), I},
                {QStringLiteral("parentId"), QStringLiteral("#parentId"), I},
                {QStringLiteral("name"), QStringLiteral("Klasör"), S, 255, 160},
                {QStringLiteral("reportCount"), QStringLiteral("#reportCount"), I}};
    return {{QStringLiteral("id"), QStringLiteral("#id"), I},
            {QStringLiteral("folderId"), QStringLiteral("#folderId"), I},
            {QStringLiteral("folderParentId"), QStringLiteral("#folderParentId"), I},
            {QStringLiteral("name"), QStringLiteral("Web Rapor Adı"), S, 100, 140},
            {QStringLiteral("folderName"), QStringLiteral("Klasör"), S, 255, 160},
            {QStringLiteral("syncDate"), QStringLiteral("Senkronizasyon Tarihi"), QMetaType::QDateTime, 0, 100},
            {QStringLiteral("lastUpdDate"), QStringLiteral("Son Güncelleme Tarihi"), QMetaType::QDateTime, 0, 100},
            {QStringLiteral("reportType"), QStringLiteral("Rapor Türü"), S, 100, 90},
            {QStringLiteral("favorite"), QStringLiteral("#favorite"), QMetaType::Bool},
            {QStringLiteral("createdBy"), QStringLiteral("Oluşturan"), S, 255, 100}};
}

void TWebQuilletClient::InitDataSet(QStandardItemModel& DataSet, const TWebFields& Fields)
{
    DataSet.clear();
    DataSet.setColumnCount(int(Fields.size()));
    for (int i = 0; i < int(Fields.size()); ++i) {
        DataSet.setHeaderData(i, Qt::Horizontal, Fields[size_t(i)].displayName);
        DataSet.setHeaderData(i, Qt::Horizontal, Fields[size_t(i)].fieldName, Qt::UserRole);
    }
}

void TWebQuilletClient::SetLastError(const QString& Value) { FLastError = Value.isEmpty() ? kUnknownError : Value; }

void TWebQuilletClient::ReadEnvelope(const QByteArray& Text, TAnswer& Answer)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(Text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        SetLastError(kUnknownError);
        return;
    }
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("succeeded")).toBool()) {
        Answer.Data = o.value(QStringLiteral("data"));
        Answer.HasData = !Answer.Data.isUndefined() && !Answer.Data.isNull();
        return;
    }
    QString text = o.value(QStringLiteral("message")).toString() + QStringLiteral("\r\r");
    const QJsonArray errors = o.value(QStringLiteral("errors")).toArray();
    for (int i = 0; i < errors.size(); ++i)
        text += QString::number(i + 1) + QStringLiteral(": ") + errors[i].toString() + u'\r';
    SetLastError(text);
}

TWebQuilletClient::TAnswer TWebQuilletClient::Request(TMethod Method, const QString& Path, bool WithToken,
                                                      const QByteArray* Body, bool WithHeaders)
{
    TAnswer answer;
    try {
        QString base = FBaseUrl;
        if (base.endsWith(u'/') && Path.startsWith(u'/'))
            base.chop(1);
        QNetworkRequest request{QUrl(base + Path)};
        request.setTransferTimeout(TimeoutMilliseconds(TimeoutSeconds));
        if (WithToken && !FToken.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + FToken.toUtf8());
        if (WithHeaders && Method == TMethod::Post) {
            for (auto it = fKovaraHeader.cbegin(); it != fKovaraHeader.cend(); ++it)
                request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        }
        QNetworkReply* reply = nullptr;
        const QByteArray empty;
        if (Body)
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        switch (Method) {
        case TMethod::Get: reply = FClient->get(request); break;
        case TMethod::Post: reply = FClient->post(request, Body ? *Body : empty); break;
        case TMethod::Delete: reply = FClient->deleteResource(request); break;
        }
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray text = reply->readAll();
        const QString transferError =
            reply->error() != QNetworkReply::NoError && answer.Status == 0 ? reply->errorString() : QString();
        reply->deleteLater();
        if (!transferError.isEmpty()) {
            // No answer at all (refused connection, certificate, time-out).
            SetLastError(transferError);
            return answer;
        }
        ReadEnvelope(text, answer);
    } catch (const std::exception& e) {
        SetLastError(ExceptionMessage(e));
    }
    return answer;
}

bool TWebQuilletClient::Login()
{
    FLastError.clear();
    QJsonObject body{{QStringLiteral("username"), FUserName},
                     {QStringLiteral("password"), FPassword},
                     {QStringLiteral("language"), FLanguage},
                     {QStringLiteral("companies"), QJsonArray{FcurrentDb}}};
    const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const TAnswer a = Request(TMethod::Post, QStringLiteral("/api/Auth/Token"), false, &text, true);
    if (a.Status != 200 || !a.HasData)
        return false;
    FToken = a.Data.toObject().value(QStringLiteral("accessToken")).toString();
    FExpires = a.Data.toObject().value(QStringLiteral("expiresIn")).toVariant().toString();
    return true;
}

bool TWebQuilletClient::LogOut()
{
    if (FToken.isEmpty())
        return true;
    const TAnswer a = Request(TMethod::Post, QStringLiteral("/api/Auth/Token/Revoke"), true);
    if (a.Status == 200)
        FToken.clear();
    return a.Status == 200;
}

bool TWebQuilletClient::isServiceOk()
{
    FLastError.clear();
    return Request(TMethod::Get, QStringLiteral("/api/Health"), false).Status == 200;
}

bool TWebQuilletClient::FolderPages(std::vector<TWebFolderRecord>& Folders)
{
    std::vector<TWebFolderRecord> listed;
    for (int page = 1;; ++page) {
        const TAnswer a = Request(TMethod::Get,
                                  QStringLiteral("/api/WebFolders?showEmptyFolders=true&sort=id&page=%1&pageSize=1000").arg(page),
                                  true);
        if (a.Status != 200)
            break;
        bool ok = false;
        const QJsonArray items = ItemsOf(a.Data, false, ok);
        if (!a.HasData || !ok) {
            SetLastError(kUnknownError);
            break;
        }
        for (const QJsonValue& v : items) {
            const QJsonObject o = v.toObject();
            listed.push_back({o.value(QStringLiteral("id")).toInt(), o.value(QStringLiteral("parentId")).toInt(),
                              o.value(QStringLiteral("reportCount")).toInt(), o.value(QStringLiteral("name")).toString()});
        }
        if (!HasNextPage(a.Data, false))
            break;
    }
    // A folder is shown when its chain of parents reaches the top; the
    // parents may come anywhere in the listing.
    std::set<std::int32_t> taken;
    for (bool grew = true; grew;) {
        grew = false;
        for (const TWebFolderRecord& f : listed) {
            if (taken.count(f.id))
                continue;
            if (f.parentId == -1 || f.id == -1 || taken.count(f.parentId)) {
                taken.insert(f.id);
                grew = true;
            }
        }
    }
    Folders.clear();
    for (const TWebFolderRecord& f : listed) {
        if (taken.count(f.id) && std::none_of(Folders.begin(), Folders.end(),
                                              [&](const TWebFolderRecord& g) { return g.id == f.id; }))
            Folders.push_back(f);
    }
    return FLastError.isEmpty();
}

bool TWebQuilletClient::GetWebFolders(std::vector<TWebFolderRecord>& Folders)
{
    FLastError.clear();
    return FolderPages(Folders);
}

bool TWebQuilletClient::GetWebFolders(std::vector<std::int32_t>& Ids)
{
    FLastError.clear();
    Ids.clear();
    std::vector<TWebFolderRecord> folders;
    const bool ok = FolderPages(folders);
    for (const TWebFolderRecord& f : folders)
        Ids.push_back(f.id);
    return ok;
}

bool TWebQuilletClient::AddWebFolder(std::int32_t parentFolderId, const QString& folderName)
{
    FLastError.clear();
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("parentId"), parentFolderId},
                                                      {QStringLiteral("name"), folderName}})
                                .toJson(QJsonDocument::Compact);
    return Request(TMethod::Post, QStringLiteral("/api/WebFolders"), true, &body).Status == 200;
}

bool TWebQuilletClient::ReportPages(std::int32_t FolderId, bool AllFolders, std::vector<TWebReportRecord>& Reports)
{
    for (int page = 1;; ++page) {
        const TAnswer a = Request(
            TMethod::Get, QStringLiteral("/api/WebFolders/%1/Reports?sort=id&page=%2&pageSize=1000").arg(FolderId).arg(page),
            true);
        if (a.Status != 200)
            return FLastError.isEmpty();
        bool ok = false;
        const QJsonArray items = ItemsOf(a.Data, true, ok);
        if (!a.HasData || !ok) {
            SetLastError(kUnknownError);
            return false;
        }
        for (const QJsonValue& v : items) {
            const QJsonObject o = v.toObject();
            TWebReportRecord r;
            r.id = o.value(QStringLiteral("id")).toInt();
            if (AllFolders && std::any_of(Reports.begin(), Reports.end(), [&](const TWebReportRecord& x) { return x.id == r.id; }))
                continue;
            r.folderId = o.value(QStringLiteral("folderId")).toInt();
            r.folderParentId = o.value(QStringLiteral("folderParentId")).toInt();
            r.name = o.value(QStringLiteral("name")).toString();
            r.folderName = o.value(QStringLiteral("folderName")).toString();
            r.syncDate = IsoToDateTime(o.value(QStringLiteral("syncDate")).toString());
            r.lastUpdDate = IsoToDateTime(o.value(QStringLiteral("lastUpdDate")).toString());
            r.reportType = o.value(QStringLiteral("reportType")).toString();
            r.favorite = o.value(QStringLiteral("favorite")).toBool();
            if (AllFolders)
                r.createdBy = o.value(QStringLiteral("createdBy")).toString();
            Reports.push_back(r);
        }
        if (!HasNextPage(a.Data, true))
            return FLastError.isEmpty();
    }
}

bool TWebQuilletClient::GetWebReports(std::vector<TWebReportRecord>& Reports)
{
    FLastError.clear();
    Reports.clear();
    std::vector<std::int32_t> ids;
    if (!GetWebFolders(ids))
        return false;
    for (const std::int32_t id : ids)
        ReportPages(id, true, Reports);
    return FLastError.isEmpty();
}

bool TWebQuilletClient::GetWebReports(std::int32_t folderId, std::vector<TWebReportRecord>& Reports)
{
    FLastError.clear();
    Reports.clear();
    ReportPages(folderId, false, Reports);
    return FLastError.isEmpty();
}

bool TWebQuilletClient::GetWebReportInfo(std::int32_t reportId, QJsonValue& report)
{
    FLastError.clear();
    const TAnswer a = Request(TMethod::Get, QStringLiteral("/api/WebReports/%1").arg(reportId), true);
    if (a.Status == 200)
        report = a.Data;
    return FLastError.isEmpty();
}

bool TWebQuilletClient::CreateWebReport(const QString& reportJson, std::int32_t& createdId)
{
    FLastError.clear();
    createdId = 0;
    const QByteArray body = reportJson.toUtf8();
    const TAnswer a = Request(TMethod::Post, QStringLiteral("/api/WebReports"), true, &body);
    if (a.Status == 200)
        createdId = a.Data.toVariant().toInt();
    return FLastError.isEmpty();
}

std::int32_t TWebQuilletClient::GetLastCreatedReportId(std::int32_t folderId, const QString& createdBy,
                                                       const QString& name)
{
    FLastError.clear();
    // Built as JSON, so quotes and backslashes in the values stay inside their strings.
    const QJsonArray filters{
        QJsonObject{{QStringLiteral("Field"), QStringLiteral("createdBy")},
                    {QStringLiteral("Operand"), QStringLiteral("Equal")},
                    {QStringLiteral("Value"), createdBy}},
        QJsonObject{{QStringLiteral("Field"), QStringLiteral("name")},
                    {QStringLiteral("Operand"), QStringLiteral("Equal")},
                    {QStringLiteral("Value"), name}}};
    const QByteArray json = QJsonDocument(filters).toJson(QJsonDocument::Compact);
    const TAnswer a = Request(TMethod::Get,
                              QStringLiteral("/api/WebFolders/%1/Reports?sort=-id&filters=").arg(folderId)
                                  + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json))),
                              true);
    if (a.Status != 200)
        return 0;
    const QJsonArray items = a.Data.toObject().value(QStringLiteral("reports")).toObject().value(QStringLiteral("items")).toArray();
    return items.isEmpty() ? 0 : items[0].toObject().value(QStringLiteral("id")).toInt();
}

bool TWebQuilletClient::SendWebReportData(std::int32_t reportId, const QString& reportData)
{
    FLastError.clear();
    const QByteArray body = reportData.toUtf8();
    return Request(TMethod::Post, QStringLiteral("/api/WebReports/%1/Data").arg(reportId), true, &body).Status == 200;
}

bool TWebQuilletClient::DeleteWebReport(std::int32_t reportId)
{
    FLastError.clear();
    return Request(TMethod::Delete, QStringLiteral("/api/WebReports/%1").arg(reportId), true).Status == 200;
}

QString TWebQuilletClient::WebReportAddress(std::int32_t reportId) const
{
    return FBaseUrl + QStringLiteral("reports/view/") + QString::number(reportId);
}

void TWebQuilletClient::OpenWebReport(std::int32_t reportId) { QDesktopServices::openUrl(QUrl(WebReportAddress(reportId))); }

} // namespace kvx::reporting
