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

#include <cerrno>

#include <gtest/gtest.h>

namespace kvx {
namespace {

// A batch of list rows as the route sends it: far more than a screen.
QString LongBatch()
{
    // Builds an opening line and 2000 rows of two lines each, with ten-digit numbers from
    // 1000000000 to 1000001999: over 200,000 characters, so any part of the statement left in a
    // summary is plain to see.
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
    // The bracketed tag at the end of the line is the mark of a database message. Several cases
    // use this same line, with a different text around it.
    const QString locked = QStringLiteral("database is locked(KovaraMS-HYT00,1222)");
    struct Case {
        const char* What;
        QString Message;
        QString Summary;
    };
    // Lines arrive separated by \r\n or \n and the summary uses \n alone. A heading before a
    // quoted statement is joined to the database's message by one space: "7 : ... Yapılamadı! "
    // plus the locked line. A heading on its own line is joined in the same way when a tagged
    // message follows without a quoted section, but a full sentence ahead of a message with its
    // own heading keeps its line. Text after the first tagged message is dropped.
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
    // The ellipsis counts towards the limit: the cut line is as long as the limit allows, not one
    // character longer.
    EXPECT_EQ(cut.size(), FailureSummaryLineLength);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));

    const QString many = QStringLiteral("one\ntwo\n\nthree\nfour\nfive");
    // The blank line is skipped and not counted. Three lines remain of the five, and a space with
    // an ellipsis after "three" shows that more followed.
    EXPECT_EQ(FailureSummary(many), QStringLiteral("one\ntwo\nthree ") + QChar(0x2026));

    // A database message longer than a line is cut as well.
    const QString message = QStringLiteral("SQL : SELECT 1\r\n") + wide + QStringLiteral("(KovaraMS-42000,102)");
    // The tag stands behind 1000 characters, beyond the cut. The statement must still be dropped
    // and the message shortened to a single line of the limit's length.
    EXPECT_EQ(FailureSummary(message).size(), FailureSummaryLineLength);
}

