#include "services/scheduler_task.h"

#include "core/ciphers.h"
#include "core/message_texts.h"
#include "platform/codepage_1254.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace kvx {

namespace {


// ---- Reading ------------------------------------------------------------------------------

QJsonObject ParseObject(const QString& Text, const char* What)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(Text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw Exception(QStringLiteral("The %1 is not valid JSON: %2 at offset %3")
                            .arg(QLatin1StringView(What), error.errorString())
                            .arg(error.offset));
    if (!doc.isObject())
        throw Exception(QStringLiteral("The %1 must be a JSON object").arg(QLatin1StringView(What)));
    return doc.object();
}

// A number read where a whole number is expected; a number written as text is
// taken too. Anything else reads as 0.
std::int64_t ReadWhole(const QJsonObject& O, const char* Key)
{
    const QJsonValue v = O.value(QLatin1StringView(Key));
    if (v.isDouble()) {
        const double d = v.toDouble();
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
    }
    if (v.isString())
        return v.toString().trimmed().toLongLong();
    return 0;
}

std::int32_t ReadInt(const QJsonObject& O, const char* Key) { return static_cast<std::int32_t>(ReadWhole(O, Key)); }

QString ReadText(const QJsonObject& O, const char* Key)
{
    const QJsonValue v = O.value(QLatin1StringView(Key));
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double:
    case QJsonValue::Bool: return ToJsonText(FromQJsonValue(v), TJsonEscaping::Off);
    default: return QString();
    }
}

bool ReadBool(const QJsonObject& O, const char* Key)
{
    const QJsonValue v = O.value(QLatin1StringView(Key));
    if (v.isString())
        return v.toString().compare(u"true", Qt::CaseInsensitive) == 0;
    return v.toBool(false);
}

TDateTime ReadDate(const QJsonObject& O, const char* Key) { return SchedulerDateFromText(ReadText(O, Key)); }

const TFormatSettings& JsonDateSettings()
{
    static const TFormatSettings settings = [] {
        TFormatSettings s;
        s.DateSeparator = u'-';
        s.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        s.TimeSeparator = u':';
        s.LongTimeFormat = QStringLiteral("hh:nn:ss");
        s.ShortTimeFormat = QStringLiteral("hh:nn");
        return s;
    }();
    return settings;
}

bool LaterThanEmpty(TDateTime D) { return D.Value() > TDateTime::EmptyDate; }

void InsertDateIfSet(TJsonValue& O, const char* Key, TDateTime D)
{
    if (LaterThanEmpty(D))
        O.Insert(QLatin1StringView(Key), SchedulerDateText(D));
}

// ---- Notification set ---------------------------------------------------------------------

int NotificationNumber(const TScheduleTaskNotificationTypes& Set)
{
    int sum = 0;
    for (int i = 1; i <= 7; ++i)
        if (Set.count(i))
            sum += i;
    return sum;
}

TScheduleTaskNotificationTypes NotificationSet(std::int64_t Number)
{
    if (Number < 2 || Number > 7)
        return {1};
    TScheduleTaskNotificationTypes set;
    for (int bit : {1, 2, 4})
        if (Number & bit)
            set.insert(bit);
    return set;
}

// ---- Parameter values ---------------------------------------------------------------------

bool IsDateValueType(TScheduleTaskParamValueType T)
{
    return T == TScheduleTaskParamValueType::valdatetime || T == TScheduleTaskParamValueType::valDate;
}

// A parameter's VALUE as the JSON carries it; no value for a date that is not
// later than the empty date (an unreadable display text counts as empty).
std::optional<QString> JsonParamValue(const TScheduleTaskParam& P)
{
    if (!IsDateValueType(P.ValueType))
        return P.VALUE;
    TDateTime d;
    if (!TryStrToDateTime(P.VALUE, d) || !LaterThanEmpty(d))
        return std::nullopt;
    return SchedulerDateText(d);
}

