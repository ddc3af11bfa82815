#pragma once
// A session on an embedded company database made from the shipped schema,
// whose report-draft views are written through as on the family's servers.
#include "automation/automation_test_env.h"

#include "core/sql_session_values.h"

namespace kvx::test {

// Changes the session's values for as long as it lives.
class SessionValuesOverride {
public:
    explicit SessionValuesOverride(const std::function<void(TSqlSessionValues&)>& Change)
        : FOld(*CurrentSqlSessionValues())
    {
        TSqlSessionValues v = FOld;
        Change(v);
        SetSqlSessionValues(v);
    }
    ~SessionValuesOverride() { SetSqlSessionValues(FOld); }

private:
    TSqlSessionValues FOld;
};

// Statements built while it lives are those of Oracle.
struct OracleStatements : SessionValuesOverride {
    OracleStatements() : SessionValuesOverride([](TSqlSessionValues& v) { v.DataBaseType = [] { return TDataBaseType::dtOracle; }; }) {}
};

template <class TSession = TBasisClass>
class DraftTestOf : public CompanyDatabaseTest<TSession> {
protected:
    DraftTestOf()
    {
        // The report book's texts stay the component's own.
        this->Env.Session->SetKovara_Dil(1);
    }
};
using DraftTest = DraftTestOf<>;

} // namespace kvx::test
