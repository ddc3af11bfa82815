#pragma once
// A session on an embedded company (TESTCO, branch 1, user 10) for the
// approval workflow: texts "T<module>/<number>" from a small catalogue, an
// injected clock, the path P1 (orders 1, 2, 2, 3, 255) and two document
// tables. The names the family reaches its workflow tables by without "TBL"
// are views of the shipped schema, written through as on a server.
#include "database/business_area_test_env.h"

#include "common/catalog_texts.h"
#include "common/sl_global_stub.h"
#include "core/exception_engine.h"
#include "core/thread_contexts.h"
#include "database/xquery.h"
#include "services/workflow_lib.h"

#include <gtest/gtest.h>

namespace kvx::test {

struct TWorkflowTexts : TSLGlobalStub {
    HRESULT GetMessageText(std::int32_t number, std::int32_t moduleNumber, QString* text) override
    {
        *text = kvxtest::TextForRun(moduleNumber, number, QStringLiteral("T%1/%2").arg(moduleNumber).arg(number));
        return S_OK;
    }
};

// 2026-03-02 (a Monday) at Hour:Minute.
inline TDateTime At(int Day, int Hour, int Minute)
{
    return TDateTime::FromDateTime(QDateTime(QDate(2026, 3, Day), QTime(Hour, Minute)));
}

class WorkflowTestBase : public BusinessAreaTestBase {
protected:
    WorkflowTestBase()
    {
        S().SetKovara_Sube(1);
        S().DefaultDBValues() = QStringList{QStringLiteral("SUBE_KODU=1")};
        S().SetKovara_User(10);
        S().SetEPosta_Uygulamasi(QLatin1Char('H'));
        SetCurrentSLGlobal(ISLGlobalPtr(new TWorkflowTexts));
        Inst.Put(UiDllFile(), Inst.Ortak(), QStringLiteral("ZuvosDLL.DLL"));
        // The session's user may write every program's rows, and the
        // framework's own look-ups read the company database.
        FRights = SetPostRightProvider({[](int) { return true; }, {}, {}, {}});
        FEngine = SetExpEngineDatabase({{}, [](const QString& sql, bool) -> std::optional<QVariant> {
                                            TXQuery q;
                                            if (!q.RecSQL(sql))
                                                return std::nullopt;
                                            return q.Field(0)->Value();
                                        },
                                        {}});
        Now = At(2, 10, 0);
        SetWorkflowClockForTests([this] { return Now; });
        Exec(QStringLiteral("INSERT INTO TBLWORKPATH (SUBE_KODU, PATHKODU, ACIKLAMA, DZNKOD) VALUES (1, 'P1', 'Satinalma', 0)"));
        for (const char* row : {"11, 1", "21, 2", "22, 2", "31, 3", "99, 255"})
            Exec(QStringLiteral("INSERT INTO TBLWORKPATHTRA (SUBE_KODU, PATHKODU, KULLANICINO, SIRA, SURE) VALUES (1, 'P1', %1, 0)")
                     .arg(QLatin1String(row)));
        Exec(QStringLiteral("CREATE TABLE TBLSIPAMAS (INCKEYNO INT, ONAYTIPI CHAR(1), ONAYNUM INT)"));
        Exec(QStringLiteral("CREATE TABLE TBLMCEK (INCKEYNO INT, ONAYTIPI CHAR(1), ONAYNUM INT, VONAYTIPI CHAR(1), VONAYNUM INT)"));
    }
    ~WorkflowTestBase() override
    {
        SetWorkflowClockForTests(nullptr);
        SetCurrentSLGlobal(nullptr);
        SetPostRightProvider(FRights);
        SetExpEngineDatabase(FEngine);
    }

    // The workflow rows, oldest first: user, state, closing user (NULL as "NULL").
    QStringList FlowRows()
    {
        return Rows(QStringLiteral("SELECT KULLANICINO, DURUMU, KAPKULLANICINO FROM TBLWORKFLOWTRA ORDER BY INCKEYNO"));
    }

    TDateTime Now;

private:
    TPostRightProvider FRights;
    TExpEngineDatabase FEngine;
};

} // namespace kvx::test