// Back to the display form. A text that does not convert raises EConvertError
// naming it. An empty text is no date at all, as on writing.
QString ParamValueFromJson(TScheduleTaskParamValueType T, const QString& Text)
{
    if (!IsDateValueType(T) || Text.isEmpty())
        return Text;
    return DateTimeToStr(StrToDateTime(Text, JsonDateSettings()));
}

// ---- Objects from JSON ------------------------------------------------------------------------

std::shared_ptr<TSchedulerTaskHistory> HistoryFrom(const QJsonObject& O)
{
    auto h = std::make_shared<TSchedulerTaskHistory>();
    h->ID = ReadInt(O, "ID");
    h->TASKID = ReadInt(O, "KVXSCHEDULERTASK_ID");
    h->DESCRIPTION = ReadText(O, "DESCRIPTION");
    h->ActionType = static_cast<std::int8_t>(ReadWhole(O, "ACTIONTYPE"));
    h->ISSUCCESS = ReadBool(O, "SUCCESS");
    h->EXECUTIONTIME = ReadInt(O, "EXECUTIONTIME");
    h->ACTIONDATE = ReadDate(O, "ACTIONDATE");
    return h;
}

std::unique_ptr<TKvxSessionInfo> SessionFrom(const QJsonObject& O)
{
    auto s = std::make_unique<TKvxSessionInfo>();
    s->BRANCHCODE = ReadInt(O, "BRANCHCODE");
    s->COMPANYNAME = ReadText(O, "COMPANYNAME");
    s->DBTYPE = ReadInt(O, "DBTYPE");
    s->DBUSERNAME = ReadText(O, "DBUSERNAME");
    s->DBUSERPASSWORD = ReadText(O, "DBUSERPASSWORD");
    s->USERNAME = ReadText(O, "USERNAME");
    s->USERPASSWORD = ReadText(O, "USERPASSWORD");
    s->SSOUSERID = ReadInt(O, "SSOUSERID");
    return s;
}

std::shared_ptr<TScheduleTaskParam> ParamFrom(const QJsonObject& O)
{
    if (ReadBool(O, "IsDefaultParam"))
        return nullptr;
    auto p = std::make_shared<TScheduleTaskParam>();
    p->KEY = ReadText(O, "KEY");
    p->VCLControlName = ReadText(O, "VCLCONTROLNAME");
    p->ValueType = static_cast<TScheduleTaskParamValueType>(ReadWhole(O, "VALUETYPE"));
    p->Description = ReadText(O, "DESCRIPTION");
    p->VCLControlPropName = ReadText(O, "VCLCONTROLPROPNAME");
    p->ENABLED = ReadBool(O, "ENABLED");
    p->VALUE = ParamValueFromJson(p->ValueType, ReadText(O, "VALUE"));
    const QJsonValue list = O.value(u"DEFFAULTVALUELIST");
    if (list.isArray()) {
        auto values = std::make_shared<TParamDefaultValues>();
        for (const QJsonValue& item : list.toArray()) {
            const QJsonObject entry = item.toObject();
            values->push_back({ReadText(entry, "VALUE"), ReadText(entry, "DESCRIPTION")});
        }
        p->DefaultValues = std::move(values);
    }
    return p;
}

