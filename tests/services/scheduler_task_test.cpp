#include "services/scheduler_task.h"

#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "platform/format_settings.h"
#include "platform/rtl_exceptions.h"

#include "common/sl_global_stub.h"
#include "common/thrown_message.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace kvx;
using kvxtest::ThrownMessage;

namespace {

QString Golden(const char* Name)
{
    QFile f(QStringLiteral(KVX_FIXTURES_DIR "/scheduler/") + QLatin1StringView(Name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Name;
    return QString::fromUtf8(f.readAll()).trimmed();
}

TDateTime At(int Y, int M, int D, int h = 0, int n = 0, int s = 0)
{
    return TDateTime::FromDateTime(QDateTime(QDate(Y, M, D), QTime(h, n, s)));
}

QJsonObject Parsed(const QString& Text) { return QJsonDocument::fromJson(Text.toUtf8()).object(); }

// The task JSON that a date-typed parameter's text is read and written in the
// Turkish display form: "dd.mm.yyyy hh:nn:ss".
class SchedulerTask : public ::testing::Test {
protected:
    void SetUp() override { SetFormatSettings(TFormatSettings::Turkish()); }
    void TearDown() override { ResetFormatSettings(); }
};

// A task with every field the JSON form carries set.
std::unique_ptr<TSchedulerTask> EveryFieldTask()
{
    auto task = std::make_unique<TSchedulerTask>();
    task->SetID(12);
    task->SetTITLE(QStringLiteral("Günlük/Rapor"));
    task->SetMESSAGE(QStringLiteral("Bitti \"tamam\""));
    task->SetSSOUSERID(42);
    task->SetSTARTTIME(At(2023, 5, 24, 13, 45));
    task->SetENDTIME(At(2023, 6, 30, 23, 59, 59));
    task->SetRECORDDATE(At(2023, 5, 20, 8));
    task->SetRECURRENCE(3);
    task->SetRECURRENCETYPE(TNotificationRecurrenceType::rtDay);
    task->SetCOMPLETED(true);
    task->SetACTIVE(false);
    task->SetCOMPANYNAME(QStringLiteral("ŞİRKET"));
    task->SetBRANCHCODE(7);
    task->SetBEFORETASKID(10);
    task->SetAFTERTASKID(11);
    task->SetDESCRIPTION(QStringLiteral("Açıklama"));
    task->SetTASKTYPE(TScheduleTaskType::sttSQL);
    task->SetNOTIFICATIONTYPE({2, 4});
    task->SetUSERNAME(QStringLiteral("mehmet"));   // never written

    auto history = std::make_shared<TSchedulerTaskHistory>();
    history->ID = 3;
    history->TASKID = 99;   // AddHistory makes it the task's
    history->DESCRIPTION = QStringLiteral("ok");
    history->ActionType = 2;
    history->ISSUCCESS = true;
    history->EXECUTIONTIME = 150;
    history->ACTIONDATE = At(2023, 5, 24, 13, 45, 5);
    task->AddHistory(history);

    task->AddRecipient(7, QString());
    task->AddRecipient(55, QStringLiteral("a@b.com"));
    task->AddRecipient(9, QString());

    TScheduleTaskSettings& s = task->SETTINGS();
    s.CODE = QStringLiteral("U0VMRUNUIDE=");   // "SELECT 1"
    s.LANGUAGE = TCodeLanguage::SQLExecute;
    s.FILENAME = QStringLiteral("/tmp/a.sql");
    s.ARGUMENT = QStringLiteral("-x");
    s.ASSEMBLYNAME = QStringLiteral("asm");
    s.DYNAMICDATE = 2;
    s.PredefinedTaskType = 31;
    s.TIMEOUT = 60;
    s.SQLRECCOUNT = 100;
    s.SYSTEMTASK = true;
    s.DAYS = QStringLiteral("1,3,5");
    s.KOVARASESSION->BRANCHCODE = 7;
    s.KOVARASESSION->COMPANYNAME = QStringLiteral("ACME");
    s.KOVARASESSION->DBTYPE = 1;
    s.KOVARASESSION->DBUSERNAME = QStringLiteral("sa");
    s.KOVARASESSION->DBUSERPASSWORD = QStringLiteral("gizli");
    s.KOVARASESSION->USERNAME = QStringLiteral("ali");
    s.KOVARASESSION->USERPASSWORD = QStringLiteral("parola");
    s.KOVARASESSION->SSOUSERID = 42;

    auto date = std::make_shared<TScheduleTaskParam>();
    date->KEY = QStringLiteral("eInvPrm.BasTarihi");
    date->VCLControlName = QStringLiteral("dtBas");
    date->ValueType = TScheduleTaskParamValueType::valdatetime;
    date->Description = QStringLiteral("Başlangıç");
    date->VCLControlPropName = QStringLiteral("DateTime");
    date->VALUE = QStringLiteral("24.05.2023 13:45:00");
    auto choice = std::make_shared<TScheduleTaskParam>();
    choice->KEY = QStringLiteral("eInvPrm.EFatBelgeTip");
    choice->ValueType = TScheduleTaskParamValueType::valinteger;
    choice->Description = QStringLiteral("Tip");
    choice->VCLControlPropName.clear();
    choice->ENABLED = false;
    choice->VALUE = QStringLiteral("1");
    choice->DefaultValues = std::make_shared<TParamDefaultValues>(
        TParamDefaultValues{{QStringLiteral("0"), QStringLiteral("Temel")}, {QStringLiteral("1"), QStringLiteral("Ticari")}});
    s.PARAMS = {date, choice};
    return task;
}

} // namespace

// ---- Golden texts -------------------------------------------------------------------------

TEST_F(SchedulerTask, EveryFieldIsWrittenInItsOrderAndReadBack)
{
    const QString golden = Golden("task_every_field.json");
    const auto task = EveryFieldTask();
    EXPECT_EQ(task->Serialize(), golden);

    const auto back = TSchedulerTask::Deserialize(golden);
    // CODE is read as Base64 of the script; written again as it is held.
    EXPECT_EQ(back->SETTINGS().CODE, QStringLiteral("SELECT 1"));
    EXPECT_EQ(back->SETTINGS().PARAMS.at(0)->VALUE, QStringLiteral("24.05.2023 13:45:00"));
    EXPECT_EQ(back->NOTIFICATIONTYPE(), TScheduleTaskNotificationTypes({2, 4}));
    EXPECT_EQ(back->RECIPENTS(), std::vector<std::int32_t>({7, 9}));
    EXPECT_EQ(back->OUTERRECIPIENTS(), QStringList{QStringLiteral("a@b.com")});
    EXPECT_TRUE(back->USERNAME().isEmpty());
    back->SETTINGS().CODE = QStringLiteral("U0VMRUNUIDE=");
    EXPECT_EQ(back->Serialize(), golden);
}

TEST_F(SchedulerTask, TheEInvoiceUpdateTaskIsWrittenAsTheHostExpectsIt)
{
    const TDateTime now = At(2026, 12, 14, 18, 30);
    TSchedulerTask task;
    task.SetTASKTYPE(TScheduleTaskType::sttPreDefined);
    task.SETTINGS().LANGUAGE = TCodeLanguage::PredefinedScript;
    task.SETTINGS().PredefinedTaskType = 23;
    task.SetSTARTTIME(now);
    task.SetENDTIME(now);
    task.SetRECORDDATE(now);
    task.SetRECURRENCETYPE(TNotificationRecurrenceType::rtnone);
    task.SetRECURRENCE(1);
    task.SetDESCRIPTION(QStringLiteral("E-Fatura Mükellef Listesi Güncelleme"));
    task.SetSSOUSERID(42);
    task.AddRecipient(42, QString());

    const QString golden = Golden("task_einvoice_update.json");
    EXPECT_EQ(task.Serialize(), golden);
    const auto back = TSchedulerTask::Deserialize(golden);
    EXPECT_EQ(back->Serialize(), golden);
    EXPECT_EQ(back->SETTINGS().PredefinedTaskType, 23);
    EXPECT_TRUE(back->SETTINGS().PARAMS.empty());
}

// ---- Edge cases of the JSON form ----------------------------------------------------------

TEST_F(SchedulerTask, ANewTaskCarriesItsDefaultsAndNoDatesItDoesNotHave)
{
    TSchedulerTask task;
    const QJsonObject o = Parsed(task.Serialize());
    EXPECT_EQ(o.value(u"ID").toInt(), -1);
    EXPECT_TRUE(o.value(u"ACTIVE").toBool());
    EXPECT_EQ(o.value(u"RECURRENCE").toInt(), 1);
    EXPECT_EQ(o.value(u"NOTIFICATIONTYPE").toInt(), 1);
    EXPECT_EQ(o.value(u"RECORDDATE").toString(), SchedulerDateText(task.RECORDDATE()));
    EXPECT_GT(task.RECORDDATE().Value(), TDateTime::EmptyDate);
    for (const char* absent : {"STARTTIME", "ENDTIME", "SCHEDULERTASKTRAS", "NEXTTIME", "STATUS", "USERNAME"})
        EXPECT_FALSE(o.contains(QLatin1StringView(absent))) << absent;
    EXPECT_EQ(o.value(u"RECIPENTS").toArray().size(), 0);
    EXPECT_EQ(o.value(u"TASKSETTINGS").toObject().keys().size(), 13);
    EXPECT_EQ(o.keys().size(), 18);
}

TEST_F(SchedulerTask, NotificationSetsAreWrittenAsABitSumAndReadBackOrAsOne)
{
    TSchedulerTask task;
    task.SetNOTIFICATIONTYPE({1, 4});
    EXPECT_EQ(Parsed(task.Serialize()).value(u"NOTIFICATIONTYPE").toInt(), 5);

    struct Case {
        int Number;
        TScheduleTaskNotificationTypes Set;
    };
    for (const Case& c : {Case{0, {1}}, Case{1, {1}}, Case{2, {2}}, Case{3, {1, 2}}, Case{4, {4}}, Case{5, {1, 4}},
                          Case{6, {2, 4}}, Case{7, {1, 2, 4}}, Case{8, {1}}, Case{9, {1}}, Case{-3, {1}}}) {
        SCOPED_TRACE(c.Number);
        const auto t = TSchedulerTask::Deserialize(QStringLiteral(R"({"NOTIFICATIONTYPE":%1})").arg(c.Number));
        EXPECT_EQ(t->NOTIFICATIONTYPE(), c.Set);
    }
}

TEST_F(SchedulerTask, RecipientsReadAsUserIdsOrAddressesAndAnAddressWins)
{
    const auto t = TSchedulerTask::Deserialize(QStringLiteral(
        R"({"ID":4,"RECIPENTS":[{"SSOUSERID":7,"EMAILADD":""},{"SSOUSERID":-1,"EMAILADD":"x@y.tr"},)"
        R"({"SSOUSERID":8,"EMAILADD":"both@y.tr","SCHEDULETASKID":99},{"SSOUSERID":3}]})"));
    EXPECT_EQ(t->RECIPENTS(), std::vector<std::int32_t>({7, 3}));
    EXPECT_EQ(t->OUTERRECIPIENTS(), QStringList({QStringLiteral("x@y.tr"), QStringLiteral("both@y.tr")}));
    EXPECT_EQ(Parsed(t->Serialize()).value(u"RECIPENTS").toArray(),
              Parsed(QStringLiteral(R"({"a":[{"SCHEDULETASKID":4,"SSOUSERID":7,"EMAILADD":""},)"
                                    R"({"SCHEDULETASKID":4,"SSOUSERID":3,"EMAILADD":""},)"
                                    R"({"SCHEDULETASKID":4,"SSOUSERID":-1,"EMAILADD":"x@y.tr"},)"
                                    R"({"SCHEDULETASKID":4,"SSOUSERID":-1,"EMAILADD":"both@y.tr"}]})"))
                  .value(u"a")
                  .toArray());
}

TEST_F(SchedulerTask, DatesOf2001AndEarlierOrUnreadableReadAsTheEmptyDate)
{
    struct Case {
        const char* Text;
        const char* Written;   // nullptr: the key is left out
    };
    const Case cases[] = {
        {"2001-12-31 10:00:00", nullptr},
        {"2002-01-01 00:00:00", "2002-01-01 00:00:00"},
        {"2023-05-24 13:45:00", "2023-05-24 13:45:00"},
        {"2023-05-24", "2023-05-24 00:00:00"},
        {"1900-01-01 00:00:00", nullptr},
        {"", nullptr},
        {"24.05.2023 13:45:00", nullptr},   // the display form is not the JSON form
        {"yarın", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto t = TSchedulerTask::Deserialize(QStringLiteral(R"({"STARTTIME":"%1"})").arg(QString::fromUtf8(c.Text)));
        const QJsonObject o = Parsed(t->Serialize());
        if (c.Written) {
            EXPECT_EQ(o.value(u"STARTTIME").toString(), QLatin1StringView(c.Written));
        } else {
            EXPECT_EQ(t->STARTTIME().Value(), TDateTime::EmptyDate);
            EXPECT_FALSE(o.contains(u"STARTTIME"));
        }
    }
}

TEST_F(SchedulerTask, TheHostsExecutionStateIsReadButNeverWrittenBack)
{
    const auto t = TSchedulerTask::Deserialize(QStringLiteral(
        R"({"ID":12,"STATUS":3,"NEXTTIME":"2024-02-03 04:05:06","LASTEXECUTIONDATE":"2024-01-01 10:00:00",)"
        R"("LASTEXECUTENDURATION":77,"LASTERROR":"zaman aşımı","TASKRESULTDATA":{"rows":5},)"
        R"("TIMESCHEDULE":["2024-02-03 04:05:06","2001-05-05 00:00:00"],"USERNAME":"ayse",)"
        R"("SCHEDULERTASKTRAS":[{"ID":1,"KVXSCHEDULERTASK_ID":500,"ACTIONDATE":"2024-01-01 10:00:00"}]})"));
    EXPECT_EQ(t->Status(), 3);
    EXPECT_EQ(SchedulerDateText(t->NEXTTIME()), QStringLiteral("2024-02-03 04:05:06"));
    EXPECT_EQ(SchedulerDateText(t->LASTEXECUTIONDATE()), QStringLiteral("2024-01-01 10:00:00"));
    EXPECT_EQ(t->LASTEXECUTENDURATION(), 77);
    EXPECT_EQ(t->LASTERROR(), QStringLiteral("zaman aşımı"));
    ASSERT_TRUE(t->TASKRESULTDATA().has_value());
    EXPECT_EQ(t->TASKRESULTDATA()->value(u"rows").toInt(), 5);
    ASSERT_EQ(t->TIMESCHEDULE().size(), 2u);
    EXPECT_EQ(t->TIMESCHEDULE()[1].Value(), TDateTime::EmptyDate);
    EXPECT_TRUE(t->USERNAME().isEmpty());
    ASSERT_EQ(t->HISTORY().size(), 1u);
    EXPECT_EQ(t->HISTORY()[0]->TASKID, 12) << "the entry belongs to the task that carries it";

    const QJsonObject o = Parsed(t->Serialize());
    for (const char* hostOnly : {"STATUS", "NEXTTIME", "LASTEXECUTIONDATE", "LASTEXECUTENDURATION", "LASTERROR",
                                 "TASKRESULTDATA", "TIMESCHEDULE", "USERNAME"})
        EXPECT_FALSE(o.contains(QLatin1StringView(hostOnly))) << hostOnly;
    EXPECT_EQ(o.value(u"SCHEDULERTASKTRAS").toArray().at(0).toObject().value(u"KVXSCHEDULERTASK_ID").toInt(), 12);
}

TEST_F(SchedulerTask, MissingKeysReadAsZeroEmptyOrFalseAndKeepTheSettings)
{
    for (const char* text : {"{}", R"({"TASKSETTINGS":"none"})", R"({"TASKSETTINGS":[1]})"}) {
        SCOPED_TRACE(text);
        const auto t = TSchedulerTask::Deserialize(QString::fromLatin1(text));
        EXPECT_EQ(t->ID(), 0);
        EXPECT_FALSE(t->ACTIVE());
        EXPECT_EQ(t->RECURRENCE(), 0);
        EXPECT_EQ(t->RECORDDATE().Value(), TDateTime::EmptyDate);
        EXPECT_EQ(t->NOTIFICATIONTYPE(), TScheduleTaskNotificationTypes{1});
        EXPECT_FALSE(t->TASKRESULTDATA().has_value());
        EXPECT_TRUE(t->SETTINGS().PARAMS.empty());
        EXPECT_TRUE(t->SETTINGS().KOVARASESSION->USERNAME.isEmpty());
    }
}

TEST_F(SchedulerTask, SessionPasswordsAreReadButNeverWritten)
{
    const auto t = TSchedulerTask::Deserialize(QStringLiteral(
        R"({"TASKSETTINGS":{"KOVARASESSION":{"USERNAME":"ali","USERPASSWORD":"p1","DBUSERPASSWORD":"p2","DBTYPE":1}}})"));
    const TKvxSessionInfo& session = *t->SETTINGS().KOVARASESSION;
    EXPECT_EQ(session.USERPASSWORD, QStringLiteral("p1"));
    EXPECT_EQ(session.DBUSERPASSWORD, QStringLiteral("p2"));
    const QJsonObject written = Parsed(t->Serialize()).value(u"TASKSETTINGS").toObject().value(u"KOVARASESSION").toObject();
    EXPECT_EQ(written.value(u"USERNAME").toString(), QStringLiteral("ali"));
    EXPECT_EQ(written.value(u"USERPASSWORD").toString(), QString());
    EXPECT_EQ(written.value(u"DBUSERPASSWORD").toString(), QString());
    EXPECT_EQ(written.value(u"DBTYPE").toInt(), 1);
}

TEST_F(SchedulerTask, ParameterValuesByValueType)
{
    struct Case {
        const char* Name;
        TScheduleTaskParamValueType Type;
        QString Held;             // in memory (Turkish display form for dates)
        const char* Written;      // "VALUE" in the JSON; nullptr: left out
        QString ReadBack;
    };
    using VT = TScheduleTaskParamValueType;
    const Case cases[] = {
        {"date and time", VT::valdatetime, QStringLiteral("24.05.2023 13:45:00"), "2023-05-24 13:45:00",
         QStringLiteral("24.05.2023 13:45:00")},
        {"date at midnight", VT::valDate, QStringLiteral("24.05.2023"), "2023-05-24 00:00:00", QStringLiteral("24.05.2023")},
        {"empty date", VT::valdatetime, QString(), nullptr, QString()},
        {"unreadable date", VT::valDate, QStringLiteral("bugün"), nullptr, QString()},
        {"the empty date itself", VT::valDate, QStringLiteral("01.01.1900"), nullptr, QString()},
        {"time is text", VT::valTime, QStringLiteral("13:45"), "13:45", QStringLiteral("13:45")},
        {"integer is text", VT::valinteger, QStringLiteral("0.000001"), "0.000001", QStringLiteral("0.000001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TScheduleTaskParam p;
        p.KEY = QStringLiteral("k");
        p.ValueType = c.Type;
        p.VALUE = c.Held;
        const QJsonObject o = Parsed(p.Serialize());
        if (c.Written)
            EXPECT_EQ(o.value(u"VALUE").toString(), QLatin1StringView(c.Written));
        else
            EXPECT_FALSE(o.contains(u"VALUE"));
        EXPECT_EQ(TScheduleTaskParam::Deserialize(p.Serialize())->VALUE, c.ReadBack);
    }
}

TEST_F(SchedulerTask, ParametersMarkedAsDefaultAreDroppedOnReading)
{
    const auto s = TScheduleTaskSettings::Deserialize(QStringLiteral(
        R"({"PARAMS":[{"KEY":"a","IsDefaultParam":true},{"KEY":"b","IsDefaultParam":false},{"KEY":"c",)"
        R"("DEFFAULTVALUELIST":[{"VALUE":"0","DESCRIPTION":"Yok"},{"VALUE":1,"DESCRIPTION":null}]}]})"));
    ASSERT_EQ(s->PARAMS.size(), 2u);
    EXPECT_EQ(s->PARAMS[0]->KEY, QStringLiteral("b"));
    EXPECT_EQ(s->PARAMS[1]->KEY, QStringLiteral("c"));
    ASSERT_TRUE(s->PARAMS[1]->DefaultValues);
    const TParamDefaultValues expected{{QStringLiteral("0"), QStringLiteral("Yok")}, {QStringLiteral("1"), QString()}};
    ASSERT_EQ(s->PARAMS[1]->DefaultValues->size(), 2u);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ((*s->PARAMS[1]->DefaultValues)[k].Value, expected[k].Value);
        EXPECT_EQ((*s->PARAMS[1]->DefaultValues)[k].Caption, expected[k].Caption);
    }
    EXPECT_FALSE(Parsed(s->Serialize()).value(u"PARAMS").toArray().at(0).toObject().contains(u"IsDefaultParam"));
}

TEST_F(SchedulerTask, BadTextsFailWithAClearMessageAndMakeNoTask)
{
    EXPECT_TRUE(ThrownMessage<Exception>([] { TSchedulerTask::Deserialize(QStringLiteral("[1,2]")); })
                    .contains(QStringLiteral("must be a JSON object")));
    EXPECT_TRUE(ThrownMessage<Exception>([] { TSchedulerTask::Deserialize(QStringLiteral("{\"ID\":")); })
                    .contains(QStringLiteral("is not valid JSON")));
    EXPECT_EQ(ThrownMessage<EConvertError>([] {
                  TSchedulerTask::Deserialize(
                      QStringLiteral(R"({"TASKSETTINGS":{"PARAMS":[{"VALUETYPE":5,"VALUE":"31/12/2023"}]}})"));
              }),
              QStringLiteral("'31/12/2023' is not a valid date and time"));
}

// ---- Clone --------------------------------------------------------------------------------

TEST_F(SchedulerTask, ACloneIsANewActiveTaskWithTheSameCodeAndTheSourceStaysAsItWas)
{
    struct Case {
        const char* Name;
        QString Code;
        std::uint8_t PredefinedType;
        std::size_t ClonedParams;
    };
    const Case cases[] = {
        {"a short script", QStringLiteral("MsgBox \"Günaydın\"\r\nx = 1"), 0, 1},
        // Characters outside the 8-bit code page the JSON form carries CODE in.
        {"a script the code page cannot hold", QStringLiteral("print('中文 €')"), 0, 1},
        {"no script", QString(), 0, 1},
        {"type 13 drops its parameters", QStringLiteral("x"), 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto source = EveryFieldTask();
        source->SETTINGS().CODE = c.Code;
        source->SETTINGS().PredefinedTaskType = c.PredefinedType;
        source->SETTINGS().PARAMS.resize(1);
        const QString before = source->Serialize();

        const auto clone = source->Clone();
        EXPECT_EQ(source->Serialize(), before);
        EXPECT_EQ(source->SETTINGS().CODE, c.Code);
        EXPECT_EQ(clone->SETTINGS().CODE, c.Code);
        EXPECT_EQ(clone->ID(), -1);
        EXPECT_FALSE(clone->COMPLETED());
        EXPECT_TRUE(clone->ACTIVE());
        EXPECT_TRUE(clone->HISTORY().empty());
        EXPECT_EQ(clone->SETTINGS().PARAMS.size(), c.ClonedParams);
        EXPECT_EQ(clone->TITLE(), source->TITLE());
        EXPECT_EQ(clone->OUTERRECIPIENTS(), source->OUTERRECIPIENTS());
        EXPECT_TRUE(clone->USERNAME().isEmpty());
    }
}

// ---- Texts --------------------------------------------------------------------------------

namespace {

struct THostTexts : kvx::test::TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        *text = QStringLiteral("%1/%2").arg(number).arg(moduleNumber);
        return S_OK;
    }
};

} // namespace

TEST_F(SchedulerTask, RecurrenceAndStatusAreDescribedByCommonTexts)
{
    const auto session = TBasisClass::Create(TKovaraProgram::kpSarnit);
    IPtr<THostTexts> host(new THostTexts);
    SetCurrentSLGlobal(ISLGlobalPtr(host.get()));
    const auto cleanUp = qScopeGuard([] { SetCurrentSLGlobal(nullptr); });

    const char* recurrence[] = {"2084/255", "", "", "6176/255", "6177/255", "6178/255", "6179/255", "",
                                "6291/255", "6292/255", "4369/255", "4376/255", ""};
    for (int r = 0; r < 13; ++r) {
        SCOPED_TRACE(r);
        const auto t = TSchedulerTask::Deserialize(QStringLiteral(R"({"RECURRENCETYPE":%1})").arg(r));
        EXPECT_EQ(t->GetRECURRENCETYPEDESC(), QLatin1StringView(recurrence[r]));
    }
    const std::pair<int, const char*> status[] = {{-2, ""}, {-1, ""}, {0, "4275/255"}, {1, "1261/255"},
                                                  {2, "5289/255"}, {3, "4616/255"}, {4, "6160/255"}, {5, ""}};
    for (const auto& [value, text] : status) {
        SCOPED_TRACE(value);
        const auto t = TSchedulerTask::Deserialize(QStringLiteral(R"({"STATUS":%1})").arg(value));
        EXPECT_EQ(t->GetSTATUSDESC(), QLatin1StringView(text));
    }
}
