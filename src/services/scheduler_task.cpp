/*
 * Turns scheduled tasks, with their settings, session, parameters and history, into JSON and back,
 * and copies a task by way of that JSON. Reading works inwards: Deserialize parses the text,
 * ReadFields fills the task, and the From helpers build the nested objects. Writing goes through
 * the ToJson methods, with dates in one fixed form and empty dates left out. The two directions
 * cover different members: STATUS, NEXTTIME and LASTERROR, for instance, are read but not written,
 * so a Clone does not inherit them. The task's ID must be in place before history is added,
 * because AddHistory stamps it on the entry.
 */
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

const TFormatSettings& JsonDateSettings()
{
    // Built once, on first use, and then shared. Fixed separators keep JSON dates independent of
    // the display settings that DateTimeToStr works with. In these patterns nn stands for minutes,
    // since mm is the month.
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

// A date equal to the empty date counts as empty too. This one test decides both whether a date
// member is written and whether a date parameter has a value.
bool LaterThanEmpty(TDateTime D) { return D.Value() > TDateTime::EmptyDate; }

// ---- Notification set ---------------------------------------------------------------------

int NotificationNumber(const TScheduleTaskNotificationTypes& Set)
{
    // The members add up to one number, so {2, 4} gives 6. With only 1, 2 and 4 in the set, the
    // sum is also a bit mask, which is how NotificationSet takes it apart again. An empty set
    // gives 0, which reads back as {1}.
    int sum = 0;
    for (int i = 1; i <= 7; ++i)
        if (Set.count(i))
            sum += i;
    return sum;
}

TScheduleTaskNotificationTypes NotificationSet(std::int64_t Number)
{
    // Numbers outside 2 to 7 fall back to {1}. From 2 to 7 at least one of the tested bits is set,
    // so the result is never an empty set.
    if (Number < 2 || Number > 7)
        return {1};
    TScheduleTaskNotificationTypes set;
    // Bits become members: 5 gives {1, 4} and 7 gives {1, 2, 4}.
    for (int bit : {1, 2, 4})
        if (Number & bit)
            set.insert(bit);
    return set;
}

// ---- Parameter values ---------------------------------------------------------------------

bool IsDateValueType(TScheduleTaskParamValueType T)
{
    // Only these two types are converted between display and JSON form; values of other types pass
    // through unchanged in both directions.
    return T == TScheduleTaskParamValueType::valdatetime || T == TScheduleTaskParamValueType::valDate;
}

// A parameter's VALUE as the JSON carries it; no value for a date that is not
// later than the empty date (an unreadable display text counts as empty).
std::optional<QString> JsonParamValue(const TScheduleTaskParam& P)
{
    if (!IsDateValueType(P.ValueType))
        return P.VALUE;
    // A date parameter keeps its VALUE in display form, so it is parsed here without the JSON
    // settings and then rewritten in the JSON form. When no value comes back, ToJson leaves the
    // VALUE member out.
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
    // The reverse of JsonParamValue: parsed with the JSON settings, formatted with the display
    // ones. The year limit of SchedulerDateFromText does not apply here, so a parameter can hold a
    // date before 2002.
    return DateTimeToStr(StrToDateTime(Text, JsonDateSettings()));
}

// ---- Objects from JSON ------------------------------------------------------------------------

std::shared_ptr<TSchedulerTaskHistory> HistoryFrom(const QJsonObject& O)
{
    auto h = std::make_shared<TSchedulerTaskHistory>();
    h->ID = JsonInt(O, "ID");
    // This value lasts only for an entry read on its own. When the entry belongs to a task being
    // read, AddHistory replaces it with the task's ID.
    h->TASKID = JsonInt(O, "KVXSCHEDULERTASK_ID");
    h->DESCRIPTION = JsonText(O, "DESCRIPTION");
    h->ActionType = static_cast<std::int8_t>(JsonWhole(O, "ACTIONTYPE"));
    h->ISSUCCESS = JsonBool(O, "SUCCESS");
    h->EXECUTIONTIME = JsonInt(O, "EXECUTIONTIME");
    h->ACTIONDATE = JsonDate(O, "ACTIONDATE");
    return h;
}

std::unique_ptr<TKvxSessionInfo> SessionFrom(const QJsonObject& O)
{
    auto s = std::make_unique<TKvxSessionInfo>();
    s->BRANCHCODE = JsonInt(O, "BRANCHCODE");
    s->COMPANYNAME = JsonText(O, "COMPANYNAME");
    s->DBTYPE = JsonInt(O, "DBTYPE");
    s->DBUSERNAME = JsonText(O, "DBUSERNAME");
    s->DBUSERPASSWORD = JsonText(O, "DBUSERPASSWORD");
    s->USERNAME = JsonText(O, "USERNAME");
    s->USERPASSWORD = JsonText(O, "USERPASSWORD");
    s->SSOUSERID = JsonInt(O, "SSOUSERID");
    return s;
}

std::shared_ptr<TScheduleTaskParam> ParamFrom(const QJsonObject& O)
{
    // An entry flagged as a default parameter yields no object. SettingsFrom skips the null, but
    // TScheduleTaskParam::Deserialize passes it on, so its caller must test the result.
    if (JsonBool(O, "IsDefaultParam"))
        return nullptr;
    auto p = std::make_shared<TScheduleTaskParam>();
    p->KEY = JsonText(O, "KEY");
    p->VCLControlName = JsonText(O, "VCLCONTROLNAME");
    p->ValueType = static_cast<TScheduleTaskParamValueType>(JsonWhole(O, "VALUETYPE"));
    p->Description = JsonText(O, "DESCRIPTION");
    p->VCLControlPropName = JsonText(O, "VCLCONTROLPROPNAME");
    p->ENABLED = JsonBool(O, "ENABLED");
    // ValueType has to be filled by now, because it decides whether the text is converted as a
    // date. A conversion error is not caught on the way up, so one bad date parameter ends the
    // reading of the whole task.
    p->VALUE = ParamValueFromJson(p->ValueType, JsonText(O, "VALUE"));
    const QJsonValue list = O.value(u"DEFFAULTVALUELIST");
    // Without an array, DefaultValues is left alone; an empty array still creates a list. ToJson
    // keeps the difference: a null pointer writes no list member, an empty list writes an empty
    // array.
    if (list.isArray()) {
        auto values = std::make_shared<TParamDefaultValues>();
        for (const QJsonValue& item : list.toArray()) {
            const QJsonObject entry = item.toObject();
            values->push_back({JsonText(entry, "VALUE"), JsonText(entry, "DESCRIPTION")});
        }
        p->DefaultValues = std::move(values);
    }
    return p;
}

std::unique_ptr<TScheduleTaskSettings> SettingsFrom(const QJsonObject& O)
{
    auto s = std::make_unique<TScheduleTaskSettings>();
    const QString code = JsonText(O, "CODE");
    // The text is undone in two steps, Base64 to bytes and then Windows-1254 bytes to characters.
    // Any CODE that is not empty is decoded, so a caller that builds JSON for reading must encode
    // it first, as Clone does.
    if (!code.isEmpty())
        s->CODE = FromCp1254(DecodeBase64(code.toLatin1()));
    s->LANGUAGE = static_cast<TCodeLanguage>(JsonWhole(O, "LANGUAGE"));
    s->ASSEMBLYNAME = JsonText(O, "ASSEMBLYNAME");
    s->FILENAME = JsonText(O, "FILENAME");
    s->ARGUMENT = JsonText(O, "ARGUMENT");
    s->DYNAMICDATE = JsonInt(O, "DYNAMICDATE");
    s->TIMEOUT = JsonInt(O, "TIMEOUT");
    s->SYSTEMTASK = JsonBool(O, "SYSTEMTASK");
    s->SQLRECCOUNT = JsonInt(O, "SQLRECCOUNT");
    s->DAYS = JsonText(O, "DAYS");
    s->PredefinedTaskType = static_cast<std::uint8_t>(JsonWhole(O, "PREDEFINEDTASKTYPE"));
    const QJsonValue session = O.value(u"KOVARASESSION");
    // Anything other than an object leaves the session made by the constructor. KOVARASESSION is
    // therefore set either way, and ToJsonWithCode relies on that when it calls through the
    // pointer without a test.
    if (session.isObject())
        s->KOVARASESSION = SessionFrom(session.toObject());
    const QJsonValue params = O.value(u"PARAMS");
    if (params.isArray()) {
        for (const QJsonValue& item : params.toArray()) {
            // Default parameters come back as null and are dropped, so no null entry gets into
            // PARAMS. ToJsonWithCode dereferences its entries without a test.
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
    // The pattern stops at seconds, so a record date taken from the clock loses its fraction of a
    // second on the way through JSON.
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Value, JsonDateSettings());
}

TDateTime SchedulerDateFromText(const QString& Text)
{
    TDateTime value;
    // Unreadable text and dates up to the end of 2001 both count as no date: 2001-12-31 23:59:59
    // becomes the empty date, while 2002-01-01 00:00:00 is kept. Nothing is raised, so a caller
    // cannot tell bad text from an early date.
    if (!TryStrToDateTime(Text, value, JsonDateSettings()) || value.ToDate().year() <= 2001)
        return TDateTime(TDateTime::EmptyDate);
    return value;
}

TDateTime JsonDate(const QJsonObject& Object, const char* Key) { return SchedulerDateFromText(JsonText(Object, Key)); }

void InsertJsonDateWhenSet(TJsonValue& Object, const char* Key, TDateTime Date)
{
    // An empty date is expressed by the absence of its member, so the JSON carries no placeholder
    // date that a reader would have to recognise.
    if (LaterThanEmpty(Date))
        Object.Insert(QLatin1StringView(Key), SchedulerDateText(Date));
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
    InsertJsonDateWhenSet(o, "ACTIONDATE", ACTIONDATE);
    return o;
}

QString TSchedulerTaskHistory::Serialize() const { return ToJsonText(ToJson(), TJsonEscaping::On); }

std::shared_ptr<TSchedulerTaskHistory> TSchedulerTaskHistory::Deserialize(const QString& AJsonString)
{
    return HistoryFrom(ParseJsonObject(AJsonString, QStringLiteral("scheduled task history entry")));
}

// ---- Session ----------------------------------------------------------------------------------

TJsonValue TKvxSessionInfo::ToJson() const
{
    TJsonValue o = TJsonValue::Object();
    // The two password members are written from a new QString and not from the fields, although
    // SessionFrom reads them. The stored passwords thus stay out of the JSON, and out of a Clone,
    // which is built from it.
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
    return SessionFrom(ParseJsonObject(AJsonString, QStringLiteral("scheduled task session")));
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
        // Caption travels under the name DESCRIPTION, and ParamFrom reads it back from there.
        for (const TParamDefaultValue& v : *DefaultValues)
            list.Append(TJsonValue::Object().Insert("VALUE", v.Value).Insert("DESCRIPTION", v.Caption));
        o.Insert("DEFFAULTVALUELIST", std::move(list));
    }
    return o;
}

QString TScheduleTaskParam::Serialize() const { return ToJsonText(ToJson(), TJsonEscaping::On); }

std::shared_ptr<TScheduleTaskParam> TScheduleTaskParam::Deserialize(const QString& AJsonString)
{
    return ParamFrom(ParseJsonObject(AJsonString, QStringLiteral("scheduled task parameter")));
}

// ---- Settings ---------------------------------------------------------------------------------

TScheduleTaskSettings::TScheduleTaskSettings() : KOVARASESSION(std::make_unique<TKvxSessionInfo>()) {}
TScheduleTaskSettings::~TScheduleTaskSettings() = default;

TJsonValue TScheduleTaskSettings::ToJson() const { return ToJsonWithCode(CODE); }

// Code is written exactly as handed in, in place of the CODE field. Clone can thus supply an
// encoded text without changing these settings, even for a moment.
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
    return SettingsFrom(ParseJsonObject(AJsonString, QStringLiteral("scheduled task settings")));
}