std::unique_ptr<TScheduleTaskSettings> SettingsFrom(const QJsonObject& O)
{
    auto s = std::make_unique<TScheduleTaskSettings>();
    const QString code = ReadText(O, "CODE");
    if (!code.isEmpty())
        s->CODE = FromCp1254(DecodeBase64(code.toLatin1()));
    s->LANGUAGE = static_cast<TCodeLanguage>(ReadWhole(O, "LANGUAGE"));
    s->ASSEMBLYNAME = ReadText(O, "ASSEMBLYNAME");
    s->FILENAME = ReadText(O, "FILENAME");
    s->ARGUMENT = ReadText(O, "ARGUMENT");
    s->DYNAMICDATE = ReadInt(O, "DYNAMICDATE");
    s->TIMEOUT = ReadInt(O, "TIMEOUT");
    s->SYSTEMTASK = ReadBool(O, "SYSTEMTASK");
    s->SQLRECCOUNT = ReadInt(O, "SQLRECCOUNT");
    s->DAYS = ReadText(O, "DAYS");
    s->PredefinedTaskType = static_cast<std::uint8_t>(ReadWhole(O, "PREDEFINEDTASKTYPE"));
    const QJsonValue session = O.value(u"KOVARASESSION");
    if (session.isObject())
        s->KOVARASESSION = SessionFrom(session.toObject());
    const QJsonValue params = O.value(u"PARAMS");
    if (params.isArray()) {
        for (const QJsonValue& item : params.toArray()) {
            if (auto p = ParamFrom(item.toObject()))
                s->PARAMS.push_back(std::move(p));
        }
    }
    return s;
}

} // namespace

// ---- Dates ----------------------------------------------------------------------------------

QString SchedulerDateText(TDateTime Value)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Value, JsonDateSettings());
}

TDateTime SchedulerDateFromText(const QString& Text)
{
    TDateTime value;
    if (!TryStrToDateTime(Text, value, JsonDateSettings()) || value.ToDate().year() <= 2001)
        return TDateTime(TDateTime::EmptyDate);
    return value;
}

// ---- History --------------------------------------------------------------------------------

TJsonValue TSchedulerTaskHistory::ToJson() const
{
    TJsonValue o = TJsonValue::Object();
    o.Insert("ID", ID)
        .Insert("KVXSCHEDULERTASK_ID", TASKID)
        .Insert("DESCRIPTION", DESCRIPTION)
        .Insert("ACTIONTYPE", ActionType)
        .Insert("SUCCESS", ISSUCCESS)
        .Insert("EXECUTIONTIME", EXECUTIONTIME);
    InsertDateIfSet(o, "ACTIONDATE", ACTIONDATE);
    return o;
}

QString TSchedulerTaskHistory::Serialize() const { return ToJsonText(ToJson(), TJsonEscaping::On); }

std::shared_ptr<TSchedulerTaskHistory> TSchedulerTaskHistory::Deserialize(const QString& AJsonString)
{
    return HistoryFrom(ParseObject(AJsonString, "scheduled task history entry"));
}

// ---- Session ----------------------------------------------------------------------------------

TJsonValue TKvxSessionInfo::ToJson() const
{
    TJsonValue o = TJsonValue::Object();
    o.Insert("BRANCHCODE", BRANCHCODE)
        .Insert("COMPANYNAME", COMPANYNAME)
        .Insert("DBTYPE", DBTYPE)
        .Insert("DBUSERNAME", DBUSERNAME)
        .Insert("DBUSERPASSWORD", QString())
        .Insert("USERNAME", USERNAME)
        .Insert("USERPASSWORD", QString())
        .Insert("SSOUSERID", SSOUSERID);
    return o;
}

QString TKvxSessionInfo::Serialize() const { return ToJsonText(ToJson(), TJsonEscaping::On); }

std::unique_ptr<TKvxSessionInfo> TKvxSessionInfo::Deserialize(const QString& AJsonString)
{
    return SessionFrom(ParseObject(AJsonString, "scheduled task session"));
}

// ---- Parameter --------------------------------------------------------------------------------

TJsonValue TScheduleTaskParam::ToJson() const
{
    TJsonValue o = TJsonValue::Object();
    o.Insert("KEY", KEY)
        .Insert("VCLCONTROLNAME", VCLControlName)
        .Insert("VALUETYPE", static_cast<int>(ValueType))
        .Insert("DESCRIPTION", Description)
        .Insert("VCLCONTROLPROPNAME", VCLControlPropName)
        .Insert("ENABLED", ENABLED);
    if (const std::optional<QString> value = JsonParamValue(*this))
        o.Insert("VALUE", *value);
    if (DefaultValues) {
        TJsonValue list = TJsonValue::Array();
        for (const TParamDefaultValue& v : *DefaultValues)
            list.Append(TJsonValue::Object().Insert("VALUE", v.Value).Insert("DESCRIPTION", v.Caption));
        o.Insert("DEFFAULTVALUELIST", std::move(list));
    }
    return o;
}

