#pragma once
// A session on an embedded company database (TESTCO) for query tests.
#include "connection_test_env.h"
#include "database/xquery.h"
#include "platform/sqlserver_standin.h"
#include "platform/sqlserver_standin_schema.h"

#include <QStringList>

namespace kvx::test {

class XQueryTestBase : public ::testing::Test {
protected:
    XQueryTestBase()
    {
        CreateEmbeddedCompanyDatabase(Env.DataDir(), QStringLiteral("TESTCO"));
        Env.Session->SetLog_Tutulacak(QLatin1Char('H'));
    }

    void Exec(const QString& sql)
    {
        TXQuery q;
        q.Execute(sql);
    }

    // Every row of a query, columns joined by '|' (NULL as "NULL"), read with
    // a connection of its own.
    QStringList Rows(const QString& sql)
    {
        TDBConnection c(EmbeddedConnectionString(Env.DataDir(), QStringLiteral("TESTCO")));
        c.Open();
        QStringList out;
        auto rs = c.OpenRecordset(sql);
        for (; !rs->Eof(); rs->MoveNext()) {
            QStringList cols;
            for (int i = 0; i < rs->FieldCount(); ++i)
                cols << (rs->IsNull(i) ? QStringLiteral("NULL") : rs->Value(i).toString());
            out << cols.join(u'|');
        }
        return out;
    }

    ConnectionTestEnv<> Env;
};

} // namespace kvx::test
