// Texts and parameters of the generated INSERT, UPDATE and DELETE, and the
// block they run in, on SQL Server and Oracle.
#include "core/database_dialect.h"
#include "database/database_errors.h"
#include "database/statement_builder.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {

const TDatabaseDialect& MsSql() { return DialectOf(TDataBaseType::dtMsSQL); }
const TDatabaseDialect& Oracle() { return DialectOf(TDataBaseType::dtOracle); }

TEST(StatementBuilder, InsertNamesEveryEditedColumnOnce)
{
    const TGeneratedStatement s = InsertStatement(
        QStringLiteral("TBLCARI"), {{QStringLiteral("KOD"), ftString, QStringLiteral("K1")}, {QStringLiteral("ADI"), ftString, {}}});
    // ADI has no value, yet it keeps its column and its marker and is bound as NULL. Columns,
    // markers and parameters all follow the order of the list passed in.
    EXPECT_EQ(s.Text, QStringLiteral("Insert Into TBLCARI (KOD, ADI)\r\n Values ( :KOD ,  :ADI )\r\n"));
    ASSERT_EQ(s.Params.Count(), 2);
    EXPECT_EQ(s.Params[0].Value.toString(), QStringLiteral("K1"));
    EXPECT_FALSE(s.Params[1].Value.isValid());   // NULL
}

TEST(StatementBuilder, UpdateFindsTheRowByItsSavedKeys)
{
    // One column, one key: the row's own key value, bound under "WhrX_".
    const TGeneratedStatement one = UpdateStatement(QStringLiteral("TBLCARI"), {{QStringLiteral("ADI"), ftString, QStringLiteral("x")}},
                                                    {{QStringLiteral("ID"), ftInteger, false, 7}}, MsSql());
    // The prefix keeps the saved key apart from a new value for the same column: if ID were edited
    // too, :ID would carry the new value and :WhrX_ID the old one.
    EXPECT_EQ(one.Text, QStringLiteral("Update TBLCARI Set ADI =  :ADI  \r\nWhere (ID =  :WhrX_ID ) "));
    ASSERT_EQ(one.Params.Count(), 2);
    // Parameters come in text order, the assigned columns first and the keys after them, so index
    // 1 is the key.
    EXPECT_EQ(one.Params[1].Name, QStringLiteral("WhrX_ID"));
    EXPECT_EQ(one.Params[1].Value.typeId(), QMetaType::QString);   // keys travel as text on SQL Server

    // A key whose saved value was NULL is compared with IS NULL and binds nothing.
    const TGeneratedStatement two = UpdateStatement(
        QStringLiteral("T"), {{QStringLiteral("A"), ftString, 1}, {QStringLiteral("B"), ftString, 2}},
        {{QStringLiteral("K1"), ftString, true, {}}, {QStringLiteral("K2"), ftString, false, QStringLiteral("v")}}, MsSql());
    EXPECT_EQ(two.Text, QStringLiteral("Update T Set A =  :A , B =  :B  \r\nWhere (K1 IS NULL ) And\r\n (K2 =  :WhrX_K2 ) "));
    // Two columns and the one key with a value make 3; K1 stands in the text but has no parameter.
    EXPECT_EQ(two.Params.Count(), 3);
}

TEST(StatementBuilder, OracleBindsDateKeysWithTheirType)
{
    const QDateTime when(QDate(2024, 3, 1), QTime(0, 0));
    const std::vector<TWriteKey> keys{{QStringLiteral("TARIH"), ftDateTime, false, when}, {QStringLiteral("KOD"), ftString, false, QStringLiteral("K")}};
    const TGeneratedStatement s = DeleteStatement(QStringLiteral("T"), keys, Oracle());
    // On Oracle the date key keeps its own type, and its value must come back as a date and time.
    // The string key beside it stays a string.
    EXPECT_EQ(s.Params[0].DataType, ftDateTime);
    EXPECT_EQ(s.Params[0].Value.toDateTime(), when);
    EXPECT_EQ(s.Params[1].DataType, ftString);
    const TGeneratedStatement ms = DeleteStatement(QStringLiteral("T"), keys, MsSql());
    // The same keys on SQL Server: the date key is declared as a string, as the integer key of the
    // update above is.
    EXPECT_EQ(ms.Params[0].DataType, ftString);
}

