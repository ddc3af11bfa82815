#include "services/online_approval.h"

#include "core/basis_class.h"
#include "core/routine_helpers.h"
#include "core/text_scrambler.h"
#include "core/thread_contexts.h"
#include "database/main_business_area_session.h"
#include "database/routine_data_access.h"
#include "database/xquery.h"
#include "services/process_wide.h"
#include "services/rest_client.h"
#include "services/scheduler_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace kvx {

namespace {

const QString ApiPath = QStringLiteral("/api/");
// The text the family's services expect the trusted key of this product
// family to be built from.
const QString TrustedKeyCallerText = QStringLiteral("Kovara");

QString TrustedKeyHeader()
{
    return QStringLiteral("Trustedkey:") + BuildTrustedKey(TrustedKeyCallerText);
}

// Dates as the workplace JSON models write them.
TDateTime ApprovalDateOf(const QJsonObject& O, const char* Key) { return SchedulerDateFromText(JsonText(O, Key)); }

void InsertDate(TJsonValue& Object, const QString& Key, TDateTime Date)
{
    if (Date.Value() > TDateTime::EmptyDate)
        Object.Insert(Key, SchedulerDateText(Date));
}

TProcessWide<TOnlineApprovalGlobalSettings>& ApprovalSettings()
{
    static TProcessWide<TOnlineApprovalGlobalSettings> settings;
    return settings;
}

} // namespace

QString ServerHostPart(const QString& ServerName)
{
    QString host = ServerName.trimmed();
    const qsizetype cut = host.indexOf(QRegularExpression(QStringLiteral("[\\\\,]")));
    if (cut >= 0)
        host.truncate(cut);
    return host.trimmed();
}

// ---- TErpFilter -----------------------------------------------------------------------

TJsonValue TErpFilter::ToJson() const
{
    return TJsonValue::Object()
        .Insert(QStringLiteral("TableName"), TableName)
        .Insert(QStringLiteral("ColumnName"), ColumnName)
        .Insert(QStringLiteral("WhereStr"), WhereStr);
}

QString TErpFilter::Serialize() const { return ToJsonText(ToJson(), TJsonEscaping::On); }

std::unique_ptr<TErpFilter> TErpFilter::Deserialize(const QString& Json)
{
    return FromJson(ParseJsonObject(Json, QStringLiteral("approval filter")));
}

std::unique_ptr<TErpFilter> TErpFilter::FromJson(const QJsonValue& Value)
{
    auto f = std::make_unique<TErpFilter>();
    const QJsonObject o = Value.toObject();
    f->TableName = JsonText(o, "TableName");
    f->ColumnName = JsonText(o, "ColumnName");
    f->WhereStr = JsonText(o, "WhereStr");
    return f;
}

// ---- TOnlineApprovalGlobalSettings ----------------------------------------------------------

TOnlineApprovalGlobalSettings& TOnlineApprovalGlobalSettings::Instance()
{
    return ApprovalSettings().Get([] {
        auto settings = std::make_unique<TOnlineApprovalGlobalSettings>();
        TXQuery q;
        if (q.RecSQL(QStringLiteral("SELECT *  FROM TBLONLINEONAYSETTING"))) {
            settings->Acitve = q.FieldByName(QStringLiteral("ACTIVE"))->AsInteger() > 0;
            settings->PublicUrl = q.FieldByName(QStringLiteral("ONLINEURL"))->AsString();
        }
        return settings;
    });
}

void TOnlineApprovalGlobalSettings::Finalize() { ApprovalSettings().Reset(); }

// ---- TOnlineApprovalResponse ------------------------------------------------------------------

TOnlineApprovalResponse TOnlineApprovalResponse::Deserialize(const QJsonObject& Object)
{
    TOnlineApprovalResponse r;
    r.IsSuccess = Object.value(QStringLiteral("IsSuccessful")).toBool();
    r.ErrorDescription = JsonText(Object, "ErrorDesc");
    r.ErrorCode = JsonText(Object, "ErrorCode");
    r.Data = Object.value(QStringLiteral("Data"));
    return r;
}

// ---- TOnlineApprovalController ---------------------------------------------------------------

TOnlineApprovalController::TOnlineApprovalController(const QString& Ahost, std::int32_t Aport)
    : FHost(Ahost), FPort(Aport)
{
}

QString TOnlineApprovalController::ActionUrl(const QString& Action) const
{
    const QString publicUrl = TOnlineApprovalGlobalSettings::Instance().PublicUrl;
    const QString base = publicUrl.isEmpty()
                             ? QStringLiteral("http://") + FHost + u':' + QString::number(FPort) + ApiPath
                                   + FControllerName + u'/'
                             : publicUrl + ApiPath + FControllerName + u'/';
    return base + QStringLiteral("/%1").arg(Action);
}

std::unique_ptr<TOnlineApproval> TOnlineApprovalController::Send(const QString& Action,
                                                                 const TOnlineApproval& AOnlineApproval)
{
    PRestClient client;
    const TRestJson answer = client.POST2JSON(ActionUrl(Action), AOnlineApproval.Serialize(), TrustedKeyHeader());
    if (!answer)
        return nullptr;
    const TOnlineApprovalResponse response = TOnlineApprovalResponse::Deserialize(*answer);
    if (!response.IsSuccess)
        throw Exception(QStringLiteral("Error : ") + response.ErrorDescription);
    return TOnlineApproval::FromJson(response.Data.toObject());
}

