// The short form of a failure that a user reads: the cause without the
// statement the database layer quotes.
#include "app/failure_text.h"
#include "app/route_a.h"
#include "app/run_lock.h"
#include "app/update_texts.h"
#include "app/user_list_reader.h"
#include "core/session_language.h"
#include "common/qt_print.h"

#include <QLocale>
#include <QSet>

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
        {"a sentence for the user, then the database's message on its own line",
         QStringLiteral("Cariler yazılamadı; bildirin.\n7 : Yapılamadı! Invalid object name 'X'.(KovaraMS-42S02,208)"),
         QStringLiteral("Cariler yazılamadı; bildirin.\n7 : Yapılamadı! Invalid object name 'X'.(KovaraMS-42S02,208)")},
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

// Each failure reaches its user with the sentence of its kind; the kind
// survives being made the update's failure, and the cause stays behind it.
TEST(UpdateFailure, EachKindOfFailureLeadsWithItsOwnSentenceAndKeepsItsCause)
{
    struct Case {
        const char* What;
        std::exception_ptr Failure;
        TUpdateFailureKind Kind;
    };
    const Case cases[] = {
        {"download", std::make_exception_ptr(EUserListDownloadError(QStringLiteral("HTTP 503"))),
         TUpdateFailureKind::Download},
        {"document", std::make_exception_ptr(EUserListFormatError(QStringLiteral("<html>"))),
         TUpdateFailureKind::ListFormat},
        {"value", std::make_exception_ptr(EUserListValueError(QStringLiteral("Alias"))), TUpdateFailureKind::ListFormat},
        {"removal guard", std::make_exception_ptr(EPartyRemovalRefused(QStringLiteral("142 / 143"))),
         TUpdateFailureKind::Refused},
        {"lock", std::make_exception_ptr(ERunLockBusy(QStringLiteral("busy"))), TUpdateFailureKind::Locked},
        {"disk", std::make_exception_ptr(EListStoreError(QStringLiteral("/tmp"))), TUpdateFailureKind::Disk},
        {"database", std::make_exception_ptr(Exception(QStringLiteral("Invalid object name"))),
         TUpdateFailureKind::Database},
    };
    QSet<QString> sentences;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QString cause;
        try {
            std::rethrow_exception(c.Failure);
        } catch (const std::exception& e) {
            cause = ExceptionMessage(e);
            EXPECT_EQ(UpdateFailureKindOf(e), c.Kind);
            try {
                RaisePartyUpdateFailure(e);
            } catch (const EPartyUpdateFailed& f) {
                EXPECT_EQ(UpdateFailureKindOf(f), c.Kind);
                EXPECT_EQ(f.Message(), UpdateFailureSentence(c.Kind) + u'\n' + cause);
                QString detail;
                EXPECT_EQ(UpdateFailureSentence(f, &detail), UpdateFailureSentence(c.Kind));
                EXPECT_EQ(detail, cause);
                // Raised again as it is, not wrapped twice.
                EXPECT_THROW(RaisePartyUpdateFailure(f), EPartyUpdateFailed);
                try {
                    RaisePartyUpdateFailure(f);
                } catch (const EPartyUpdateFailed& again) {
                    EXPECT_EQ(again.Message(), f.Message());
                }
            }
        }
        sentences << UpdateFailureSentence(c.Kind);
    }
    EXPECT_EQ(sentences.size(), 6);
}

// Counts and shares as a Turkish session writes numbers.
TEST(UpdateTexts, CountsAndSharesInTheSessionsNumberFormat)
{
    const QLocale before;
    ApplySessionLanguage(std::uint8_t(0));
    EXPECT_EQ(UpdateCount(1494619), QStringLiteral("1.494.619"));
    EXPECT_EQ(UpdateCount(3), QStringLiteral("3"));
    EXPECT_EQ(UpdatePercent(99.3), QStringLiteral("%99,3"));
    EXPECT_EQ(UpdatePercent(50, 0), QStringLiteral("%50"));
    QLocale::setDefault(before);
}

} // namespace
} // namespace kvx
