// Fields and field definitions handed out by the automation query object.
#include "automation/query/kvx_com_query.h"
#include "automation/query/kvx_fields.h"
#include "automation_test_env.h"

using namespace kvx;

namespace {

// Each test starts with a query already open on two rows. Row 1 has a value in each column, while
// row 2 leaves the three nullable ones empty, so moving ahead once is enough to test missing data.
class Fields : public test::AutomationTest {
protected:
    void SetUp() override
    {
        // The column order matters, because later tests address columns by zero-based index: TITLE
        // is 1, PRICE 2, AMOUNT 3 and REGDATE 4. The SELECT below repeats this order.
        Exec(QStringLiteral("CREATE TABLE ITEM (ID INT NOT NULL PRIMARY KEY, TITLE VARCHAR(30) NOT NULL, "
                            "PRICE DECIMAL(12,2) NULL, AMOUNT FLOAT NULL, REGDATE DATETIME NULL)"));
        // The title is text that also parses as a number, and 0.25 has an exact binary form, so it
        // can be compared without a tolerance.
        Exec(QStringLiteral("INSERT INTO ITEM (ID, TITLE, PRICE, AMOUNT, REGDATE) "
                            "VALUES (1, '42', 12.5, 0.25, '2024-03-01')"));
        Exec(QStringLiteral("INSERT INTO ITEM (ID, TITLE) VALUES (2, 'İkinci')"));
        Query = IKvxDalvenorPtr(new TKvxComQuery(nullptr, CurrentStackGlobal()));
        WordBool found = VARIANT_FALSE;
        // ORDER BY ID makes row 1 current after opening. A failed ASSERT in SetUp keeps the test
        // body from running on a query that never opened.
        ASSERT_EQ(Query->RecSQL(QStringLiteral("SELECT ID, TITLE, PRICE, AMOUNT, REGDATE FROM ITEM ORDER BY ID"),
                                &found),
                  S_OK);
    }
    // Looks the field up anew on each call. Tests about a field's lifetime therefore keep the
    // returned pointer instead of calling this again.
    IKvxFieldPtr Field(const char* name)
    {
        IDispatchPtr f;
        EXPECT_EQ(Query->FieldByName(QString::fromLatin1(name), &f), S_OK);
        return f.As<IKvxField>();
    }
    IKvxDalvenorPtr Query;
};

TEST_F(Fields, ValuesReadAndWriteThroughTheQuerysField)
{
    std::int32_t type = -1;
    Field("ID")->Get_DataType(&type);
    EXPECT_EQ(type, ftInteger);
    Field("TITLE")->Get_DataType(&type);
    EXPECT_EQ(type, ftString);
    Field("AMOUNT")->Get_DataType(&type);
    EXPECT_EQ(type, ftFloat);
    Field("REGDATE")->Get_DataType(&type);
    EXPECT_EQ(type, ftDateTime);

    std::int32_t i = 0;
    ASSERT_EQ(Field("TITLE")->Get_AsInteger(&i), S_OK);   // the text "42" reads as a number
    EXPECT_EQ(i, 42);
    double f = 0;
    Field("AMOUNT")->Get_AsFloat(&f);
    EXPECT_EQ(f, 0.25);
    QString text;
    Field("REGDATE")->Get_DisplayText(&text);
    // A TDateTime counts days from 1899-12-30, so 45352.0 is midnight on 2024-03-01. Formatting it
    // with the same function keeps the check independent of the date format in use.
    EXPECT_EQ(text, DateTimeToStr(TDateTime(45352.0)));
    QVariant v;
    Field("ID")->Get_AsVariant(&v);
    EXPECT_EQ(v.toInt(), 1);

    Query->Next();
    // Row 2 is now current, and the conversion error has to quote the text that could not be read
    // as a number.
    test::ExpectFailure(Field("TITLE")->Get_AsInteger(&i), QStringLiteral("İkinci"));
    Field("REGDATE")->Get_DisplayText(&text);
    EXPECT_EQ(text, QString()) << "no date shows nothing";

    // The query was made for editing: a written value reads back.
    IKvxFieldPtr title = Field("TITLE");
    ASSERT_EQ(title->Set_AsString(QStringLiteral("yeni")), S_OK);
    title->Get_AsString(&text);
    EXPECT_EQ(text, QStringLiteral("yeni"));
}

TEST_F(Fields, AFieldFollowsItsColumnAndFailsOnceItIsGone)
{
    IKvxFieldPtr title = Field("TITLE");
    IDispatchPtr byIndex;
    ASSERT_EQ(Query->Get_Fields(1, &byIndex), S_OK);
    QString name;
    byIndex.As<IKvxField>()->Get_FieldName(&name);
    EXPECT_EQ(name, QStringLiteral("TITLE"));

    WordBool found = VARIANT_FALSE;
    // The held field is not fetched again, so it must find TITLE in the new result by itself.
    Query->RecSQL(QStringLiteral("SELECT ID, TITLE FROM ITEM WHERE ID = 2"), &found);
    QString text;
    ASSERT_EQ(title->Get_AsString(&text), S_OK);
    EXPECT_EQ(text, QStringLiteral("İkinci")) << "the same column after a reopen";

    // TITLE is absent from this result, so the held field must fail instead of returning its last
    // text.
    Query->RecSQL(QStringLiteral("SELECT ID FROM ITEM"), &found);
    test::ExpectFailure(title->Get_AsString(&text), QStringLiteral("The field TITLE no longer belongs to its query"));
    // The field pointers are still held here, which shows that they do not keep the query alive.
    Query = nullptr;   // the object owned its query
    test::ExpectFailure(title->Get_FieldName(&name), QStringLiteral("no longer belongs"));
}

TEST_F(Fields, DefinitionsAnswerInsideTheirRangeOnly)
{
    IDispatchPtr d;
    ASSERT_EQ(Query->Get_FieldDefs(&d), S_OK);
    const IKvxFieldDefsPtr defs = d.As<IKvxFieldDefs>();
    ASSERT_TRUE(defs);
    std::int32_t count = 0;
    defs->Get_Count(&count);
    EXPECT_EQ(count, 5);

    WordBool required = VARIANT_FALSE;
    // Required follows NOT NULL: TITLE at index 1 has it, AMOUNT at index 3 does not.
    ASSERT_EQ(defs->Get_Required(1, &required), S_OK);
    EXPECT_EQ(required, VARIANT_TRUE);
    defs->Get_Required(3, &required);
    EXPECT_EQ(required, VARIANT_FALSE);
    std::int32_t precision = 0, number = 0, size = 0;
    defs->Get_Precision(2, &precision);
    EXPECT_EQ(precision, 12);
    // Field numbers count from one while indexes count from zero, so index 4 gives 5.
    defs->Get_FieldNo(4, &number);
    EXPECT_EQ(number, 5);
    defs->Get_Size(1, &size);
    EXPECT_EQ(size, 30);

    // These are the nearest indexes outside the range, -1 and 5. The call still returns S_OK, so a
    // caller can only notice a bad index by presetting the output.
    for (std::int32_t index : {-1, count}) {
        QString name = QStringLiteral("untouched");
        std::int32_t type = 99;
        EXPECT_EQ(defs->Get_Name(index, &name), S_OK);
        EXPECT_EQ(defs->Get_DataType(index, &type), S_OK);
        EXPECT_EQ(name, QStringLiteral("untouched"));
        EXPECT_EQ(type, 99);
    }
    // Without a collection every answer is left as the caller had it.
    IKvxFieldDefsPtr none(new TKvxFieldDefs(nullptr));
    std::int32_t kept = 7;
    EXPECT_EQ(none->Get_Count(&kept), S_OK);
    EXPECT_EQ(kept, 7);

    // Building and dropping the definitions changes nothing of the query.
    EXPECT_EQ(Query->AssignFieldDefs(0), S_OK);
    EXPECT_EQ(Query->AssignFieldDefs(1), S_OK);
    std::int32_t fields = 0;
    Query->Get_FieldCount(&fields);
    EXPECT_EQ(fields, 5);
}

} // namespace