TEST(StatementBuilder, DeleteComparesNullKeysWithIsNull)
{
    const TGeneratedStatement s = DeleteStatement(
        QStringLiteral("TBLCARI"), {{QStringLiteral("KOD"), ftString, false, QStringLiteral("K1")}, {QStringLiteral("SUBE"), ftInteger, true, {}}},
        MsSql());
    // A delete assigns nothing, so its key markers need no prefix and use the bare column name.
    // SUBE was NULL and binds nothing, which leaves one parameter.
    EXPECT_EQ(s.Text, QStringLiteral("Delete From TBLCARI Where (KOD =  :KOD ) And (SUBE Is Null ) "));
    EXPECT_EQ(s.Params.Count(), 1);
}

TEST(StatementBuilder, SupplementaryUpdateFindsItsRowByTheJoinColumn)
{
    TGeneratedStatement s = SuppUpdateStatement(QStringLiteral("TBLEK"), {{QStringLiteral("NOT1"), ftString, QStringLiteral("n")}},
                                                      QStringLiteral("CARIID"), {QStringLiteral("SUPPIDX"), ftInteger, 5});
    // The join column and the parameter have different names: CARIID is compared in the row, while
    // the marker takes the name SUPPIDX from the last argument.
    EXPECT_EQ(s.Text, QStringLiteral("Update TBLEK Set NOT1 =  :NOT1  \r\nWhere (CARIID =  :SUPPIDX )"));
    // This key keeps its integer type; the call takes no dialect that could turn it into text.
    EXPECT_EQ(s.Params.FindParam(QStringLiteral("SUPPIDX"))->DataType, ftInteger);
}

TEST(StatementBuilder, WritesWithoutKeysAreRefused)
{
    // Without a WHERE part an update or delete would reach every row.
    const std::vector<TWriteColumn> cols{{QStringLiteral("A"), ftString, 1}};
    // The column list is filled, so the empty key list is the only thing that can make this call
    // throw.
    EXPECT_THROW(UpdateStatement(QStringLiteral("T"), cols, {}, MsSql()), EKvxDataBaseError);
    EXPECT_THROW(DeleteStatement(QStringLiteral("T"), {}, MsSql()), EKvxDataBaseError);
}

TEST(StatementBuilder, QueryInformationBlockInBothDialects)
{
    // The dialect is held by reference, which works because DialectOf hands out references that
    // both helpers above pass on.
    struct Case {
        const TDatabaseDialect& dialect;
        QString expected;
    };
    const QString stmt = QStringLiteral("Delete From T Where (K =  :K ) ");
    // The expected texts show the blank at the end of the delete removed before the semicolon.
    // Oracle closes the block with "END;", SQL Server with a bare "END".
    const Case cases[] = {
        {MsSql(), QStringLiteral("BEGIN \r\nEXEC KSP_SETQUERYINFO '<q/>',NULL;\r\nDelete From T Where (K =  :K );\r\n END")},
        {Oracle(), QStringLiteral("BEGIN \r\nKSP_SETQUERYINFO('<q/>',NULL );\r\nDelete From T Where (K =  :K );\r\n END;")},
    };
    for (const Case& c : cases) {
        // The information text is passed as a finished SQL literal, quotes included; the call puts
        // it in as it stands.
        const QString call = c.dialect.QueryInfoCall(QStringLiteral("'<q/>'"));
        // The blank entry in the middle must vanish, since it would otherwise leave a lone
        // semicolon. The blanks and line breaks around the call, visible in the checks below, are
        // trimmed as well.
        EXPECT_EQ(StatementBlock({call, QStringLiteral("  "), stmt}, c.dialect), c.expected);
    }
    EXPECT_EQ(MsSql().QueryInfoCall(QStringLiteral("'i'")), QStringLiteral("EXEC KSP_SETQUERYINFO 'i',NULL  \r\n"));
    EXPECT_EQ(Oracle().QueryInfoCall(QStringLiteral("'i'")), QStringLiteral("\r\nKSP_SETQUERYINFO('i',NULL ) \r\n"));
    // SQL Server needs no sequence and ignores the name; Oracle uses it, trimmed from " SQ " to
    // SQ.
    EXPECT_EQ(MsSql().LastIdentitySQL(QStringLiteral(" SQ ")), QStringLiteral("SELECT @@identity"));
    EXPECT_EQ(Oracle().LastIdentitySQL(QStringLiteral(" SQ ")), QStringLiteral("SELECT SQ.CURRVAL FROM DUAL"));
}

} // namespace