// Each failure reaches its user with the sentence of its kind; the kind
// survives being made the update's failure, and the cause stays behind it.
TEST(UpdateFailure, EachKindOfFailureLeadsWithItsOwnSentenceAndKeepsItsCause)
{
    // Builds an error as the database layer words it: db(1105, "x") gives
    // "x(KovaraMS-42000,1105)". The classification has only this text to go by. A text must not
    // contain %1 itself, because the second arg would then fill that in place of the number.
    const auto db = [](int native, const char* text) {
        return std::make_exception_ptr(
            Exception(QStringLiteral("%1(KovaraMS-42000,%2)").arg(QString::fromUtf8(text)).arg(native)));
    };
    // The failures are held as exception_ptr so that one table can carry different exception types
    // and each comes back with its real type when rethrown. Place is the expected wording for the
    // user: a folder as "/d klasörü", a database with its file as "DEMO veritabanı
    // (/d/DEMO.sqlite)", a run's file as "... dosyası", and empty where none is known.
    struct Case {
        const char* What;
        std::exception_ptr Failure;
        TUpdateFailureKind Kind;
        QString Place;
    };
    // The exception type alone does not decide the kind. EListStoreError is DiskFull with ENOSPC
    // but TempFolder with ENOTDIR, and ERunFileError is NoPermission with EACCES but DiskFull with
    // ENOSPC. Database error 1222 depends on the holder: process 812 as efatcari gives Locked, as
    // kvx-sql it gives LockedByOther. A database message without a number falls to the general
    // kind Database.
    const Case cases[] = {
        {"download", std::make_exception_ptr(EUserListDownloadError(QStringLiteral("HTTP 503"))),
         TUpdateFailureKind::Download, {}},
        {"document", std::make_exception_ptr(EUserListFormatError(QStringLiteral("<html>"))),
         TUpdateFailureKind::ListFormat, {}},
        {"value", std::make_exception_ptr(EUserListValueError(QStringLiteral("Alias"))), TUpdateFailureKind::ListFormat,
         {}},
        {"removal guard", std::make_exception_ptr(EPartyRemovalRefused(QStringLiteral("142 / 143"))),
         TUpdateFailureKind::Refused, {}},
        {"lock", std::make_exception_ptr(ERunLockBusy(QStringLiteral("busy"))), TUpdateFailureKind::Locked, {}},
        {"list without room", std::make_exception_ptr(EListStoreError(QStringLiteral("/tmp"), ENOSPC, QStringLiteral("/tmp"))),
         TUpdateFailureKind::DiskFull, QStringLiteral("/tmp klasörü")},
        {"temporary folder that is a file",
         std::make_exception_ptr(EListStoreError(QStringLiteral("Not a directory"), ENOTDIR, QStringLiteral("/tmp/x"))),
         TUpdateFailureKind::TempFolder, QStringLiteral("/tmp/x klasörü")},
        {"database", std::make_exception_ptr(Exception(QStringLiteral("Invalid object name"))),
         TUpdateFailureKind::Database, {}},
        {"full disk", db(1105, "Could not allocate space in database 'DEMO' because the disk is full (folder '/var/lib/kovara')"),
         TUpdateFailureKind::DiskFull, QStringLiteral("/var/lib/kovara klasörü")},
        {"server's full log", db(9002, "The transaction log for database 'DEMO' is full"), TUpdateFailureKind::DiskFull,
         QStringLiteral("DEMO veritabanı")},
        {"read-only file",
         db(3906, "Failed to update database \"KOVARA\" because the database is read-only (file '/d/KOVARA.sqlite'): x"),
         TUpdateFailureKind::ReadOnly, QStringLiteral("KOVARA veritabanı (/d/KOVARA.sqlite)")},
        {"permission", db(5120, "Permission denied on database 'DEMO' (folder '/d'): x"), TUpdateFailureKind::NoPermission,
         QStringLiteral("/d klasörü")},
        {"permission with the right that is missing",
         db(5120, "Permission denied on database 'DEMO' (file '/d/DEMO.sqlite-shm'): x. The user 'kovara' may not write the "
                  "file, which belongs to the user 'ali' and the group 'kovara' (mode rw-r--r--)."),
         TUpdateFailureKind::NoPermission, QStringLiteral("DEMO veritabanı (/d/DEMO.sqlite-shm)")},
        {"a run's lock file denied",
         std::make_exception_ptr(ERunFileError(QStringLiteral("lock"), EACCES, QStringLiteral("/d/KOVARA.TMPEFATCARI.lock"))),
         TUpdateFailureKind::NoPermission, QStringLiteral("/d/KOVARA.TMPEFATCARI.lock dosyası")},
        {"a run's lock file on a full disk",
         std::make_exception_ptr(ERunFileError(QStringLiteral("lock"), ENOSPC, QStringLiteral("/d/KOVARA.TMPEFATCARI.lock"))),
         TUpdateFailureKind::DiskFull, QStringLiteral("/d/KOVARA.TMPEFATCARI.lock dosyası")},
        {"empty file", db(5172, "The file of database 'DEMO' is not a valid database file (file '/d/DEMO.sqlite'): the file is empty."),
         TUpdateFailureKind::Damaged, QStringLiteral("DEMO veritabanı (/d/DEMO.sqlite)")},
        {"damaged", db(824, "The database 'KOVARA' is damaged (file '/d/KOVARA.sqlite'): x"), TUpdateFailureKind::Damaged,
         QStringLiteral("KOVARA veritabanı (/d/KOVARA.sqlite)")},
        {"disk error", db(823, "The operating system returned an error on database 'DEMO' (folder '/d'): disk I/O error"),
         TUpdateFailureKind::DiskError, QStringLiteral("/d klasörü")},
        {"lock time-out", db(1222, "Lock request time out period exceeded. The database 'DEMO' (file '/nowhere/DEMO.sqlite') "
                                   "is being written by process 812 (kvx-sql, user ali)."),
         TUpdateFailureKind::LockedByOther, QStringLiteral("DEMO veritabanı (/nowhere/DEMO.sqlite)")},
        {"another update's lock", db(1222, "Lock request time out period exceeded. The database 'DEMO' (file '/d/DEMO.sqlite') "
                                           "is being written by process 812 (efatcari)."),
         TUpdateFailureKind::Locked, QStringLiteral("DEMO veritabanı (/d/DEMO.sqlite)")},
    };
    // Collects the sentence of each kind without its place, so cases of the same kind add only one
    // entry.
    QSet<QString> sentences;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QString cause;
        try {
            // Throwing and catching turns the stored pointer into a reference to the real
            // exception, as the code that reports a failed update would receive it.
            std::rethrow_exception(c.Failure);
        } catch (const std::exception& e) {
            cause = ExceptionMessage(e);
            const TUpdateFailure failure = UpdateFailureOf(e);
            EXPECT_EQ(failure.Kind, c.Kind);
            EXPECT_EQ(failure.Place, c.Place);
            const QString sentence = UpdateFailureSentence(failure);
            // Another update's lock is told as the run lock's: "on this database".
            if (!c.Place.isEmpty() && c.Kind != TUpdateFailureKind::Locked) {
                EXPECT_TRUE(sentence.contains(c.Place)) << sentence.toStdString();
            }
            try {
                // Wraps the failure in an EPartyUpdateFailed. The original stays alive meanwhile,
                // because the table still holds it.
                RaisePartyUpdateFailure(e);
            } catch (const EPartyUpdateFailed& f) {
                EXPECT_EQ(UpdateFailureKindOf(f), c.Kind);
                // Nothing was said about saved data when raising, so the failure has to report
                // that nothing was saved.
                EXPECT_EQ(f.Saved(), TUpdateSaved::No);
                // The message is the sentence, a line break and the untouched cause. The call
                // below takes it apart again, returning the sentence and putting the cause into
                // detail.
                EXPECT_EQ(f.Message(), sentence + u'\n' + cause);
                QString detail;
                EXPECT_EQ(UpdateFailureSentence(f, &detail), sentence);
                EXPECT_EQ(detail, cause);
                // Raised again as it is, not wrapped twice.
                try {
                    RaisePartyUpdateFailure(f);
                } catch (const EPartyUpdateFailed& again) {
                    // Wrapping a second time would put the sentence in front of a message that
                    // already begins with it, so equal messages show that it was passed on
                    // unchanged.
                    EXPECT_EQ(again.Message(), f.Message());
                }
            }
            // This overload takes the kind alone. With the place in the text, two full disks in
            // different folders would count as two sentences.
            sentences << UpdateFailureSentence(c.Kind);
        }
    }
    // The table covers twelve kinds. A smaller number means that two of them share a sentence and
    // a user could not tell them apart; a new kind in the table has to raise it.
    EXPECT_EQ(sentences.size(), 12);
}

