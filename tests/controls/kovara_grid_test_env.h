#pragma once
// A session on an embedded company database with a numbered table for the
// SQL-bound grid tests: TBLGRIDROW (ID 1..n, KOD 'K0001'..., TUTAR ID * 1.5).
#include "database/xquery_test_env.h"
#include "forms/form_test_env.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

namespace kvx::test {

class GridTableTestBase : public XQueryTestBase {
protected:
    GridTableTestBase() { SetCurrentSLGlobal(ISLGlobalPtr(new TTextCatalogue)); }
    ~GridTableTestBase() override { SetCurrentSLGlobal(nullptr); }

    void CreateRows(int Count)
    {
        Exec(QStringLiteral("CREATE TABLE TBLGRIDROW (ID INT NOT NULL PRIMARY KEY, KOD VARCHAR(10) NULL, "
                            "ADI VARCHAR(30) NULL, TUTAR FLOAT NULL)"));
        // Written straight into the file: large tables take a moment only.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((Env.DataDir() + QStringLiteral("/TESTCO.sqlite")).toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO TBLGRIDROW (ID, KOD, ADI, TUTAR) VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
        for (int i = 1; i <= Count; ++i) {
            const QByteArray kod = QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0')).toUtf8();
            const QByteArray adi = QStringLiteral("Ad %1").arg(i).toUtf8();
            sqlite3_bind_int(ins, 1, i);
            sqlite3_bind_text(ins, 2, kod.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, adi.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(ins, 4, i * 1.5);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // Runs the event loop until Done() or the time is up.
    template <class F>
    static bool WaitFor(F Done, int Ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!Done() && t.elapsed() < Ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return Done();
    }
};

} // namespace kvx::test
