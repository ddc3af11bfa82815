#pragma once
// The approval workflow driven from outside a user's own decision: works that
// stayed too long with a user are handed on (overdue delegation, with the
// calendar's holidays), works go back when a document's path changes, the
// old per-path mail settings are converted into operator rows once, and the
// questions callers ask about a path (is the session user on it, which path
// and first user an approval has, who started it).
//
// Every decision runs through TWorkFlowTra (services/workflow_objects.h), so
// each one is undone when it fails half-way.
#include "services/workflow_lib.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace kvx {

class TOperationalBehavior;
class TXQuery;

enum class WfObjProcessCaller { wfCallDefault, wfCallRedelegate, wfCallPathChange };
enum class WfBLType { wfBLSystemUpgrade, wfBLRedelegate };

class WFObjProcess {
public:
    // The waiting rows with their path user's order, delay, calendar switch,
    // overdue type and administrator mark.
    static void GetSQLText(WfObjProcessCaller ProcessCaller, const QString& PathKodu, QString& SQL, std::int32_t OnayNum);
    // Decides the waiting row XQ stands on (durum: approved, rejected,
    // overdue or taken back) and mails the users concerned. OpBehavior (owned
    // from here on) or, without one, the row user's own.
    static void ObjProcess(TWFDurum durum, TXQuery& XQ, std::unique_ptr<TOperationalBehavior> OpBehavior);
    static std::unique_ptr<TOperationalBehavior> CreateTheOpBehavior(WfObjProcessCaller ProcessCaller, TXQuery& Query);

    // The moment a waiting row entered at EntryTime with a delay of
    // DelayMinutes is due: entry time plus the delay, moved to the start of
    // the next day while the calendar lists the due day (when UseCalendar).
    static TDateTime DueTime(TDateTime EntryTime, std::int32_t DelayMinutes, bool UseCalendar);
    // Hands every overdue waiting row on; runs as an administrator. The first
    // failure stops the run and is shown; rows handled before stay handled.
    static void DelegateExpiredWorks();
    static void DelegateBackToCreators(const QString& Pathcode);
    // Converts the old per-path mail settings into operator rows; only while
    // there are none. All or nothing.
    static void UpgradeSystemForObjProcess();
    // The maintenance job in its job window.
    static void DoStartWfBL(WfBLType BLType);

    static std::int32_t GetTheOrderOfPathCreator(std::int32_t WorkPathTraIncKeyNo);
    static std::int32_t PreviusInckeyno(std::int32_t WorkPathTraIncKeyNo);
    static bool IsCurrentUserInTheWorkPath(const QString& currentPathCode, TWFProcessType opType);
    static QString PrepareUserWorkPathSQL(std::int32_t pOnayNum);
    static bool PrepareUserWorkPath(std::int32_t pOnayNum, std::int32_t& pFirstUserNo, QString& pCurrentPath);
    // pOnayTip and pXQMain are accepted and not consulted.
    static bool CheckAndUpdatePath(const QString& pNewPathCode, std::int32_t pOnayNum, const QString& pOnayTip,
                                   TXQuery* pXQMain, const QString& pCurrentPath, std::int32_t pKullaniciNo);

    // The job window's work without the window (the window runs this).
    static void RunJob(WfBLType BLType);
};

} // namespace kvx