// A cause the program states itself leads the sentence; what follows its
// first line (the reader's own words) stays beneath it, the clause is not
// repeated there.
TEST(UpdateFailure, AStatedCauseLeadsTheSentenceAndIsNotRepeatedBeneathIt)
{
    // The text has two lines: the clause that becomes the sentence, and the reader's "illegal
    // value", which must not enter it.
    const EStatedCause cause(QStringLiteral("makine kayıt dosyası /r/machine.json geçerli bir JSON değil (4. satır, "
                                            "1. sütun)\nillegal value"));
    const TUpdateFailure failure = UpdateFailureOf(cause);
    EXPECT_EQ(failure.Kind, TUpdateFailureKind::Stated);
    // The clause gets a capital letter, "makine" becoming "Makine", and is followed by the remark
    // that nothing was changed and by the advice.
    const QString sentence = QStringLiteral("Makine kayıt dosyası /r/machine.json geçerli bir JSON değil (4. satır, 1. "
                                            "sütun); hiçbir şey değiştirilmedi. Sistem yöneticinize bildirin.");
    EXPECT_EQ(UpdateFailureSentence(failure), sentence);
    try {
        RaisePartyUpdateFailure(cause);
    } catch (const EPartyUpdateFailed& e) {
        EXPECT_EQ(e.Kind(), TUpdateFailureKind::Stated);
        // Only the second line stands beneath the sentence. For other kinds the whole cause is
        // placed there, which here would repeat the clause.
        EXPECT_EQ(e.Message(), sentence + QStringLiteral("\nillegal value"));
    }
}