// ---- Task -------------------------------------------------------------------------------------

TSchedulerTask::TSchedulerTask()
    : FSETTINGS(std::make_unique<TScheduleTaskSettings>()), FRECORDDATE(TDateTime::Now())
{
}

TSchedulerTask::~TSchedulerTask() = default;

void TSchedulerTask::SetSETTINGS(std::unique_ptr<TScheduleTaskSettings> v)
{
    // Serializing and cloning go through FSETTINGS without a null test, so a null is refused here.
    // The throw comes before the assignment, and the previous settings stay in place.
    if (!v)
        throw Exception(QStringLiteral("A scheduled task cannot be left without settings"));
    FSETTINGS = std::move(v);
}

QString TSchedulerTask::GetRECURRENCETYPEDESC() const
{
    int number = 0;
    // ReadFields casts whatever number RECURRENCETYPE carries, so the field can hold a value
    // without a name in the enum. Such a value takes the default branch and gives an empty text
    // without a lookup.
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
    // The status is a signed number taken from JSON, so both ends are tested before it serves as
    // an index. Status 2 picks the third entry, 5289.
    if (FStatus < 0 || FStatus > 4)
        return QString();
    return GetMessageText(kTexts[FStatus], kCommonModule);
}

void TSchedulerTask::AddRecipient(std::int32_t ASsoUserId, const QString& aEmailAdd)
{
    // An address takes precedence over the user id: when both are given, the id is dropped, and
    // the recipient is later written with SSOUSERID -1. Neither list is checked for duplicates.
    if (!aEmailAdd.isEmpty())
        FOUTERRECIPIENTS.append(aEmailAdd);
    else
        FRECIPENTS.push_back(ASsoUserId);
}

