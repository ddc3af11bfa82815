#include "services/notification.h"

#include "controls/user_engines.h"
#include "core/basis_class.h"
#include "core/ciphers.h"
#include "core/database_dialect.h"
#include "core/exception_engine.h"
#include "core/host_files.h"
#include "core/kovara_warning.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/text_scrambler.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "database/routine_data_access.h"
#include "database/xquery.h"
#include "forms/form_link.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "services/process_wide.h"
#include "services/rest_client.h"
#include "services/scheduler_task.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QThread>

namespace kvx {

Q_LOGGING_CATEGORY(lcNotificationDelivery, "kovara.notification")


namespace {

const QString SessionId = QStringLiteral("Notifications");

QString Table(const char* Name) { return QualifiedTableName(QStringLiteral("KOVARA"), QLatin1String(Name)); }

TProcessWide<TKullanPEngine>& UserEngine()
{
    static TProcessWide<TKullanPEngine> engine;
    return engine;
}

QString DecryptedText(const QString& Text, bool AnsiAsUtf8)
{
    QByteArray plain = DecryptText(Text.toLatin1()).trimmed();
    return AnsiAsUtf8 ? QString::fromUtf8(plain) : QString::fromLatin1(plain);
}

} // namespace

QString FormatArgs(QString Text, const QStringList& Args)
{
    for (const QString& a : Args) {
        const qsizetype at = Text.indexOf(QStringLiteral("%s"));
        if (at < 0)
            break;
        Text.replace(at, 2, a);
    }
    return Text;
}

QString NotificationDateText(TDateTime Value)
{
    // A fixed form: the user's own time separator would make the text
    // unreadable to the service.
    return SchedulerDateText(Value);
}

QString SystemSenderName()
{
    TRegistry reg(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    if (reg.OpenKeyReadOnly(QStringLiteral("Software\\Kovara\\9.0\\Bildirim")) &&
        reg.ValueExists(QStringLiteral("SistemGondericiAdi")))
        return reg.ReadString(QStringLiteral("SistemGondericiAdi"));
    return QStringLiteral("Kovara");
}

// ---- TNotificationRecipient ----------------------------------------------------------------------

TJsonValue TNotificationRecipient::ToJsonValue() const
{
    TJsonValue o = TJsonValue::Object();
    o.Insert("ID", Id).Insert("NOTIFICATIONID", NotificationId).Insert("SSOUSERID", SSOUserId).Insert("BRANCHCODE", BranchCode);
    InsertJsonDateWhenSet(o, "RECIPIENTDATE", RecipientDate);
    InsertJsonDateWhenSet(o, "READDATE", ReadDate);
    return o;
}

QString TNotificationRecipient::Serialize() const { return ToJsonText(ToJsonValue(), TJsonEscaping::On); }

std::unique_ptr<TNotificationRecipient> TNotificationRecipient::Deserialize(const QString& Adata)
{
    return FromJson(ParseJsonObject(Adata, QStringLiteral("notification recipient")));
}

std::unique_ptr<TNotificationRecipient> TNotificationRecipient::FromJson(const QJsonObject& O)
{
    auto r = std::make_unique<TNotificationRecipient>();
    r->Id = JsonInt(O, "ID");
    r->NotificationId = JsonInt(O, "NOTIFICATIONID");
    r->SSOUserId = JsonInt(O, "SSOUSERID");
    r->BranchCode = JsonInt(O, "BRANCHCODE");
    r->RecipientDate = JsonDate(O, "RECIPIENTDATE");
    r->ReadDate = JsonDate(O, "READDATE");
    return r;
}

void TNotificationRecipient::UpdateRecipientDate() { StampNow(QStringLiteral("RECIPIENTDATE")); }

void TNotificationRecipient::UpdateRecipientReadDate() { StampNow(QStringLiteral("READDATE")); }

void TNotificationRecipient::StampNow(const QString& Column) const
{
    if (Id <= 0)
        return;
    const TDatabaseDialect& dialect = DialectOf(RequireSession(QStringLiteral("The notification")).DataBaseType());
    TXQuery q;
    q.SetIPSSessionId(SessionId);
    q.Execute(QStringLiteral("UPDATE ") + Table("TBLRECIPIENTS") + QStringLiteral(" SET ") + Column +
              QStringLiteral("=") + dialect.CurrentDateTimeSQL() + QStringLiteral("\r\nWHERE ID=") +
              SQLQuotedStr(QString::number(Id)));
}

// ---- TNotificationAttachment ---------------------------------------------------------------------

TJsonValue TNotificationAttachment::ToJsonValue() const
{
    TJsonValue o = TJsonValue::Object();
    o.Insert("ID", Id)
        .Insert("NOTIFICATIONID", NotificationId)
        .Insert("Base64Data", Data)
        .Insert("DESCRIPTION", Description)
        .Insert("TYPE", static_cast<int>(AttachmentType))
        .Insert("FILETYPE", AttacmentExtension)
        .Insert("FILENAME", FileName);
    return o;
}

QString TNotificationAttachment::Serialize() const { return ToJsonText(ToJsonValue(), TJsonEscaping::On); }

std::unique_ptr<TNotificationAttachment> TNotificationAttachment::Deserialize(const QString& Adata)
{
    return FromJson(ParseJsonObject(Adata, QStringLiteral("notification attachment")));
}

std::unique_ptr<TNotificationAttachment> TNotificationAttachment::FromJson(const QJsonObject& O)
{
    auto a = std::make_unique<TNotificationAttachment>();
    a->Id = JsonInt(O, "ID");
    a->NotificationId = JsonInt(O, "NOTIFICATIONID");
    a->Data = JsonText(O, "Base64Data");
    a->Description = JsonText(O, "DESCRIPTION");
    const int type = JsonInt(O, "TYPE");
    a->AttachmentType = type >= 0 && type <= 3 ? static_cast<TNotificationAttachmentType>(type)
                                               : TNotificationAttachmentType::HyperLink;
    a->AttacmentExtension = JsonText(O, "FILETYPE");
    a->FileName = JsonText(O, "FILENAME");
    return a;
}

void TNotificationAttachment::InsertFile(const QString& AFileName, TNotificationAttachmentType AnAttachmentType)
{
    try {
        const QFileInfo info(AFileName);
        if (info.size() > NotificationAttachmentLimit)
            throw Exception(FormatArgs(MessageTextOrNumber(6154, kCommonModule), {QStringLiteral("5")}));
        QFile f(AFileName);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("%1 cannot be read: %2").arg(AFileName, f.errorString()));
        Data = QString::fromLatin1(f.readAll().toBase64());
        AttachmentType = AnAttachmentType;
        Description = info.fileName();
        FileName = info.absoluteFilePath();
        AttacmentExtension = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    } catch (const Exception& e) {
        Data.clear();
        if (OnError)
            OnError(this, e.Message());
        throw Exception(e.Message());
    }
}

QString TNotificationAttachment::DecodeToFile() const
{
    QString extension = AttacmentExtension;
    if (!extension.isEmpty() && !extension.startsWith(u'.'))
        extension.prepend(u'.');
    const QString path = GetWorkTempFolder() + NewGuidText() + extension;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Exception(QStringLiteral("%1 cannot be written: %2").arg(path, f.errorString()));
    // A write that falls short (a full disk) leaves a cut file behind: it is
    // removed, and the failure raised instead of the path.
    const QByteArray bytes = QByteArray::fromBase64(Data.toLatin1());
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        const QString reason = f.errorString();
        f.remove();
        throw Exception(QStringLiteral("%1 cannot be written: %2").arg(path, reason));
    }
    return path;
}