std::unique_ptr<TOnlineApproval> TOnlineApprovalController::Generate(const TOnlineApproval& AOnlineApproval)
{
    return Send(QStringLiteral("Generate"), AOnlineApproval);
}

std::unique_ptr<TOnlineApproval> TOnlineApprovalController::UpdateLink(const TOnlineApproval& AOnlineApproval)
{
    return Send(QStringLiteral("UpdateLink"), AOnlineApproval);
}

std::optional<TOnlineApprovalList> TOnlineApprovalController::GetAll()
{
    PRestClient client;
    const TRestJson answer = client.GET2JSON(ActionUrl(QStringLiteral("All")), TrustedKeyHeader());
    if (!answer)
        return std::nullopt;
    try {
        const TOnlineApprovalResponse response = TOnlineApprovalResponse::Deserialize(*answer);
        if (!response.IsSuccess || !response.Data.isArray())
            return std::nullopt;
        TOnlineApprovalList list;
        for (const QJsonValue& item : response.Data.toArray()) {
            if (!item.isObject())
                return std::nullopt;
            list.push_back(TOnlineApproval::FromJson(item.toObject()));
        }
        return list;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- TOnlineApproval ------------------------------------------------------------------------------

TOnlineApproval::TOnlineApproval() : FERPFilter(std::make_unique<TErpFilter>())
{
    TBasisClass* session = CurrentBasisClass();
    QString server;
    if (session) {
        COMPANY = session->DataBaseName();
        server = session->ServerName();
        if (session->KovaraPrg() == TKovaraProgram::kpSarnit)
            if (TG_VClass* gv = CurrentGVClass())
                BRANCHCODE = gv->Kovara_Sube();
    }
    FController = std::make_unique<TOnlineApprovalController>(ServerHostPart(server), GetNotificationPort() + 1);
}

TOnlineApproval::~TOnlineApproval() = default;

bool TOnlineApproval::isEnabled()
{
    if (!TOnlineApprovalGlobalSettings::Instance().Acitve)
        return false;
    const TXQuery* prm = GetCachedPrmQuery(TKvxModulPrm::PRM_GENEL, nullptr, false, -1);
    if (!prm || !prm->Found())
        return false;
    const TXField* field = prm->FindField(QStringLiteral("ONLINE_ONAY_SISTEMI"));
    return field && field->AsString() == QLatin1String("E");
}

std::unique_ptr<TOnlineApproval> TOnlineApproval::GenerateLink() { return FController->Generate(*this); }

std::unique_ptr<TOnlineApproval> TOnlineApproval::UpdateLink() { return FController->UpdateLink(*this); }

TJsonValue TOnlineApproval::ToJson() const
{
    TJsonValue o = TJsonValue::Object();
    o.Insert(QStringLiteral("ID"), ID);
    o.Insert(QStringLiteral("COMPANY"), COMPANY);
    o.Insert(QStringLiteral("BRANCHCODE"), BRANCHCODE);
    o.Insert(QStringLiteral("ISLEM_TIPI"), static_cast<std::int32_t>(ISLEM_TIPI));
    o.Insert(QStringLiteral("DURUM"), static_cast<std::int32_t>(DURUM));
    InsertDate(o, QStringLiteral("KAYITTARIHI"), KAYITTARIHI);
    InsertDate(o, QStringLiteral("CEVAPTARIHI"), CEVAPTARIHI);
    o.Insert(QStringLiteral("CEVAP_IP"), CEVAP_IP);
    o.Insert(QStringLiteral("PARENT_ID"), PARENT_ID);
    o.Insert(QStringLiteral("HostUri"), HostUri);
    o.Insert(QStringLiteral("RedLink"), RedLink);
    o.Insert(QStringLiteral("ApproveLink"), ApproveLink);
    o.Insert(QStringLiteral("ERPFilter"), FERPFilter->ToJson());
    o.Insert(QStringLiteral("USERID"), USERID);
    return o;
}

QString TOnlineApproval::Serialize() const { return ToJsonText(ToJson(), TJsonEscaping::On); }

std::unique_ptr<TOnlineApproval> TOnlineApproval::Deserialize(const QString& Json)
{
    return FromJson(ParseJsonObject(Json, QStringLiteral("online approval record")));
}

std::unique_ptr<TOnlineApproval> TOnlineApproval::FromJson(const QJsonObject& o)
{
    auto r = std::make_unique<TOnlineApproval>();
    r->ID = JsonInt(o, "ID");
    r->COMPANY = JsonText(o, "COMPANY");
    r->BRANCHCODE = JsonInt(o, "BRANCHCODE");
    r->ISLEM_TIPI = static_cast<TApprovalType>(JsonInt(o, "ISLEM_TIPI"));
    r->DURUM = static_cast<TApprovalStatus>(JsonInt(o, "DURUM"));
    r->KAYITTARIHI = ApprovalDateOf(o, "KAYITTARIHI");
    r->CEVAPTARIHI = ApprovalDateOf(o, "CEVAPTARIHI");
    r->CEVAP_IP = JsonText(o, "CEVAP_IP");
    r->PARENT_ID = JsonInt(o, "PARENT_ID");
    r->HostUri = JsonText(o, "HostUri");
    r->RedLink = JsonText(o, "RedLink");
    r->ApproveLink = JsonText(o, "ApproveLink");
    r->FERPFilter = TErpFilter::FromJson(o.value(QStringLiteral("ERPFilter")));
    r->USERID = JsonInt(o, "USERID");
    return r;
}

} // namespace kvx