QString TScheduleTaskParam::Serialize() const { return ToJsonText(ToJson(), TJsonEscaping::On); }

std::shared_ptr<TScheduleTaskParam> TScheduleTaskParam::Deserialize(const QString& AJsonString)
{
    return ParamFrom(ParseObject(AJsonString, "scheduled task parameter"));
}

// ---- Settings ---------------------------------------------------------------------------------

TScheduleTaskSettings::TScheduleTaskSettings() : KOVARASESSION(std::make_unique<TKvxSessionInfo>()) {}
TScheduleTaskSettings::~TScheduleTaskSettings() = default;

TJsonValue TScheduleTaskSettings::ToJson() const { return ToJsonWithCode(CODE); }

TJsonValue TScheduleTaskSettings::ToJsonWithCode(const QString& Code) const
{
    TJsonValue params = TJsonValue::Array();
    for (const auto& p : PARAMS)
        params.Append(p->ToJson());
    TJsonValue o = TJsonValue::Object();
    o.Insert("CODE", Code)
        .Insert("LANGUAGE", static_cast<int>(LANGUAGE))
        .Insert("ASSEMBLYNAME", ASSEMBLYNAME)
        .Insert("FILENAME", FILENAME)
        .Insert("ARGUMENT", ARGUMENT)
        .Insert("DYNAMICDATE", DYNAMICDATE)
        .Insert("PREDEFINEDTASKTYPE", PredefinedTaskType)
        .Insert("TIMEOUT", TIMEOUT)
        .Insert("SQLRECCOUNT", SQLRECCOUNT)
        .Insert("KOVARASESSION", KOVARASESSION->ToJson())
        .Insert("SYSTEMTASK", SYSTEMTASK)
        .Insert("DAYS", DAYS)
        .Insert("PARAMS", std::move(params));
    return o;
}

QString TScheduleTaskSettings::Serialize() const { return ToJsonText(ToJson(), TJsonEscaping::On); }

std::unique_ptr<TScheduleTaskSettings> TScheduleTaskSettings::Deserialize(const QString& AJsonString)
{
    return SettingsFrom(ParseObject(AJsonString, "scheduled task settings"));
}

// ---- Task -------------------------------------------------------------------------------------

TSchedulerTask::TSchedulerTask()
    : FSETTINGS(std::make_unique<TScheduleTaskSettings>()), FRECORDDATE(TDateTime::Now())
{
}

TSchedulerTask::~TSchedulerTask() = default;

void TSchedulerTask::SetSETTINGS(std::unique_ptr<TScheduleTaskSettings> v)
{
    if (!v)
        throw Exception(QStringLiteral("A scheduled task cannot be left without settings"));
    FSETTINGS = std::move(v);
}

QString TSchedulerTask::GetRECURRENCETYPEDESC() const
{
    int number = 0;
    switch (FRECURRENCETYPE) {
    case TNotificationRecurrenceType::rtnone: number = 2084; break;
    case TNotificationRecurrenceType::rtHour: number = 6176; break;
    case TNotificationRecurrenceType::rtDay: number = 6177; break;
    case TNotificationRecurrenceType::rtWeek: number = 6178; break;
    case TNotificationRecurrenceType::rtMonth: number = 6179; break;
    case TNotificationRecurrenceType::rtOnLogOn: number = 6291; break;
    case TNotificationRecurrenceType::rtOnLogOff: number = 6292; break;
    case TNotificationRecurrenceType::rtDaysOfTheWeek: number = 4369; break;
    case TNotificationRecurrenceType::rtDaysOfTheMonth: number = 4376; break;
    default: return QString();   // seconds, minutes, years and unknown numbers
    }
    return GetMessageText(number, kCommonModule);
}