void TNotificationAttachment::Execute() const
{
    switch (AttachmentType) {
    case TNotificationAttachmentType::HyperLink:
        ExecuteFile(0, QStringLiteral("OPEN"), Data, 1, QString(), QString());
        break;
    case TNotificationAttachmentType::KovaraLink: {
        QFile f(DecodeToFile());
        if (!f.open(QIODevice::ReadOnly))
            return;
        if (const auto link = TKvxFormLink::Deserilize(QString::fromUtf8(f.readAll())))
            link->LinkExecute();
        break;
    }
    case TNotificationAttachmentType::Binaryfile:
        ExecuteFile(0, QString(), DecodeToFile(), 1, QString(), QString());
        break;
    case TNotificationAttachmentType::ClibBoardData:
        break;
    }
}

// ---- TNotificationMessage --------------------------------------------------------------------------

TNotificationMessage::TNotificationMessage() : RealeseDate(TDateTime::Now()), MsgGuid(NewGuidText()) {}

TNotificationMessage::~TNotificationMessage() = default;

QString TNotificationMessage::NotifyTypeStr(int Type)
{
    int number = 0;
    if (Type >= 100 && Type <= 103)
        number = 6171;
    else if (Type == 104)
        number = 6173;
    else if (Type == 200)
        number = 6147;
    else if (Type == 201)
        number = 6145;
    else if (Type == 202)
        number = 6159;
    else if (Type == 203)
        number = 6299;
    else if (Type == 204)
        number = 6350;
    else if (Type == 205)
        number = 6785;
    return number ? GetMessageText(number, kCommonModule) : QString();
}

