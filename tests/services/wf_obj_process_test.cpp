// The workflow's processing outside a user's decision: overdue delegation
// with an injected clock and the calendar's holidays, the administrator's
// works, the conversion of the old path settings, path changes.
#include "workflow_test_env.h"

#include "database/xquery.h"
#include "services/wf_obj_process.h"
#include "services/workflow_objects.h"

namespace kvx::test {
namespace {

// Runs the overdue, conversion, path-change and settings code against the embedded database and
// compares the rows it leaves, read back as text. Most tests start an approval on P1 as user 11
// and approve its first step, which leaves users 21 and 22 waiting, then call a WFObjProcess
// function. Time passes only when a test assigns Now, which the workflow clock reads, so Now has
// to be set before the call that should see it. Due times are TDateTime values counted in days,
// which lets whole days be added as plain numbers.
TDateTime Plus(TDateTime Date, int Days) { return TDateTime(Date.Value() + Days); }

class WfObjProcessTest : public WorkflowTestBase {
protected:
    // A document of user 11 approved by him at 10:00: users 21 and 22 wait.
    std::int32_t StartAndApproveFirst()
    {
        // Each call makes 11 the session user again, whoever was set before, so a test may start
        // several approvals.
        S().SetKovara_User(11);
        TWorkFlowTra tra;
        tra.PATHKODU = QStringLiteral("P1");
        tra.DURUMU = TWFDurum::wfDBeklemede;
        tra.WFONTABLES = QStringLiteral("TblSipamas");
        tra.WFPROCESSTYPE = TWFProcessType::wfProInsert;
        tra.ExecMainProcess(TWFProcessType::wfProNone);
        QString sql;
        // INCKEYNO holds the approval number only after ExecMainProcess has written the first row,
        // so the query text has to be built after it.
        WFObjProcess::GetSQLText(WfObjProcessCaller::wfCallPathChange, QStringLiteral("P1"), sql, tra.INCKEYNO);
        TXQuery row;
        EXPECT_TRUE(row.RecSQL(sql));
        WFObjProcess::ObjProcess(TWFDurum::wfDOnaylanmis, row, nullptr);
        return tra.INCKEYNO;
    }
    // Assignments is the raw text of the SET list, so one call can change several columns. The row
    // is chosen by user alone, without the path code.
    void SetPathUser(int User, const QString& Assignments)
    {
        Exec(QStringLiteral("UPDATE TBLWORKPATHTRA SET %1 WHERE KULLANICINO = %2").arg(Assignments).arg(User));
    }
    void Holiday(const char* Day) { Exec(QStringLiteral("INSERT INTO KOVARA..TAKVIMTRA (TARIH) VALUES ('%1')").arg(QLatin1String(Day))); }
};

// User 21's work enters at 10:00 with a delay of 90 minutes, so it is due at 11:30. The run at
// 11:29 must leave it alone and the one at 11:31 must hand it on.
TEST_F(WfObjProcessTest, AWorkIsHandedOnOnlyOnceItsDelayHasPassed)
{
    SetPathUser(21, QStringLiteral("SURE = 90"));
    StartAndApproveFirst();
    // Starting without the administrator right lets the last check show that the run leaves no
    // such right behind in the session.
    S().SetAdminMi(false);
    const QStringList waiting = {"11|O|11", "21|B|NULL", "22|B|NULL"};
    Now = At(2, 11, 29);
    WFObjProcess::DelegateExpiredWorks();
    EXPECT_EQ(FlowRows(), waiting);
    Now = At(2, 11, 31);
    WFObjProcess::DelegateExpiredWorks();
    // The parallel work of 22 closes together with 21's, as state G with 21 as closing user,
    // although 22's own delay is 0. Order 3 then opens for 31.
    EXPECT_EQ(FlowRows(), QStringList({"11|O|11", "21|G|21", "22|G|21", "31|B|NULL"}));
    EXPECT_FALSE(S().AdminMi()) << "the run's administrator right outlived it";
}

// With OVERDUETIPI 'Y' the work skips user 31 and goes straight to 99 at order 255. With C_YEDEK1
// 'E' nothing is closed, so 22's waiting row stays the newest.
TEST_F(WfObjProcessTest, OverdueWorksGoToTheAdministratorStepOrStayWithAnAdministrator)
{
    struct Case {
        const char* Name;
        QString Assignments;   // of user 21's path row
        QString LastRow;
    };
    for (const Case& c : {Case{"to the final step", QStringLiteral("SURE = 30, OVERDUETIPI = 'Y'"), QStringLiteral("99|B|NULL")},
                          Case{"an administrator's work stays", QStringLiteral("SURE = 30, C_YEDEK1 = 'E'"),
                               QStringLiteral("22|B|NULL")}}) {
        SCOPED_TRACE(c.Name);
        // The cases share one database, and rows left by the case before would mix with those
        // checked by last().
        Exec(QStringLiteral("DELETE FROM TBLWORKFLOWTRA"));
        // Each case names only the columns it needs. Without this reset the second case would
        // still carry OVERDUETIPI 'Y' from the first.
        SetPathUser(21, QStringLiteral("SURE = 0, OVERDUETIPI = NULL, C_YEDEK1 = NULL"));
        SetPathUser(21, c.Assignments);
        // The case before left the clock on the 3rd. Started there, the work would have no delay
        // behind it at the run, and "stays" would hold for the wrong reason.
        Now = At(2, 10, 0);
        StartAndApproveFirst();
        Now = At(3, 10, 0);
        WFObjProcess::DelegateExpiredWorks();
        EXPECT_EQ(FlowRows().last(), c.LastRow);
    }
}

// 7 and 8 March 2026 are a Saturday and a Sunday. They count as holidays through their calendar
// rows, and only when the Calendar argument is true.
TEST_F(WfObjProcessTest, ADelayOfAnyLengthIsAddedAndHolidaysMoveTheDueTime)
{
    Holiday("2026-03-07");
    Holiday("2026-03-08");
    struct Case {
        const char* Name;
        TDateTime Entry;
        int Minutes;
        bool Calendar;
        TDateTime Due;
    };
    // At() takes a day of March, so dates past the 31st are built with Plus. 32 days and 5 minutes
    // from the 2nd at 10:00 is the 3rd at 10:05 less a day plus 32, written as 31 days on. With
    // the calendar, 23:00 on the 6th plus 120 minutes falls on the 7th at 01:00, a holiday, and
    // moves to 00:00 on the 9th, not 01:00.
    for (const Case& c : {Case{"90 minutes", At(2, 10, 0), 90, false, At(2, 11, 30)},
                          Case{"over midnight", At(2, 23, 0), 120, false, At(3, 1, 0)},
                          Case{"40 days", At(2, 10, 0), 40 * 1440, false, Plus(At(2, 10, 0), 40)},
                          Case{"32 days 5 minutes", At(2, 10, 0), 32 * 1440 + 5, false, Plus(At(3, 10, 5), 31)},
                          Case{"a working day", At(6, 10, 0), 60, true, At(6, 11, 0)},
                          Case{"into the weekend", At(6, 23, 0), 120, true, At(9, 0, 0)},
                          Case{"weekend without calendar", At(6, 23, 0), 120, false, At(7, 1, 0)}}) {
        SCOPED_TRACE(c.Name);
        // The values are fractions of a day, so the tolerance of 1e-6 is about 0.09 seconds.
        EXPECT_NEAR(WFObjProcess::DueTime(c.Entry, c.Minutes, c.Calendar).Value(), c.Due.Value(), 1e-6);
    }
}

// Two approvals are overdue in one run, the first after a delay of 57600 minutes (40 * 1440). The
// long delay must be handled without keeping the run from reaching the second.
TEST_F(WfObjProcessTest, ALongDelayDoesNotStopLaterDelegations)
{
    SetPathUser(21, QStringLiteral("SURE = 57600"));   // 40 days
    SetPathUser(31, QStringLiteral("SURE = 10"));
    StartAndApproveFirst();                             // 21 and 22 wait
    Now = At(2, 10, 0);
    const std::int32_t second = StartAndApproveFirst();
    TXQuery row;
    QString sql;
    WFObjProcess::GetSQLText(WfObjProcessCaller::wfCallPathChange, QStringLiteral("P1"), sql, second);
    // The added condition picks 21's row out of the two parallel ones, and the decision is then
    // taken for that row.
    ASSERT_TRUE(row.RecSQL(sql + QStringLiteral(" AND WORKFLOWTRA.KULLANICINO = 21")));
    WFObjProcess::ObjProcess(TWFDurum::wfDOnaylanmis, row, nullptr);   // 31 waits on the second
    // 41 days lie past both the 40 days of user 21 and the 10 minutes of user 31.
    Now = Plus(At(2, 10, 0), 41);
    WFObjProcess::DelegateExpiredWorks();
    // The first approval closes 21 and 22 and opens 31, the second closes 31 and opens 99. The 31
    // opened by this run is not overdue yet, so it still waits.
    EXPECT_EQ(Rows(QStringLiteral("SELECT KULLANICINO FROM TBLWORKFLOWTRA WHERE DURUMU = 'G' ORDER BY INCKEYNO")),
              QStringList({"21", "22", "31"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT KULLANICINO FROM TBLWORKFLOWTRA WHERE DURUMU = 'B' ORDER BY INCKEYNO")),
              QStringList({"31", "99"}));
}

// P1 has five users and P2 one. With a row for user -1 on each path that makes eight rows in state
// 'O', and eight more in other states bring the table to 16.
TEST_F(WfObjProcessTest, TheConversionWritesOperatorRowsOnce)
{
    Exec(QStringLiteral("UPDATE TBLWORKPATH SET C_YEDEK1 = 'E', GONDERIMSEKLI = 1"));
    Exec(QStringLiteral("INSERT INTO TBLWORKPATH (SUBE_KODU, PATHKODU, C_YEDEK1, GONDERIMSEKLI) VALUES (1, 'P2', 'H', 0)"));
    Exec(QStringLiteral("INSERT INTO TBLWORKPATHTRA (SUBE_KODU, PATHKODU, KULLANICINO, SIRA) VALUES (1, 'P2', 40, 1)"));
    const QString all = QStringLiteral("SELECT MASPATHCODE, MASUSERCODE, STATUS, DELEGATIONTYPE, EMAIL, EMAILTYPE, "
                                       "EMAILRECEIVER, EMAILDESIGN FROM TBLWORKPATHOPERATOR "
                                       "WHERE STATUS = 'O' ORDER BY MASPATHCODE, MASUSERCODE");
    WFObjProcess::UpgradeSystemForObjProcess();
    const QStringList converted = Rows(all);
    // On P1 the mail setting reaches only the -1 row and the final user 99, as E with type 3. The
    // other users, and all of P2, get H with type 1.
    EXPECT_EQ(converted, QStringList({"P1|-1|O|-1|E|3|-1|H", "P1|11|O|-1|H|1|-1|H", "P1|21|O|-1|H|1|-1|H",
                                      "P1|22|O|-1|H|1|-1|H", "P1|31|O|-1|H|1|-1|H", "P1|99|O|-1|E|3|-1|H",
                                      "P2|-1|O|-1|H|1|-1|H", "P2|40|O|-1|H|1|-1|H"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM TBLWORKPATHOPERATOR")), QStringList({"16"}));
    // A second run must neither add rows nor change the values of those already written.
    WFObjProcess::UpgradeSystemForObjProcess();
    EXPECT_EQ(Rows(all), converted);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM TBLWORKPATHOPERATOR")), QStringList({"16"}));
}

TEST_F(WfObjProcessTest, APathChangeTakesTheWorksBackToTheCreator)
{
    const std::int32_t approval = StartAndApproveFirst();
    // The first argument is the new path and the fifth the old one. The result does not tell
    // whether rows changed: an empty new path gives false and an empty old path true, both without
    // touching a row, while the real change below also gives false.
    EXPECT_FALSE(WFObjProcess::CheckAndUpdatePath(QString(), approval, QString(), nullptr, QStringLiteral("P1"), 11));
    EXPECT_TRUE(WFObjProcess::CheckAndUpdatePath(QStringLiteral("P1"), approval, QString(), nullptr, QString(), 11));
    EXPECT_EQ(FlowRows(), QStringList({"11|O|11", "21|B|NULL", "22|B|NULL"}));
    // The new code matches P1 despite its blanks and lower case, and the change still runs: both
    // waiting works close as M and a new one opens for 11.
    EXPECT_FALSE(WFObjProcess::CheckAndUpdatePath(QStringLiteral(" p1 "), approval, QString(), nullptr,
                                                  QStringLiteral("P1"), 11));
    EXPECT_EQ(FlowRows(), QStringList({"11|O|11", "21|M|21", "22|M|21", "11|B|NULL"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT DISTINCT PATHKODU FROM TBLWORKFLOWTRA")), QStringList({"P1"}));
}

TEST_F(WfObjProcessTest, APathChangeToAnotherCodeMovesOnlyThatApprovalsWaitingWorkOfTheUser)
{
    const std::int32_t approval = StartAndApproveFirst();
    // The same user waits on another approval of the old path: not moved.
    Exec(QStringLiteral("INSERT INTO TBLWORKFLOWTRA (SUBE_KODU, PATHKODU, KULLANICINO, DURUMU, ONAYNUMARASI) "
                        "VALUES (1, 'P1', 11, 'B', %1)")
             .arg(approval + 100));
    EXPECT_FALSE(WFObjProcess::CheckAndUpdatePath(QStringLiteral("P2"), approval, QString(), nullptr,
                                                  QStringLiteral("P1"), 11));
    // Subtracting the approval number makes the expected rows independent of the keys handed out.
    // Closed rows keep P1, and only the newly opened one carries P2.
    EXPECT_EQ(Rows(QStringLiteral("SELECT KULLANICINO, DURUMU, PATHKODU, ONAYNUMARASI - %1 FROM TBLWORKFLOWTRA "
                                  "ORDER BY INCKEYNO")
                       .arg(approval)),
              QStringList({"11|O|P1|0", "21|M|P1|0", "22|M|P1|0", "11|B|P1|100", "11|B|P2|0"}));
}

// The key is path, user and state. The second case repeats the first one's key, so four saves
// leave three rows.
TEST_F(WfObjProcessTest, OperatorSettingsAreSavedPerPathUserAndStateAndReadBack)
{
    struct Case {
        const char* Name;
        int User;
        const char* Status;
        int Delegation;
        bool Email;
        int MailType;
        const char* Design;
    };
    const Case cases[] = {{"with mail and design", 21, "O", 2, true, 3, "TASARIM-7"},
                          {"the same key again replaces it", 21, "O", 1, false, 1, ""},
                          {"another state of the user", 21, "R", 0, true, 2, "R1"},
                          {"another user", 22, "O", 1, true, 1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TOperationalBehavior saved(QStringLiteral("P1"), c.User, QLatin1String(c.Status));
        saved.SetValues(QStringLiteral("P1"), c.User, QLatin1String(c.Status), c.Delegation, 31, c.Email, c.MailType,
                        99, !QLatin1String(c.Design).isEmpty(), QLatin1String(c.Design));
        saved.WriteObjectToDB();
        // A second object built from the key alone has to load what was saved, so the checks below
        // read the database and not the values just set.
        const TOperationalBehavior read(QStringLiteral("P1"), c.User, QLatin1String(c.Status));
        EXPECT_EQ(WFDelegationTypeCode(read.DelegationType), c.Delegation);
        EXPECT_EQ(read.DelegatedUser, 31);
        EXPECT_EQ(read.Email, c.Email);
        EXPECT_EQ(WFMailTypeCode(read.EmailType), c.MailType);
        EXPECT_EQ(read.EmailReceiver, 99);
        EXPECT_EQ(read.EmailDesignID, QLatin1String(c.Design));
    }
    // EMAILDESIGN holds only E or H, whether a design was given; the design's own text is checked
    // through EmailDesignID above.
    EXPECT_EQ(Rows(QStringLiteral("SELECT SUBE_KODU, MASPATHCODE, MASUSERCODE, STATUS, DELEGATIONTYPE, EMAIL, "
                                  "EMAILTYPE, EMAILDESIGN FROM TBLWORKPATHOPERATOR ORDER BY MASUSERCODE, STATUS")),
              QStringList({"1|P1|21|O|1|H|1|H", "1|P1|21|R|0|E|2|E", "1|P1|22|O|1|E|1|H"}));
}

} // namespace
} // namespace kvx::test
