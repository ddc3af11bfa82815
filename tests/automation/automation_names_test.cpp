// Every member the type libraries list for the key/value store, the query
// object, its fields and its field definitions is reached by name, as a
// script engine reaches it.
#include "automation/query/kvx_com_query.h"
#include "automation/query/kvx_fields.h"
#include "automation/registry/kovara_registry.h"
#include "automation_test_env.h"

#include "database/kvx_strings.h"
#include "platform/type_library.h"

#include <QSet>

using namespace kvx;

namespace {

// One name-based call: a property read (and, for a writable one, the value
// read written back), or a method call with arguments.
struct NameCall {
    QString member;
    enum Kind { Get, GetPut, Call } kind;
    QVariantList args;
    bool refuses = false;   // the operation itself fails, with its message
};

class Names : public test::AutomationTest {
protected:
    // Calls each entry in order and checks that the table covers every member
    // of the object's type information.
    static void Walk(const IDispatchPtr& object, const std::vector<NameCall>& calls)
    {
        std::shared_ptr<const TTypeInfo> info;
        ASSERT_EQ(object->GetTypeInfo(0, &info), S_OK);
        QSet<QString> walked;
        for (const NameCall& c : calls) {
            SCOPED_TRACE(c.member.toStdString());
            walked.insert(c.member);
            QList<DISPID> ids;
            ASSERT_EQ(object->GetIDsOfNames({c.member}, &ids), S_OK);
            QVariant result;
            const std::uint16_t flags = c.kind == NameCall::Call ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
            HRESULT hr = object->Invoke(ids.first(), flags, c.args, &result);
            if (Succeeded(hr) && c.kind == NameCall::GetPut)
                hr = object->Invoke(ids.first(), DISPATCH_PROPERTYPUT, c.args + QVariantList{result}, nullptr);
            if (c.refuses) {
                EXPECT_TRUE(Failed(hr));
                for (HRESULT dispatchFailure : {DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH})
                    EXPECT_NE(hr, dispatchFailure);
                const auto error = GetErrorInfo();
                ASSERT_TRUE(error.has_value());
                EXPECT_FALSE(error->Description.isEmpty());
            } else {
                EXPECT_EQ(hr, S_OK) << GetErrorInfo().value_or(TErrorInfo{}).Description.toStdString();
            }
        }
        for (const QString& member : info->Members)
            EXPECT_TRUE(walked.contains(member)) << member.toStdString() << " is not walked";
    }
};

TEST_F(Names, KeyValueStore)
{
    IKvxRegistryPtr store(new KovaraRegistry(CurrentStackGlobal(), false));
    const std::vector<NameCall> calls = {
        {"OpenKey", NameCall::Call, {QStringLiteral("walk"), true}},
        {"WriteBool", NameCall::Call, {QStringLiteral("B"), true}},
        {"WriteDate", NameCall::Call, {QStringLiteral("D"), 45000.5}},
        {"WriteFloat", NameCall::Call, {QStringLiteral("F"), 1.5}},
        {"WriteInteger", NameCall::Call, {QStringLiteral("I"), 3}},
        {"WriteString", NameCall::Call, {QStringLiteral("S"), QStringLiteral("text")}},
        {"ReadBool", NameCall::Call, {QStringLiteral("B")}},
        {"ReadDate", NameCall::Call, {QStringLiteral("D")}},
        {"ReadFloat", NameCall::Call, {QStringLiteral("F")}},
        {"ReadInteger", NameCall::Call, {QStringLiteral("I")}},
        {"ReadString", NameCall::Call, {QStringLiteral("S")}},
        {"GetCurrentPath", NameCall::Call, {}},
        {"CloseKey", NameCall::Call, {}},
    };
    Walk(store.As<IDispatch>(), calls);
    const IDispatchPtr d = store.As<IDispatch>();
    DispCall(d, QStringLiteral("OpenKey"), {QStringLiteral("walk"), true});
    EXPECT_EQ(DispCall(d, QStringLiteral("ReadString"), {QStringLiteral("S")}).toString(), QStringLiteral("text"));
    EXPECT_EQ(DispCall(d, QStringLiteral("ReadDate"), {QStringLiteral("D")}).toDouble(), 45000.5);
    EXPECT_EQ(DispCall(d, QStringLiteral("GetCurrentPath")).toString(), QStringLiteral("0\\1\\ADMIN_DEMO_1_5\\WALK"));
    // A failure by name carries the operation's message.
    DispCall(d, QStringLiteral("CloseKey"));
    try {
        DispCall(d, QStringLiteral("ReadString"), {QStringLiteral("S")});
        ADD_FAILURE() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Kovara key/AName value cannot be null"));
    }
}

TEST_F(Names, QueryFieldsAndDefinitions)
{
    Exec(QStringLiteral("CREATE TABLE PARTY (ID INT NOT NULL PRIMARY KEY, TITLE VARCHAR(40) NULL, AMOUNT FLOAT NULL)"));
    Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE, AMOUNT) VALUES (1, 'Bir', 1.5)"));
    Exec(QStringLiteral("INSERT INTO PARTY (ID, TITLE, AMOUNT) VALUES (2, 'İki', 2.5)"));
    IKvxDalvenorPtr query(new TKvxComQuery(nullptr, CurrentStackGlobal()));
    query->Set_RightChecking(VARIANT_FALSE);   // no rights system here: Post would be refused
    const IDispatchPtr q = query.As<IDispatch>();
    IKvxStringsPtr keys(new TKvxStrings());
    keys->Add(QStringLiteral("1"));
    keys->Set_Objects(0, 1);
    const QVariant keyList = QVariant::fromValue(keys.As<IDispatch>());
    const QString select = QStringLiteral("SELECT ID, TITLE, AMOUNT FROM PARTY ORDER BY ID");
    const std::vector<NameCall> calls = {
        {"RecSQL", NameCall::Call, {select}},
        {"First", NameCall::Call, {}},
        {"Next", NameCall::Call, {}},
        {"Last", NameCall::Call, {}},
        {"Prior", NameCall::Call, {}},
        {"MoveBy", NameCall::Call, {1}},
        {"NextEOFCheck", NameCall::Call, {true}},
        {"PriorBOFCheck", NameCall::Call, {true}},
        {"Found", NameCall::Get, {}},
        {"EOF", NameCall::Get, {}},
        {"BOF", NameCall::Get, {}},
        {"Fields", NameCall::Get, {0}},
        {"FieldCount", NameCall::Get, {}},
        {"IsEmpty", NameCall::Get, {}},
        {"FieldByName", NameCall::Call, {QStringLiteral("TITLE")}},
        {"FieldDefs", NameCall::Get, {}},
        {"AssignFieldDefs", NameCall::Call, {1}},
        {"RecStatus", NameCall::Get, {}},
        {"State", NameCall::Get, {}},
        {"IsCursonOpen", NameCall::Call, {}},
        {"GetRecordSize", NameCall::Call, {}},
        {"GetRecord", NameCall::Call, {0, 0, false}, true},
        {"GetFieldData", NameCall::Call, {0, 0}, true},
        {"SetFieldData", NameCall::Call, {0, 0}, true},
        {"FreeRecordBuffer", NameCall::Call, {0}, true},
        {"WhereValues", NameCall::Get, {0}, true},
        {"FindKey", NameCall::Call, {keyList}},
        {"FindValues", NameCall::Get, {0}},
        {"GetFilter", NameCall::Call, {}},
        {"IntXqAdr", NameCall::Get, {}},
        {"Clone", NameCall::Call, {}},
        {"Params", NameCall::GetPut, {0}},
        {"Active", NameCall::GetPut, {}},
        {"SQL", NameCall::GetPut, {}},
        {"SQLText", NameCall::GetPut, {}},
        {"TableName", NameCall::GetPut, {}},
        {"MasterFields", NameCall::GetPut, {}},
        {"MasterFieldText", NameCall::GetPut, {}},
        {"Edit", NameCall::Call, {}},
        {"AfterDeleteOpr", NameCall::GetPut, {}},
        {"AfterInsertOpr", NameCall::GetPut, {}},
        {"AfterOpenOpr", NameCall::GetPut, {}},
        {"AfterUpdateOpr", NameCall::GetPut, {}},
        {"DatabaseName", NameCall::GetPut, {}},
        {"DatabaseType", NameCall::GetPut, {}},
        {"DefaultDatabase", NameCall::GetPut, {}},
        {"DeleteWarning", NameCall::GetPut, {}},
        {"ExtraFields", NameCall::GetPut, {}},
        {"LockDateFields", NameCall::GetPut, {}},
        {"Log", NameCall::GetPut, {}},
        {"Password", NameCall::GetPut, {}},
        {"ReportQuery", NameCall::GetPut, {}},
        {"RightChecking", NameCall::GetPut, {}},
        {"SuppFieldCount", NameCall::GetPut, {}},
        {"SuppTableName", NameCall::GetPut, {}},
        {"UserName", NameCall::GetPut, {}},
        {"DBHostName", NameCall::GetPut, {}},
        {"KovaraProgram", NameCall::GetPut, {}},
        {"FromGrid", NameCall::GetPut, {}},
        {"CQEvents", NameCall::GetPut, {}},
        {"IsItWorkplace", NameCall::GetPut, {}},
        {"KvxTransac", NameCall::GetPut, {}},
        {"PacketSize", NameCall::GetPut, {}},
        {"CustomMdlNo", NameCall::GetPut, {}},
        {"CustomPrgNo", NameCall::GetPut, {}},
        {"CustomCaption", NameCall::GetPut, {}},
        {"DateTimeToDB", NameCall::Call, {45000.0}},
        {"FloatToDB", NameCall::Call, {1.5}},
        {"DoWorkPlaceBeforePost", NameCall::Call, {QStringLiteral("walk"), 3, 40}},
        {"DoWorkPlaceAfterPost", NameCall::Call, {}},
        {"AddWorkplacePolicy", NameCall::Call, {QStringLiteral("PARTY")}, true},
        {"DropWorkplacePolicy", NameCall::Call, {QStringLiteral("PARTY")}, true},
        {"ConnectionTest", NameCall::Call, {}},
        {"Open", NameCall::Call, {}},
        {"Insert", NameCall::Call, {}},
        {"Cancel", NameCall::Call, {}},
        {"Post", NameCall::Call, {}},
        {"Execute", NameCall::Call, {QStringLiteral("UPDATE PARTY SET TITLE = TITLE WHERE ID = 0")}},
        {"Close", NameCall::Call, {}},
        {"MakeQueryUniDirect", NameCall::Call, {}},
        {"Delete", NameCall::Call, {}},
        {"SwitchMultiLogin", NameCall::Call, {0, 0, QString(), QStringLiteral("DEMO"), QString(), QString()}},
        {"SwitchIPS", NameCall::Call, {0, 0, QString(), QStringLiteral("DEMO"), QString(), QString(), 12}},
        {"IPSSessionId", NameCall::GetPut, {}},
    };
    Walk(q, calls);