QString TNotificationMessage::UserName() const
{
    if (PelkNotifyID > 0)
        return SystemSenderName();
    try {
        TKullanPEngine& engine =
            UserEngine().Get([] { return std::make_unique<TKullanPEngine>(true, true, true, false); });
        if (const TKullanP* user = engine.FindUserBySSOUserId(SsoUserID))
            return user->ISIM_SOYAD.isEmpty() ? user->KULLANICI_ISIM : user->ISIM_SOYAD;
    } catch (const std::exception&) {
        // A sender that cannot be looked up is shown without a name.
    }
    return QString();
}

TNotificationRecipient* TNotificationMessage::AddNewRecipient() { return InsertRecipent(TNotificationRecipient::NewRecipient()); }

TNotificationRecipient* TNotificationMessage::InsertRecipent(std::unique_ptr<TNotificationRecipient> Recipient)
{
    Recipient->NotificationId = Id;
    FRecipentList.push_back(std::move(Recipient));
    return FRecipentList.back().get();
}

TNotificationAttachment* TNotificationMessage::AddNewAttacment()
{
    auto a = TNotificationAttachment::NewAttachment();
    a->NotificationId = Id;
    a->OnError = [this](void*, const QString& Text) { HandleAttachmentError(Text); };
    FAttachmentList.push_back(std::move(a));
    return FAttachmentList.back().get();
}

void TNotificationMessage::HandleAttachmentError(const QString& Text)
{
    ErrorMessage = Text;
    ShowMesaj(Text, 32);
    throw EAbort();
}

TJsonValue TNotificationMessage::ToJsonValue()
{
    if (Title.isEmpty())
        Title = GetMessageText(6119, kCommonModule);
    TJsonValue recipients = TJsonValue::Array();
    for (const auto& r : FRecipentList)
        recipients.Append(r->ToJsonValue());
    TJsonValue attachments = TJsonValue::Array();
    for (const auto& a : FAttachmentList)
        attachments.Append(a->ToJsonValue());
    TJsonValue o = TJsonValue::Object();
    o.Insert("ID", Id)
        .Insert("TITLE", Title)
        .Insert("MESSAGE", Msg)
        .Insert("TYPE", static_cast<int>(NotifyType))
        .Insert("RELEASEDATE", NotificationDateText(RealeseDate))
        .Insert("SSOUSERID", SsoUserID)
        .Insert("COMPANY", Company)
        .Insert("PELKNOTIFICATIONID", PelkNotifyID)
        .Insert("MESSAGEGUID", MsgGuid)
        .Insert("EXTERNALID", ExternalId)
        .Insert("SILENT", SILENT)
        .Insert("RECIPENTS", std::move(recipients))
        .Insert("ATTACMENTS", std::move(attachments))
        .Insert("EXTERNALOBJECT", ExternalObject ? FromQJsonValue(QJsonValue(*ExternalObject)) : TJsonValue());
    return o;
}

QString TNotificationMessage::Serialize() { return ToJsonText(ToJsonValue(), TJsonEscaping::On); }

std::unique_ptr<TNotificationMessage> TNotificationMessage::Deserialize(const QString& Adata)
{
    const QJsonObject o = ParseJsonObject(Adata, QStringLiteral("notification message"));
    auto m = std::make_unique<TNotificationMessage>();
    m->Id = JsonInt(o, "ID");
    m->Title = JsonText(o, "TITLE");
    m->Msg = JsonText(o, "MESSAGE");
    m->NotifyType = static_cast<std::uint8_t>(JsonInt(o, "TYPE"));
    m->RealeseDate = JsonDate(o, "RELEASEDATE");
    m->SsoUserID = JsonInt(o, "SSOUSERID");
    m->Company = JsonText(o, "COMPANY");
    m->PelkNotifyID = JsonInt(o, "PELKNOTIFICATIONID");
    m->MsgGuid = JsonText(o, "MESSAGEGUID");
    m->ExternalId = JsonInt(o, "EXTERNALID");
    m->SILENT = o.value(QStringLiteral("SILENT")).toBool();
    if (o.value(QStringLiteral("EXTERNALOBJECT")).isObject())
        m->ExternalObject = o.value(QStringLiteral("EXTERNALOBJECT")).toObject();
    for (const QJsonValue& v : o.value(QStringLiteral("RECIPENTS")).toArray())
        m->FRecipentList.push_back(TNotificationRecipient::FromJson(v.toObject()));
    for (const QJsonValue& v : o.value(QStringLiteral("ATTACMENTS")).toArray())
        m->FAttachmentList.push_back(TNotificationAttachment::FromJson(v.toObject()));
    return m;
}