void TSchedulerTask::AddHistory(std::shared_ptr<TSchedulerTaskHistory> Entry)
{
    if (!Entry)
        throw Exception(QStringLiteral("A scheduled task's history cannot take an empty entry"));
    // The entry is shared, not copied, so the caller's object changes as well. It takes the FID
    // the task has at this moment, whatever TASKID it held before.
    Entry->TASKID = FID;
    FHISTORY.push_back(std::move(Entry));
}

TJsonValue TSchedulerTask::ToJson() const { return JsonWithCode(FSETTINGS->CODE); }

TJsonValue TSchedulerTask::JsonWithCode(const QString& Code) const
{
    TJsonValue o = TJsonValue::Object();
    o.Insert("ID", FID).Insert("TITLE", FTITLE).Insert("MESSAGE", FMESSAGE).Insert("SSOUSERID", FSSOUSERID);
    InsertJsonDateWhenSet(o, "STARTTIME", FSTARTTIME);
    InsertJsonDateWhenSet(o, "ENDTIME", FENDTIME);
    InsertJsonDateWhenSet(o, "RECORDDATE", FRECORDDATE);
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
    // The history member appears only when there are entries, whereas RECIPENTS is written even
    // without any. Reading accepts both, since a missing array counts as an empty one.
    if (!FHISTORY.empty()) {
        TJsonValue history = TJsonValue::Array();
        for (const auto& h : FHISTORY)
            history.Append(h->ToJson());
        o.Insert("SCHEDULERTASKTRAS", std::move(history));
    }
    TJsonValue recipients = TJsonValue::Array();
    // Both recipient lists go into one array, users first and outside addresses after them with
    // SSOUSERID -1. On reading, AddRecipient separates them again by whether EMAILADD holds text,
    // so the order within each list is kept.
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
    // Meant for a newly made task, because history, schedule and recipients are appended to what
    // is there. The ID is read first, as AddHistory copies it into the entries further down.
    FID = JsonInt(O, "ID");
    FTITLE = JsonText(O, "TITLE");
    FMESSAGE = JsonText(O, "MESSAGE");
    FSSOUSERID = JsonInt(O, "SSOUSERID");
    // A task without a settings object keeps the empty settings it was made with.
    const QJsonValue settings = O.value(u"TASKSETTINGS");
    if (settings.isObject())
        FSETTINGS = SettingsFrom(settings.toObject());
    FSTARTTIME = JsonDate(O, "STARTTIME");
    FENDTIME = JsonDate(O, "ENDTIME");
    FNEXTTIME = JsonDate(O, "NEXTTIME");
    // Overwrites the current time set by the constructor, so an unreadable record date ends up as
    // the empty date and not as the time of reading.
    FRECORDDATE = JsonDate(O, "RECORDDATE");
    FRECURRENCE = JsonInt(O, "RECURRENCE");
    FRECURRENCETYPE = static_cast<TNotificationRecurrenceType>(JsonWhole(O, "RECURRENCETYPE"));
    FCOMPLETED = JsonBool(O, "COMPLETED");
    FACTIVE = JsonBool(O, "ACTIVE");
    FCOMPANYNAME = JsonText(O, "COMPANYNAME");
    FBRANCHCODE = JsonInt(O, "BRANCHCODE");
    FBEFORETASKID = JsonInt(O, "BEFORETASKID");
    FAFTERTASKID = JsonInt(O, "AFTERTASKID");
    FStatus = static_cast<std::int8_t>(JsonWhole(O, "STATUS"));
    FLASTEXECUTIONDATE = JsonDate(O, "LASTEXECUTIONDATE");
    FLASTEXECUTENDURATION = JsonInt(O, "LASTEXECUTENDURATION");
    FLASTERROR = JsonText(O, "LASTERROR");
    FDESCRIPTION = JsonText(O, "DESCRIPTION");
    FTASKTYPE = static_cast<TScheduleTaskType>(JsonWhole(O, "TASKTYPE"));
    const QJsonValue result = O.value(u"TASKRESULTDATA");
    if (result.isObject())
        FTASKRESULTDATA = result.toObject();
    FNOTIFICATIONTYPE = NotificationSet(JsonWhole(O, "NOTIFICATIONTYPE"));

    // For a missing member or one that is not an array, toArray gives an empty array and the loop
    // does nothing. An item that is not an object reads as an empty object and still adds an
    // entry.
    for (const QJsonValue& item : O.value(u"SCHEDULERTASKTRAS").toArray())
        AddHistory(HistoryFrom(item.toObject()));
    // A time that cannot be read, or lies before 2002, still takes its place in the list, as the
    // empty date.
    for (const QJsonValue& item : O.value(u"TIMESCHEDULE").toArray())
        FTIMESCHEDULE.push_back(SchedulerDateFromText(item.toString()));
    for (const QJsonValue& item : O.value(u"RECIPENTS").toArray()) {
        const QJsonObject r = item.toObject();
        AddRecipient(JsonInt(r, "SSOUSERID"), JsonText(r, "EMAILADD"));
    }
}

