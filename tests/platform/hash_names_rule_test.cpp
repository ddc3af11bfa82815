// Names that hold "#" (the key columns of user-defined report columns) reach
// the embedded database quoted, wherever the statement names them.
#include "platform/sqlserver_standin_rules.h"

#include <gtest/gtest.h>

using namespace kvx::standin;

TEST(HashNamesRule, NamesWithHashAreQuotedAndNothingElse)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"SELECT A.#SHEETNUM,A.#SATIRNO, B.* FROM T A WHERE A.#SESSIONID='#X'",
         "SELECT A.\"#SHEETNUM\",A.\"#SATIRNO\", B.* FROM T A WHERE A.\"#SESSIONID\"='#X'"},
        {"INSERT INTO T (#ANAHTAR10, KOD) VALUES ('a', 1)", "INSERT INTO T (\"#ANAHTAR10\", KOD) VALUES ('a', 1)"},
        {"SELECT KOD FROM T -- #yorum", "SELECT KOD FROM T -- #yorum"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteHashNames(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}