QString TSchedulerTask::GetSTATUSDESC() const
{
    static constexpr int kTexts[] = {4275, 1261, 5289, 4616, 6160};   // status 0 .. 4
    if (FStatus < 0 || FStatus > 4)
        return QString();
    return GetMessageText(kTexts[FStatus], kCommonModule);
}

void TSchedulerTask::AddRecipient(std::int32_t ASsoUserId, const QString& aEmailAdd)
{
    if (!aEmailAdd.isEmpty())
        FOUTERRECIPIENTS.append(aEmailAdd);
    else
        FRECIPENTS.push_back(ASsoUserId);
}

void TSchedulerTask::AddHistory(std::shared_ptr<TSchedulerTaskHistory> Entry)
{
    if (!Entry)
        throw Exception(QStringLiteral("A scheduled task's history cannot take an empty entry"));
    Entry->TASKID = FID;
    FHISTORY.push_back(std::move(Entry));
}

TJsonValue TSchedulerTask::ToJson() const { return JsonWithCode(FSETTINGS->CODE); }

TJsonValue TSchedulerTask::JsonWithCode(const QString& Code) const
{
    TJsonValue o = TJsonValue::Object();
    o.Insert("ID", FID).Insert("TITLE", FTITLE).Insert("MESSAGE", FMESSAGE).Insert("SSOUSERID", FSSOUSERID);
    InsertDateIfSet(o, "STARTTIME", FSTARTTIME);
    InsertDateIfSet(o, "ENDTIME", FENDTIME);
    InsertDateIfSet(o, "RECORDDATE", FRECORDDATE);
    o.Insert("RECURRENCE", FRECURRENCE)
        .Insert("RECURRENCETYPE", static_cast<int>(FRECURRENCETYPE))
        .Insert("COMPLETED", FCOMPLETED)
        .Insert("ACTIVE", FACTIVE)
        .Insert("COMPANYNAME", FCOMPANYNAME)
        .Insert("BRANCHCODE", FBRANCHCODE)
        .Insert("BEFORETASKID", FBEFORETASKID)
        .Insert("AFTERTASKID", FAFTERTASKID)
        .Insert("DESCRIPTION", FDESCRIPTION)
        .Insert("TASKTYPE", static_cast<int>(FTASKTYPE))
        .Insert("NOTIFICATIONTYPE", NotificationNumber(FNOTIFICATIONTYPE));
    if (!FHISTORY.empty()) {
        TJsonValue history = TJsonValue::Array();
        for (const auto& h : FHISTORY)
            history.Append(h->ToJson());
        o.Insert("SCHEDULERTASKTRAS", std::move(history));
    }
    TJsonValue recipients = TJsonValue::Array();
    for (std::int32_t id : FRECIPENTS)
        recipients.Append(TJsonValue::Object().Insert("SCHEDULETASKID", FID).Insert("SSOUSERID", id).Insert("EMAILADD", ""));
    for (const QString& address : FOUTERRECIPIENTS)
        recipients.Append(
            TJsonValue::Object().Insert("SCHEDULETASKID", FID).Insert("SSOUSERID", -1).Insert("EMAILADD", address));
    o.Insert("RECIPENTS", std::move(recipients));
    o.Insert("TASKSETTINGS", FSETTINGS->ToJsonWithCode(Code));
    return o;
}

QString TSchedulerTask::Serialize() const { return ToJsonText(ToJson(), TJsonEscaping::On); }

