// The automation string list and the transaction helpers.
#include "database/kvx_strings.h"
#include "database/transaction_helpers.h"
#include "xquery_test_env.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {

TEST(KvxStrings, ListOperations)
{
    IKvxStringsPtr s(new TKvxStrings());
    // The text splits into two lines. Reading it back puts a line break after each of them, so the
    // result ends with one that the input did not have.
    ASSERT_EQ(s->Set_Text(QStringLiteral("SELECT *\r\nFROM T")), S_OK);
    std::int32_t count = 0;
    s->Get_Count(&count);
    EXPECT_EQ(count, 2);
    QString text;
    s->Get_Text(&text);
    EXPECT_EQ(text, QStringLiteral("SELECT *\r\nFROM T\r\n"));
    EXPECT_EQ(s->Set_Objects(0, QVariant(42)), S_OK);
    QVariant obj;
    s->Get_Objects(0, &obj);
    // The object slot keeps the type of the value, not just its text.
    EXPECT_EQ(obj.typeId(), QMetaType::Int);
    EXPECT_EQ(obj.toInt(), 42);
    EXPECT_NE(s->Set_Objects(1, QVariant(QStringLiteral("abc"))), S_OK);
    QString item;
    // Indexes outside the list come back as a failure code, not as an exception.
    EXPECT_NE(s->Get_Items(5, &item), S_OK);
    EXPECT_NE(s->Delete(-1), S_OK);
    s->Add(QStringLiteral("WHERE A=1"));
    s->Set_Strings(1, QStringLiteral("FROM U"));
    s->Get_Strings(1, &item);
    EXPECT_EQ(item, QStringLiteral("FROM U"));
    // The lines behind the deleted one move up: FROM U goes from index 1 to index 0.
    s->Delete(0);
    s->Get_Items(0, &item);
    EXPECT_EQ(item, QStringLiteral("FROM U"));
    s->Clear();
    s->Get_Count(&count);
    EXPECT_EQ(count, 0);
}

TEST(KvxStrings, BorrowedListOutlivesTheObject)
{
    QStringList list{QStringLiteral("a")};
    {
        // Built on a foreign list, the object works directly on it and does not own it. The
        // caller's list must live longer than the object, and it keeps the appended line
        // afterwards.
        IKvxStringsPtr s(new TKvxStrings(&list));
        s->Append(QStringLiteral("b"));
    }
    EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(KvxStrings, NameBasedCalls)
{
    IPtr<TKvxStrings> s(new TKvxStrings());
    IDispatchPtr d = s.As<IDispatch>();
    ASSERT_TRUE(d);
    QList<DISPID> ids;
    // The ids come back in the order of the names, so ids[0] is AddText and ids[1] is Count.
    ASSERT_EQ(d->GetIDsOfNames({QStringLiteral("AddText"), QStringLiteral("Count")}, &ids), S_OK);
    QVariant result;
    EXPECT_EQ(d->Invoke(ids[0], DISPATCH_METHOD, {QStringLiteral("x")}, &result), S_OK);
    EXPECT_EQ(d->Invoke(ids[1], DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.toInt(), 1);
}

class Transactions : public test::XQueryTestBase {};

TEST_F(Transactions, OnTheThreadsPooledConnection)
{
    // This check has to come first: once a query has been opened on this thread, there is a
    // connection to commit on.
    EXPECT_FALSE(LoggedCommitTrans());   // no query opened yet on this thread
    Exec(QStringLiteral("CREATE TABLE TX (ID INT NOT NULL)"));
    TXQuery q;
    q.RecSQL(QStringLiteral("SELECT * FROM TX"));
    EXPECT_TRUE(LoggedRollbackTrans());   // nothing to roll back: no error
    ASSERT_TRUE(LoggedBeginTrans());
    TXQuery w;
    // The insert runs through a second query object, yet the rollback removes it. Both queries
    // must therefore share the thread's connection and its transaction.
    w.Execute(QStringLiteral("INSERT INTO TX (ID) VALUES (1)"));
    EXPECT_TRUE(LoggedRollbackTrans());
    EXPECT_TRUE(Rows(QStringLiteral("SELECT ID FROM TX")).isEmpty());
    ASSERT_TRUE(LoggedBeginTrans());
    w.Execute(QStringLiteral("INSERT INTO TX (ID) VALUES (2)"));
    EXPECT_TRUE(LoggedCommitTrans());
    // Only the committed 2 is there. The 1 was taken back by the rollback before.
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM TX")), QStringList{QStringLiteral("2")});
}

} // namespace