std::unique_ptr<TSchedulerTask> TSchedulerTask::Deserialize(const QString& AJsonString)
{
    const QJsonObject o = ParseJsonObject(AJsonString, QStringLiteral("scheduled task"));
    // The pointer owns the task while it is being filled, so an exception from ReadFields frees it
    // and the caller never sees a half-read task.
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
    // CODE must be encoded here even though it is overwritten right after, because SettingsFrom
    // decodes it. The detour through text gives the copy its own settings, session and parameter
    // objects, so later changes to them do not reach this task.
    std::unique_ptr<TSchedulerTask> copy = Deserialize(ToJsonText(JsonWithCode(encoded), TJsonEscaping::On));
    copy->FSETTINGS->CODE = code;
    // The JSON has carried over the ID and the history entries stamped with it, so both are reset,
    // along with the two flags. A completed, inactive task thus gives a copy that is active and
    // not completed.
    copy->FID = -1;
    copy->FCOMPLETED = false;
    copy->FACTIVE = true;
    copy->FHISTORY.clear();
    copy->FTIMESCHEDULE.clear();
    // For this one task type the copy starts without parameters; for the others it keeps the ones
    // read back from the JSON.
    if (copy->FSETTINGS->PredefinedTaskType == 13)
        copy->FSETTINGS->PARAMS.clear();
    return copy;
}

} // namespace kvx
