#include "database/routine_data_access.h"

#include "core/basis_class.h"
#include "core/session_rows_query.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/internal_log.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"
#include "platform/dbclient.h"
#include "platform/exception.h"

#include <QIODevice>

namespace kvx {

namespace {

bool WorkPlace()
{
    const TBasisClass* s = CurrentBasisClass();
    return s && s->WorkPlaceVarMi();
}

} // namespace

TXQuery* GetCachedPrmQuery(TKvxModulPrm Prm, const TXQuery* Query, bool Refresh, std::int32_t BranchId)
{
    const IKovaraCacheQueryManagerPtr cache = GetCacheQueryManager();
    if (!cache) {
        // Only reachable when the cache could not be made: the caller's own
        // query, opened, stands in for it.
        auto* own = const_cast<TXQuery*>(Query);
        if (own)
            own->Open();
        return own;
    }
    cache->SetSession(GetCurrentDataGlobal());
    cache->SetBranchID(BranchId);
    TXQuery* cached = cache->GetQuery(Prm);
    if (cached && !Refresh)
        return cached;
    if (cached && !Query) {
        cached->Close();
        cached->Open();
        return cached;
    }
    if (!Query)
        return nullptr;
    cache->AddOrSetQuery(Prm, *Query);
    return cache->GetQuery(Prm);
}

bool ReadWriteBlobField(const QString& SQL, const QString& FieldName, QIODevice* Stream, int Mode)
{
    if (SQL.isEmpty() || FieldName.isEmpty())
        return false;
    TXQuery q(nullptr);
    q.OpenForTestConnection();
    if (!q.RecSQL(SQL))
        return false;
    if (!Stream)
        return true;
    try {
        if (Mode == 0) {
            // Read from the row itself: the query's own blob buffers end at
            // the first zero byte, which binary content may hold.
            const std::unique_ptr<TDBRecordset> rs = q.DataBase()->OpenRecordset(
                PrepareCommandText(WorkPlace(), q.DataBaseType(), SQL, IsOneByteChannel(q.DataBase())),
                TCursorLocation::clUseClient);
            if (rs->Eof() || rs->FieldIndex(FieldName) < 0)
                return false;
            const QVariant v = rs->Value(FieldName);
            const QByteArray bytes = v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
            if (Stream->write(bytes) != bytes.size())
                return false;
        } else {
            // The database client has no editable row sets: the row is
            // written through an UPDATE of the SELECT's table and condition.
            const QString upper = SQL.toUpper();
            const QString table = QueryParse(upper, TQueryType::qtSelect, 2).Query;
            const TQueryResult where = QueryParse(upper, TQueryType::qtSelect, 3);
            if (table.isEmpty() || table.contains(u',') || table.contains(QLatin1String(" JOIN ")))
                return false;
            Stream->seek(0);
            TDBParameters params;
            params.AddParameter(QStringLiteral("BLOBVALUE"), ftBlob, Stream->readAll());
            const QString update = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + FieldName
                                 + QStringLiteral(" = :BLOBVALUE")
                                 + (where.Index < 0 ? QString() : QStringLiteral(" WHERE ") + where.Query);
            q.DataBase()->Execute(update, params);
        }
        Stream->seek(0);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void DeleteLockedDataRow(std::int32_t ModuleNo, std::int32_t ProgramNo, const QString& KeyData)
{
    TXQuery q(nullptr);
    q.Execute(QStringLiteral("DELETE FROM LOCKEDDATAMAS WHERE MODUL_NO=") + QString::number(ModuleNo)
              + QStringLiteral(" AND PROGRAM_NO=") + QString::number(ProgramNo) + QStringLiteral(" AND KEYDATA=")
              + SQLQuotedStr(KeyData));
}

void InstallSessionRowsQuery()
{
    SetSessionRowsQuery([](const QString& SQL, const QStringList& Params, bool WithNoLock) {
        TXQuery q(nullptr);
        q.SetSQLText(WithNoLock ? SQLWithNoLock(SQL) : SQL);
        if (Params.isEmpty())
            q.Open();
        else
            q.RecParam(Params);
        TSessionRows rows;
        if (!q.Active())
            return rows;
        for (int i = 0; i < q.FieldsCount(); ++i)
            rows.Columns << q.Field(i)->FieldName().toUpper();
        while (!q.Eof()) {
            QVariantList row;
            for (int i = 0; i < q.FieldsCount(); ++i)
                row << q.Field(i)->Value();
            rows.Rows.push_back(std::move(row));
            q.Next();
        }
        return rows;
    });
}

} // namespace kvx
