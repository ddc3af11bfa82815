#pragma once
// The client side of the family's online approval service: a work item that
// needs approval is registered with the service, which hands out approve and
// reject links an approver can open from an e-mail.
//
//   TOnlineApproval                 one approval record and its JSON form
//   TErpFilter                      table, column and row of the company
//                                   database the approval belongs to
//   TOnlineApprovalController       the REST calls ("All", "Generate", "UpdateLink")
//   TOnlineApprovalGlobalSettings   the service switch and public address of
//                                   TBLONLINEONAYSETTING, read once per process
//   TOnlineApprovalResponse         the service's answer envelope
//
// Every call carries the header "Trustedkey" with a trusted key built anew
// for that call; the key never reaches a log or a message. HTTP failures reach
// the caller as the REST client raises them (services/rest_client.h).
//
// JSON: keys as the service names them; dates "YYYY-MM-DD HH:MM:SS", written
// only when later than the empty date; a missing key reads as 0, empty text or
// the empty date.
#include "platform/json.h"
#include "platform/tdatetime.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kvx {

enum class TApprovalType : std::int32_t { KVKK_approval = 0, Commincation_Approval = 1, WorkFlow_Approval = 2 };
enum class TApprovalStatus : std::int32_t { Waiting = 0, Red = 1, Approve = 2 };

class TOnlineApproval;
using TOnlineApprovalList = std::vector<std::unique_ptr<TOnlineApproval>>;

class TErpFilter {
public:
    QString TableName;
    QString ColumnName;
    QString WhereStr;

    TJsonValue ToJson() const;
    QString Serialize() const;
    // Anything but an object reads as an empty filter.
    static std::unique_ptr<TErpFilter> Deserialize(const QString& Json);
    static std::unique_ptr<TErpFilter> FromJson(const QJsonValue& Value);
};

class TOnlineApprovalController {
public:
    TOnlineApprovalController(const QString& Ahost, std::int32_t Aport);

    const QString& ControllerName() const { return FControllerName; }
    const QString& Host() const { return FHost; }
    std::int32_t Port() const { return FPort; }

    // The address of an action: the public address of the settings when there
    // is one, else http://host:port, then "/api/Approval/" and "/" + Action.
    QString ActionUrl(const QString& Action) const;

    // Registers the record; the record the service sends back (new, the
    // caller's), or nothing when the service sent no JSON. An unsuccessful
    // answer raises "Error : " + its error description.
    std::unique_ptr<TOnlineApproval> Generate(const TOnlineApproval& AOnlineApproval);
    // Renews the record's links; as Generate.
    std::unique_ptr<TOnlineApproval> UpdateLink(const TOnlineApproval& AOnlineApproval);
    // Every record of the service, in its order; nothing when the answer is
    // missing, unsuccessful or cannot be read.
    std::optional<TOnlineApprovalList> GetAll();

private:
    std::unique_ptr<TOnlineApproval> Send(const QString& Action, const TOnlineApproval& AOnlineApproval);

    QString FControllerName = QStringLiteral("Approval");
    QString FHost;
    std::int32_t FPort;
};

class TOnlineApproval {
public:
    // Defaults from the calling thread's session: the company's database, its
    // branch (main product line only), the database server's host and the
    // notification port + 1 for the controller.
    TOnlineApproval();
    ~TOnlineApproval();
    TOnlineApproval(const TOnlineApproval&) = delete;
    TOnlineApproval& operator=(const TOnlineApproval&) = delete;

    std::int32_t ID = -1;
    QString COMPANY;
    std::int32_t BRANCHCODE = 0;
    TApprovalType ISLEM_TIPI = TApprovalType::WorkFlow_Approval;
    TApprovalStatus DURUM = TApprovalStatus::Waiting;
    TDateTime KAYITTARIHI{TDateTime::EmptyDate};
    TDateTime CEVAPTARIHI{TDateTime::EmptyDate};
    QString CEVAP_IP;
    std::int32_t PARENT_ID = 0;
    QString HostUri;
    QString RedLink;
    QString ApproveLink;
    std::int32_t USERID = -1;

    TErpFilter& ERPFilter() { return *FERPFilter; }
    const TErpFilter& ERPFilter() const { return *FERPFilter; }
    TOnlineApprovalController& OnlineApprovalController() { return *FController; }

    // The online approval system is switched on: the settings' switch and the
    // general parameter ONLINE_ONAY_SISTEMI = "E".
    static bool isEnabled();

    std::unique_ptr<TOnlineApproval> GenerateLink();
    std::unique_ptr<TOnlineApproval> UpdateLink();

    TJsonValue ToJson() const;
    QString Serialize() const;
    static std::unique_ptr<TOnlineApproval> Deserialize(const QString& Json);
    static std::unique_ptr<TOnlineApproval> FromJson(const QJsonObject& Object);

private:
    std::unique_ptr<TErpFilter> FERPFilter;
    std::unique_ptr<TOnlineApprovalController> FController;
};

class TOnlineApprovalGlobalSettings {
public:
    bool Acitve = false;
    QString PublicUrl;

    // The process's settings, read from TBLONLINEONAYSETTING on first use
    // (database errors pass on, and the next call tries again).
    static TOnlineApprovalGlobalSettings& Instance();
    // Frees the process's settings; the next Instance reads them again.
    static void Finalize();
};

class TOnlineApprovalResponse {
public:
    bool IsSuccess = false;
    QString ErrorDescription;
    QString ErrorCode;
    QJsonValue Data;

    static TOnlineApprovalResponse Deserialize(const QJsonObject& Object);
};

// The database server's host without an instance name or port
// ("HOST\INSTANCE" and "HOST,1433" both give "HOST").
QString ServerHostPart(const QString& ServerName);

} // namespace kvx
