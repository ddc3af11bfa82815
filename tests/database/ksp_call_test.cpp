// Stored-procedure calls: the call texts of both dialects and a run on the
// embedded database.
#include "xquery_test_env.h"

#include "core/database_dialect.h"
#include "database/db_texts.h"
#include "database/ksp_call.h"

using namespace kvx;

namespace {

// Fills the argument array from index 0. The places after the list keep their empty default, and
// the first empty place ends the call's argument list. The list must not be longer than the array.
TKSPCall::TArgs Args(std::initializer_list<QString> list)
{
    TKSPCall::TArgs a;
    int i = 0;
    for (const QString& s : list)
        a[static_cast<size_t>(i++)] = s;
    return a;
}

TEST(KSPCallText, ArgumentsByTheirPrefixInBothDialects)
{
    struct Case {
        TDataBaseType type;
        QString name;
        TKSPCall::TArgs args;
        QString expected;
    };
    // The first character decides how an argument is written: $ gives a quoted text, # puts the
    // rest in as it stands, and % gives NULL whatever follows it.
    const TKSPCall::TArgs three = Args({QStringLiteral("$abc"), QStringLiteral("#12"), QStringLiteral("%ignored")});
    // The SQL Server names carry a trailing blank, which must not survive in a call without
    // arguments. Oracle keeps its empty parentheses in that case.
    const Case cases[] = {
        {TDataBaseType::dtMsSQL, QStringLiteral("P "), three, QStringLiteral("EXEC P 'abc',12,NULL")},
        {TDataBaseType::dtOracle, QStringLiteral("P"), three, QStringLiteral("Begin P('abc',12,NULL); End;")},
        {TDataBaseType::dtMsSQL, QStringLiteral("P "), {}, QStringLiteral("EXEC P")},
        {TDataBaseType::dtOracle, QStringLiteral("P"), {}, QStringLiteral("Begin P(); End;")},
        {TDataBaseType::dtMsSQL, QStringLiteral("P "), Args({QStringLiteral("$O'K")}), QStringLiteral("EXEC P 'O''K'")},
        // The list ends at the first empty argument.
        {TDataBaseType::dtMsSQL, QStringLiteral("P "), Args({QStringLiteral("#1"), QString(), QStringLiteral("#3")}),
         QStringLiteral("EXEC P 1")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKSPCall::CallText(DialectOf(c.type), c.name, c.args), c.expected);

    TKSPCall::TArgs all;
    // With no empty place left, the whole array is written. The 65 commas counted below separate
    // 66 arguments.
    all.fill(QStringLiteral("#1"));
    const QString call = TKSPCall::CallText(DialectOf(TDataBaseType::dtMsSQL), QStringLiteral("P "), all);
    EXPECT_EQ(call.count(u','), 65);
    EXPECT_TRUE(call.endsWith(QStringLiteral(",1")));

    // An argument without a known prefix raises an error instead of being guessed as text or
    // number.
    EXPECT_THROW(TKSPCall::CallText(DialectOf(TDataBaseType::dtMsSQL), QStringLiteral("P "), Args({QStringLiteral("abc")})),
                 EKvxDataBaseError);
}

class KSPCall : public test::XQueryTestBase {};

TEST_F(KSPCall, RunWritesTheLogRowAndClearsItsArguments)
{
    TKSPCall call;
    call.SetStoredProcName(QStringLiteral("KSP_EXCEPTIONLOG "));
    // Nine arguments, of which five are read back below. The lone % arrives as a NULL version, and
    // the quote in the message is doubled in the call text but single again in the stored row.
    const QStringList args{QStringLiteral("#0"), QStringLiteral("#3"), QStringLiteral("#7"), QStringLiteral("#1"),
                           QStringLiteral("$sa"), QStringLiteral("$PC1"), QStringLiteral("$Cari"), QStringLiteral("%"),
                           QStringLiteral("$O'Neil hatası")};
    for (int i = 0; i < args.size(); ++i)
        call.SetParams(i, args[i]);
    call.Run();
    EXPECT_EQ(Rows(QStringLiteral("SELECT MODUL_NO, PROGRAM_NO, LOGINNAME, MODULVERSIYON, MESAJ FROM KVXEXCEPTIONLOG")),
              QStringList{QStringLiteral("3|7|sa|NULL|O'Neil hatası")});
    // A run empties every argument, so a later call on the same object cannot pick up values from
    // this one.
    for (int i = 0; i < TKSPCall::ArgCount; ++i)
        EXPECT_TRUE(call.Params(i).isEmpty());
    EXPECT_FALSE(call.XQuery().Active());
}

TEST_F(KSPCall, FailuresClearTheArgumentsAndCarryTheCallText)
{
    // This provider turns any number into T plus that number, so the test can recognise which
    // message was raised without depending on its wording.
    SetDBTextProvider({[](int n) { return QStringLiteral("T%1").arg(n); }, {}});
    TKSPCall call;
    call.SetParams(0, QStringLiteral("#1"));
    try {
        call.Run();
        FAIL() << "a call without a procedure name ran";
    } catch (const EKvxDataBaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("T-1415"))) << e.Message().toStdString();
    }
    // The arguments are cleared on the failing path too, even when the call stops for want of a
    // procedure name. The same object can then be filled again for the next call.
    EXPECT_TRUE(call.Params(0).isEmpty());

    call.SetStoredProcName(QStringLiteral("KSP_NOSUCHPROC "));
    call.SetParams(0, QStringLiteral("$x"));
    try {
        call.Run();
        FAIL() << "an unknown procedure ran";
    } catch (const EKvxDataBaseError&) {
        // After a failure the query still holds the complete call text, with the blank after the
        // name and the quoted argument, for use in error reports.
        EXPECT_EQ(call.XQuery().LastErr.ErrSQL, QStringLiteral("EXEC KSP_NOSUCHPROC 'x'"));
    }
    EXPECT_TRUE(call.Params(0).isEmpty());
    ResetDBTextProvider();
}

} // namespace