void TSchedulerTask::ReadFields(const QJsonObject& O)
{
    FID = ReadInt(O, "ID");
    FTITLE = ReadText(O, "TITLE");
    FMESSAGE = ReadText(O, "MESSAGE");
    FSSOUSERID = ReadInt(O, "SSOUSERID");
    // A task without a settings object keeps the empty settings it was made with.
    const QJsonValue settings = O.value(u"TASKSETTINGS");
    if (settings.isObject())
        FSETTINGS = SettingsFrom(settings.toObject());
    FSTARTTIME = ReadDate(O, "STARTTIME");
    FENDTIME = ReadDate(O, "ENDTIME");
    FNEXTTIME = ReadDate(O, "NEXTTIME");
    FRECORDDATE = ReadDate(O, "RECORDDATE");
    FRECURRENCE = ReadInt(O, "RECURRENCE");
    FRECURRENCETYPE = static_cast<TNotificationRecurrenceType>(ReadWhole(O, "RECURRENCETYPE"));
    FCOMPLETED = ReadBool(O, "COMPLETED");
    FACTIVE = ReadBool(O, "ACTIVE");
    FCOMPANYNAME = ReadText(O, "COMPANYNAME");
    FBRANCHCODE = ReadInt(O, "BRANCHCODE");
    FBEFORETASKID = ReadInt(O, "BEFORETASKID");
    FAFTERTASKID = ReadInt(O, "AFTERTASKID");
    FStatus = static_cast<std::int8_t>(ReadWhole(O, "STATUS"));
    FLASTEXECUTIONDATE = ReadDate(O, "LASTEXECUTIONDATE");
    FLASTEXECUTENDURATION = ReadInt(O, "LASTEXECUTENDURATION");
    FLASTERROR = ReadText(O, "LASTERROR");
    FDESCRIPTION = ReadText(O, "DESCRIPTION");
    FTASKTYPE = static_cast<TScheduleTaskType>(ReadWhole(O, "TASKTYPE"));
    const QJsonValue result = O.value(u"TASKRESULTDATA");
    if (result.isObject())
        FTASKRESULTDATA = result.toObject();
    FNOTIFICATIONTYPE = NotificationSet(ReadWhole(O, "NOTIFICATIONTYPE"));

    for (const QJsonValue& item : O.value(u"SCHEDULERTASKTRAS").toArray())
        AddHistory(HistoryFrom(item.toObject()));
    for (const QJsonValue& item : O.value(u"TIMESCHEDULE").toArray())
        FTIMESCHEDULE.push_back(SchedulerDateFromText(item.toString()));
    for (const QJsonValue& item : O.value(u"RECIPENTS").toArray()) {
        const QJsonObject r = item.toObject();
        AddRecipient(ReadInt(r, "SSOUSERID"), ReadText(r, "EMAILADD"));
    }
}

std::unique_ptr<TSchedulerTask> TSchedulerTask::Deserialize(const QString& AJsonString)
{
    const QJsonObject o = ParseObject(AJsonString, "scheduled task");
    auto task = std::make_unique<TSchedulerTask>();
    task->ReadFields(o);
    return task;
}

std::unique_ptr<TSchedulerTask> TSchedulerTask::Clone() const
{
    // The JSON form carries CODE as Base64 of its Windows-1254 bytes. The
    // copy takes this task's text itself, so that a character the code page
    // lacks survives in the copy, and this task is never touched.
    const QString code = FSETTINGS->CODE;
    const QString encoded = code.isEmpty() ? QString() : QString::fromLatin1(EncodeBase64(ToCp1254(code)));
    std::unique_ptr<TSchedulerTask> copy = Deserialize(ToJsonText(JsonWithCode(encoded), TJsonEscaping::On));
    copy->FSETTINGS->CODE = code;
    copy->FID = -1;
    copy->FCOMPLETED = false;
    copy->FACTIVE = true;
    copy->FHISTORY.clear();
    copy->FTIMESCHEDULE.clear();
    if (copy->FSETTINGS->PredefinedTaskType == 13)
        copy->FSETTINGS->PARAMS.clear();
    return copy;
}

} // namespace kvx
