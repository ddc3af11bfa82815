// The short form of a failure that a user reads: the cause without the
// statement the database layer quotes.
#include "app/failure_text.h"
#include "common/qt_print.h"

#include <gtest/gtest.h>

namespace kvx {
namespace {

// A batch of list rows as the route sends it: far more than a screen.
QString LongBatch()
{
    QString sql = QStringLiteral("INSERT INTO KOVARA..TMPEFATCARI\r\n");
    for (int i = 0; i < 2000; ++i)
        sql += QStringLiteral("SELECT '%1','urn:mail:defaultpk@firma.com.tr','Firma Ltd. Şti.','Özel','2020-05-06',0,'E'\r\n"
                              "UNION ALL\r\n")
                   .arg(1000000000 + i);
    return sql;
}

TEST(FailureSummary, KeepsTheHeadingAndTheDatabasesMessageAndDropsTheStatement)
{
    const QString batch = LongBatch();
    const QString locked = QStringLiteral("database is locked(KovaraMS-HYT00,1222)");
    struct Case {
        const char* What;
        QString Message;
        QString Summary;
    };
    const Case cases[] = {
        {"a plain message keeps its lines", QStringLiteral("T15/0/1054\r\nThe server answered HTTP 500"),
         QStringLiteral("T15/0/1054\nThe server answered HTTP 500")},
        {"an unclassified error: statement, then the database's message",
         QStringLiteral("DBQuery : \r\nSQL : ") + batch + QStringLiteral("\r\n") + locked + QStringLiteral("\r\n"), locked},
        {"a route's heading before the quoted statement",
         QStringLiteral("7 : Efatura Cari Güncellemesi Yapılamadı! DBQuery : q\r\nSQL : ") + batch
             + QStringLiteral("\r\n") + locked,
         QStringLiteral("7 : Efatura Cari Güncellemesi Yapılamadı! ") + locked},
        {"the statement quoted again after the message",
         QStringLiteral("SQL : ") + batch + QStringLiteral("\r\n") + locked + QStringLiteral("\r\n") + batch, locked},
        {"several database messages: the first",
         QStringLiteral("SQL : SELECT 1\r\nInvalid column name 'X'.(KovaraMS-42S22,207)\r\n"
                        "Statement(s) could not be prepared.(KovaraMS-42000,8180)"),
         QStringLiteral("Invalid column name 'X'.(KovaraMS-42S22,207)")},
        {"a classified error: its heading, not the statement",
         QStringLiteral("Bu kayıt daha önce girilmiş!\r\n\r\nDBQuery : q\r\nSQL : ") + batch,
         QStringLiteral("Bu kayıt daha önce girilmiş!")},
        {"an untagged error after the statement",
         QStringLiteral("DBQuery : q\r\nSQL : SELECT 1\r\nSELECT 2\r\nText 1409 not found\r\n"),
         QStringLiteral("Text 1409 not found")},
        {"a tagged message without a quoted section, after a heading",
         QStringLiteral("OnAfterConnect:\r\nLogin failed(KovaraMS-28000,18456)\r\nSET ANSI_NULLS ON"),
         QStringLiteral("OnAfterConnect: Login failed(KovaraMS-28000,18456)")},
        {"a client's own message", QStringLiteral("SQL : SELECT :P\r\nParameter 'P' not found(KovaraADO)\r\n"),
         QStringLiteral("Parameter 'P' not found(KovaraADO)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(FailureSummary(c.Message), c.Summary);
    }
}

TEST(FailureSummary, IsCutToAFewLinesOfAFewHundredCharacters)
{
    const QString wide(1000, u'x');
    const QString cut = FailureSummary(wide);
    EXPECT_EQ(cut.size(), FailureSummaryLineLength);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));

    const QString many = QStringLiteral("one\ntwo\n\nthree\nfour\nfive");
    EXPECT_EQ(FailureSummary(many), QStringLiteral("one\ntwo\nthree ") + QChar(0x2026));

    // A database message longer than a line is cut as well.
    const QString message = QStringLiteral("SQL : SELECT 1\r\n") + wide + QStringLiteral("(KovaraMS-42000,102)");
    EXPECT_EQ(FailureSummary(message).size(), FailureSummaryLineLength);
}

} // namespace
} // namespace kvx