    // The field and the definitions the query hands out, by name as well.
    DispCall(q, QStringLiteral("RecSQL"), {select});
    const IDispatchPtr field = DispCall(q, QStringLiteral("FieldByName"), {QStringLiteral("AMOUNT")}).value<IDispatchPtr>();
    ASSERT_TRUE(field);
    Walk(field, {
                    {"FieldName", NameCall::Get, {}},
                    {"DataType", NameCall::Get, {}},
                    {"AsString", NameCall::GetPut, {}},
                    {"AsInteger", NameCall::GetPut, {}},
                    {"AsDateTime", NameCall::GetPut, {}},
                    {"AsVariant", NameCall::GetPut, {}},
                    {"AsFloat", NameCall::GetPut, {}},
                    {"DisplayText", NameCall::Get, {}},
                });
    const IDispatchPtr defs = DispGetProperty(q, QStringLiteral("FieldDefs")).value<IDispatchPtr>();
    ASSERT_TRUE(defs);
    Walk(defs, {
                   {"FieldNo", NameCall::Call, {0}},
                   {"InternalCalcField", NameCall::Call, {0}},
                   {"Required", NameCall::Call, {0}},
                   {"DataType", NameCall::Call, {0}},
                   {"Precision", NameCall::Call, {0}},
                   {"Size", NameCall::Call, {1}},
                   {"Name", NameCall::Call, {1}},
                   {"Count", NameCall::Get, {}},
               });
    EXPECT_EQ(DispCall(defs, QStringLiteral("Name"), {1}).toString(), QStringLiteral("TITLE"));
    EXPECT_EQ(DispGetProperty(defs, QStringLiteral("Count")).toInt(), 3);
}

} // namespace