// The words of a storage failure: what happened where, that nothing changed
// (or what was saved before it), what to do; the place and the holder of a
// lock named. (The English words: tests/app/update_program_test.cpp.)
TEST(UpdateFailure, StorageFailuresAreToldInTheSessionsLanguage)
{
    // The failures are built directly, with kind, place and holder, so the wording is checked
    // apart from the recognition of database texts. The test applies no language itself and
    // expects Turkish to be in force when it starts.
    const TUpdateFailure full{TUpdateFailureKind::DiskFull, QStringLiteral("/var/lib/kovara klasörü"), {}, {}};
    const TUpdateFailure locked{TUpdateFailureKind::LockedByOther, QStringLiteral("DEMO veritabanı (/d/DEMO.sqlite)"),
                                QStringLiteral("kvx-sql, PID 812, kullanıcı ali"), {}};
    EXPECT_EQ(UpdateFailureSentence(full), QStringLiteral("Diskte yer kalmadı (/var/lib/kovara klasörü); hiçbir şey "
                                                          "değiştirilmedi. Yer açıp güncellemeyi yeniden başlatın."));
    // The place opens this sentence, while for a full disk it follows in brackets. The holder
    // comes in brackets after the time-out.
    EXPECT_EQ(UpdateFailureSentence(locked),
              QStringLiteral("DEMO veritabanı (/d/DEMO.sqlite) başka bir programın kilidinde kaldı ve bekleme süresi "
                             "doldu (kvx-sql, PID 812, kullanıcı ali); hiçbir şey değiştirilmedi. O bittikten sonra yeniden "
                             "deneyin."));
    // The holder as the database names it: what of it could be told.
    const auto holder = [](const char* Writer) {
        return UpdateFailureOf(Exception(QStringLiteral("Lock request time out period exceeded. The database 'DEMO' (file "
                                                        "'/d/DEMO.sqlite') is being written by %1.(KovaraMS-HYT00,1222)")
                                             .arg(QLatin1String(Writer))))
            .Holder;
    };
    // The parts are put in a new order: from "process 812 (kvx-sql, user ali)" come the program,
    // then the PID, then the user. A part that is missing is left out together with its comma,
    // down to "PID 812" alone.
    EXPECT_EQ(holder("process 812 (kvx-sql, user ali)"), QStringLiteral("kvx-sql, PID 812, kullanıcı ali"));
    EXPECT_EQ(holder("process 812 (kvx-sql)"), QStringLiteral("kvx-sql, PID 812"));
    EXPECT_EQ(holder("process 812 (user ali)"), QStringLiteral("PID 812, kullanıcı ali"));
    EXPECT_EQ(holder("process 812"), QStringLiteral("PID 812"));
    // A permission names the right, the owner and the user of the run, as
    // the database's words give them.
    const TUpdateFailure denied = UpdateFailureOf(
        Exception(QStringLiteral("Permission denied on database 'DEMO' (file '/d/DEMO.sqlite-shm'): x. The user 'kovara' may "
                                 "not write the file, which belongs to the user 'ali' and the group 'kovara' (mode "
                                 "rw-r--r--).(KovaraMS-42000,5120)")));
    EXPECT_EQ(UpdateFailureSentence(denied),
              QStringLiteral("DEMO veritabanı (/d/DEMO.sqlite-shm) için yazma izni yok (sahibi ali, grubu kovara, izinleri "
                             "rw-r--r--; çalıştıran kullanıcı kovara); hiçbir şey değiştirilmedi. Sistem yöneticinize "
                             "bildirin."));
    // The system's reasons in the session's words, the system's own after them.
    EXPECT_EQ(SystemErrorWords(ENOSPC), QStringLiteral("disk dolu (No space left on device)"));
    EXPECT_EQ(SystemErrorWords(EACCES), QStringLiteral("izin yok (Permission denied)"));
    // After a successful save the sentence may not claim that nothing was changed. It states the
    // saved counts first, and then the same cause in lower case, as it now stands in mid-sentence,
    // with the same advice.
    EXPECT_EQ(SavedUpdateSentence(QStringLiteral("6 kullanıcı okundu, 3 cari silindi, 6 cari eklendi"), full),
              QStringLiteral("Cariler güncellendi ve kaydedildi (6 kullanıcı okundu, 3 cari silindi, 6 cari eklendi), "
                             "ancak ardından bir sorun çıktı: diskte yer kalmadı (/var/lib/kovara klasörü). Yer açıp "
                             "güncellemeyi yeniden başlatın."));
    // When the outcome of the save is unknown the text claims neither success nor an unchanged
    // database, and sends the administrator to the table instead.
    EXPECT_EQ(UnknownSaveSentence(TUpdateFailure{TUpdateFailureKind::DiskError, QStringLiteral("/d klasörü"), {}, {}}),
              QStringLiteral("/d klasörü üzerinde disk hatası oldu; cariler kaydedildi mi anlaşılamadı. Sistem "
                             "yöneticiniz TBLEFATCARI tablosunu denetlesin."));

}

// Counts and shares as a Turkish session writes numbers.
TEST(UpdateTexts, CountsAndSharesInTheSessionsNumberFormat)
{
    // A default-constructed QLocale copies the current default. It is kept so that the number
    // format set for this test does not reach the tests that run after it.
    const QLocale before;
    // Language 0 is Turkish, as the expected texts show: a dot between groups of three digits, a
    // comma before decimals and the percent sign in front.
    ApplySessionLanguage(std::uint8_t(0));
    EXPECT_EQ(UpdateCount(1494619), QStringLiteral("1.494.619"));
    // A number below one thousand has no group to separate and stays as it is.
    EXPECT_EQ(UpdateCount(3), QStringLiteral("3"));
    EXPECT_EQ(UpdatePercent(99.3), QStringLiteral("%99,3"));
    // The second argument is the number of decimals: with 0 the share is "%50", without a comma,
    // while the call above leaves it out and shows one decimal.
    EXPECT_EQ(UpdatePercent(50, 0), QStringLiteral("%50"));
    QLocale::setDefault(before);
}

} // namespace
} // namespace kvx
