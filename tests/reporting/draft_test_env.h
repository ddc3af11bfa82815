#pragma once
// A session on an embedded company database whose report-draft views can be
// written through, as the family's servers allow.
#include "automation/automation_test_env.h"

#include "core/sql_session_values.h"

#include <sqlite3.h>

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

class DraftTest : public AutomationTest {
protected:
    DraftTest()
    {
        // The report book's texts stay the component's own.
        Env.Session->SetKovara_Dil(1);
        const QString columns = QStringLiteral(
            "KULNO, RAPFORDATA_SIRANO, YETKI_TIPI, MODUL_NO, PROGRAM_NO, TASLAK_TIPI, MODUL_RAPORUNA_EKLE, "
            "RAPORUNA_EKLENEN_MODULNO, RAPORUNA_EKLENEN_PROGNO, S_YEDEK1, DINAMIKTARIH, I_YEDEK1, SUBE_KODU, RAPVIEWTYPE, "
            "GRIDLAYOUT, PIVOTLAYOUT, CUSTOMCOLUMN");
        QStringList sets;
        for (const QString& c : columns.split(QStringLiteral(", ")))
            sets << c + QStringLiteral("=NEW.") + c;
        QString sql = QStringLiteral("CREATE TRIGGER RAPORTASLAK_U INSTEAD OF UPDATE ON RAPORTASLAK BEGIN UPDATE TBLRAPORTASLAK SET ")
                    + sets.join(u',') + QStringLiteral(" WHERE INCKEYNO=OLD.INCKEYNO; END;");
        for (const char* view : {"RAPORTASLAK", "RAPORTASLAKYETKILILER", "RAPORTASLAKVARSAYILAN"})
            sql += QStringLiteral("CREATE TRIGGER %1_D INSTEAD OF DELETE ON %1 BEGIN DELETE FROM TBL%1 WHERE INCKEYNO=OLD.INCKEYNO; END;")
                       .arg(QLatin1String(view));
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((Env.DataDir() + QStringLiteral("/DEMO.sqlite")).toUtf8().constData(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
};

} // namespace kvx::test