QString TNotificationMessage::WebApiUrl()
{
    return QStringLiteral("http://") + GetNotificationHost() + QStringLiteral(":") +
           QString::number(GetNotificationPort() + 1) + QStringLiteral("/api/Notification/Post");
}

void TNotificationMessage::DoSend()
{
    if (MsgGuid.isEmpty())
        MsgGuid = NewGuidText();
    if (Protocol == TNotificationMsgSendProtocol::useWebSocket) {
        const TBasisClass& s = RequireSession(QStringLiteral("The notification"));
        const auto launcher = static_cast<HWND>(s.MainFormHandle());
        // Only the launcher hands a notification on; without it the message
        // would be lost while the caller took it as sent.
        if (!IsWindow(launcher))
            throw ENotificationDelivery(QStringLiteral("Bildirim iletilemedi: bildirimleri dağıtan Kovara masaüstü "
                                                       "(başlatıcı) açık değil."));
        SendMessage(launcher, NotificationMessageNumber, 1, static_cast<LPARAM>(reinterpret_cast<std::intptr_t>(this)));
    } else {
        const QString url = WebApiUrl();
        try {
            PRestClient client;
            client.ClearCustomHeaders();
            client.AddCustomHeader(QStringLiteral("Trustedkey:") + BuildTrustedKey(QStringLiteral("Kovara")));
            client.POST2JSON(url, Serialize(), QString());
        } catch (const std::exception& e) {
            throw ENotificationDelivery(QStringLiteral("The notification could not be delivered to %1: %2")
                                            .arg(url, ExceptionMessage(e)));
        }
    }
    QThread::msleep(200);
}

void TNotificationMessage::Delete()
{
    TXQuery q;
    q.SetIPSSessionId(SessionId);
    if (q.RecSQL(QStringLiteral("SELECT * FROM ") + Table("TBLRECIPIENTS") +
                 QStringLiteral("\r\nWHERE  RECIPIENTDATE IS NOT NULL\r\nAND NOTIFICATIONID=") +
                 SQLQuotedStr(QString::number(Id))))
        throw Exception(MessageTextOrNumber(6132, kCommonModule));
    q.Execute(QStringLiteral("DELETE FROM ") + Table("TBLNOTIFICATIONS") + QStringLiteral("\r\nWHERE ID=") +
              SQLQuotedStr(QString::number(Id)));
}

void TNotificationMessage::GetAttacments()
{
    TXQuery q;
    q.SetIPSSessionId(SessionId);
    const QString table = Table("TBLNOTIFYATTACHMENT");
    if (!q.RecSQL(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" N\r\nWHERE NOTIFICATIONID =") +
                  SQLQuotedStr(QString::number(Id))))
        return;
    for (; !q.Eof(); q.Next()) {
        TNotificationAttachment* a = AddNewAttacment();
        a->Description = q.FieldByName(QStringLiteral("DESCRIPTION"))->AsString();
        const int type = q.FieldByName(QStringLiteral("TYPE"))->AsInteger();
        a->AttachmentType = type >= 0 && type <= 3 ? static_cast<TNotificationAttachmentType>(type)
                                                   : TNotificationAttachmentType::HyperLink;
        a->AttacmentExtension = q.FieldByName(QStringLiteral("FILETYPE"))->AsString();
        a->Id = q.FieldByName(QStringLiteral("ID"))->AsInteger();
        QBuffer blob;
        blob.open(QIODevice::ReadWrite);
        ReadWriteBlobField(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ID =") + QString::number(a->Id),
                           QStringLiteral("DATA"), &blob, 0);
        a->Data = QString::fromLatin1(blob.data());
        a->FileName = a->DecodeToFile();
    }
}

std::unique_ptr<TNotificationMessage> TNotificationMessage::GetNotificationMessageById(std::int32_t AnId,
                                                                                       TNotificationFlags ANotificationFlags)
{
    const TNotificationFlags flags = ANotificationFlags == 0 ? (fgheader | fgrecipients | fgAttachments) : ANotificationFlags;
    auto m = std::make_unique<TNotificationMessage>();
    TXQuery q;
    q.SetIPSSessionId(SessionId);
    const QString sql =
        QStringLiteral("SELECT N.ID NID,N.SSOUSERID NSSOUSERID ,TITLE,MESSAGE,TYPE,RELEASEDATE,PELKNOTIFICATIONID,N.COMPANY,"
                       "R.ID RID,BRANCHCODE,R.SSOUSERID RSSOUSERID,N.MESSAGEGUID ,R.RECIPIENTDATE FROM ") +
        Table("TBLNOTIFICATIONS") + QStringLiteral(" N\r\nLEFT OUTER JOIN ") + Table("TBLRECIPIENTS") +
        QStringLiteral(" R ON R.NOTIFICATIONID=N.ID\r\nWHERE N.ID =") + SQLQuotedStr(QString::number(AnId));
    if (!q.RecSQL(sql))
        return m;
    auto text = [&q](const char* n) { return q.FieldByName(QLatin1String(n))->AsString(); };
    auto num = [&q](const char* n) { return q.FieldByName(QLatin1String(n))->AsInteger(); };
    m->Id = num("NID");
    m->Msg = text("MESSAGE");
    m->Title = text("TITLE");
    m->Company = text("COMPANY");
    m->RealeseDate = q.FieldByName(QStringLiteral("RELEASEDATE"))->AsDateTime();
    m->NotifyType = static_cast<std::uint8_t>(num("TYPE"));
    m->PelkNotifyID = num("PELKNOTIFICATIONID");
    m->SsoUserID = num("NSSOUSERID");
    m->MsgGuid = text("MESSAGEGUID");
    if (flags & fgAttachments)
        m->GetAttacments();
    if (flags & fgrecipients) {
        for (; !q.Eof(); q.Next()) {
            if (q.FieldByName(QStringLiteral("RID"))->IsNull())
                continue;
            TNotificationRecipient* r = m->AddNewRecipient();
            r->Id = num("RID");
            r->BranchCode = num("BRANCHCODE");
            r->SSOUserId = num("RSSOUSERID");
            r->RecipientDate = q.FieldByName(QStringLiteral("RECIPIENTDATE"))->IsNull()
                                   ? TDateTime(TDateTime::EmptyDate)
                                   : q.FieldByName(QStringLiteral("RECIPIENTDATE"))->AsDateTime();
        }
    }
    if (m->NotifyType == 201 || m->PelkNotifyID > 0) {
        m->Title = DecryptedText(m->Title, m->NotifyType == 201);
        m->Msg = DecryptedText(m->Msg, m->NotifyType == 201);
    }
    return m;
}

std::vector<std::unique_ptr<TNotificationMessage>> TNotificationMessage::GetNotificationList(const QString& SQL,
                                                                                            TNotificationFlags ANotificationFlags)
{
    std::vector<std::int32_t> ids;
    {
        TXQuery q;
        q.SetIPSSessionId(SessionId);
        if (q.RecSQL(SQL))
            for (; !q.Eof(); q.Next())
                ids.push_back(q.FieldByName(QStringLiteral("ID"))->AsInteger());
    }
    std::vector<std::unique_ptr<TNotificationMessage>> out;
    for (std::int32_t id : ids)
        out.push_back(GetNotificationMessageById(id, ANotificationFlags));
    return out;
}

bool SendNotificationToUser(const QString& Title, const QString& Message, const QString& SSOUserId,
                            std::int32_t NotifyType, const TKvxFormLink* Link)
{
    if (SSOUserId.isEmpty())
        return false;
    TNotificationMessage m;
    m.SsoUserID = GetSSOUserId();
    m.AddNewRecipient()->SSOUserId = SSOUserId.trimmed().toInt();
    m.NotifyType = static_cast<std::uint8_t>(NotifyType);
    m.Title = Title;
    m.Msg = Message;
    if (Link && Link->isValid()) {
        const QString file = Link->Savetofile();
        if (!file.isEmpty())
            m.AddNewAttacment()->InsertFile(file, TNotificationAttachmentType::KovaraLink);
    }
    // The launcher reads the message during the call and keeps no pointer to
    // it, so it is freed here.
    try {
        m.DoSend();
    } catch (const ENotificationDelivery& e) {
        qCWarning(lcNotificationDelivery).noquote() << e.Message();
        return false;
    }
    return true;
}

} // namespace kvx
