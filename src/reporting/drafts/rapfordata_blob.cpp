#include "reporting/drafts/rapfordata_blob.h"

#include "core/basis_class.h"
#include "core/database_dialect.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/xquery.h"
#include "platform/dbclient.h"

#include <algorithm>

namespace kvx::reporting {

void RapForDataBlob(const QString& Where, const QString& FieldName, TXQuery& Query, QByteArray& Data, bool WriteMode,
                    QByteArray* Header, bool ClearYtl4)
{
    // A query that never opened has no connection values yet: it proves its connection first.
    const std::unique_ptr<TDBConnection> connection = Query.CreateNewBlobConnection(Query.DataBaseName().isEmpty());
    if (!connection->Connected())
        connection->Open();
    const QString table = QualifiedTableName(QStringLiteral("KOVARA"), QStringLiteral("RAPFORDATA"));
    if (WriteMode) {
        const QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + FieldName
                          + QStringLiteral(" = :BILGI ")
                          + (ClearYtl4 ? QStringLiteral(",YTL4=NULL ") : QStringLiteral(" ,YTL4='E' "))
                          + QStringLiteral(" WHERE ") + Where.trimmed();
        const QByteArray value = (Header ? *Header : QByteArray()) + Data;
        if (Header)
            Header->clear();
        Data.clear();
        TDBParameters params;
        params.AddParameter(QStringLiteral("BILGI"), ftBlob, value);
        connection->Execute(sql, params);
        return;
    }
    const std::unique_ptr<TDBRecordset> rs = connection->OpenRecordset(
        QStringLiteral("SELECT ") + FieldName + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ") + Where,
        TCursorLocation::clUseClient);
    if (rs->Eof())
        return;
    const QVariant v = rs->Value(FieldName);
    Data = v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
}

QString GetRapForDataSirket()
{
    TBasisClass* s = CurrentBasisClass();
    if (!s)
        return QString();
    return DialectOf(s->DataBaseType()).CompanyOwnerName(s->DataBaseName(), s->DB_UserName()).toUpper();
}

int TLockList::ItemAdd(std::unique_ptr<TReportThreadRecord> Item)
{
    std::lock_guard lock(FCrtcSection);
    FItems.push_back(std::move(Item));
    return int(FItems.size()) - 1;
}

int TLockList::ItemRemove(const TReportThreadRecord* Item)
{
    std::lock_guard lock(FCrtcSection);
    const auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& r) { return r.get() == Item; });
    if (it == FItems.end())
        return -1;
    const int index = int(it - FItems.begin());
    FItems.erase(it);
    return index;
}

void TLockList::ListClear()
{
    std::lock_guard lock(FCrtcSection);
    FItems.clear();
}

int TLockList::Count() const
{
    std::lock_guard lock(FCrtcSection);
    return int(FItems.size());
}

TReportThreadRecord* TLockList::FindByForm(HWND FormHandle)
{
    std::lock_guard lock(FCrtcSection);
    for (const auto& r : FItems) {
        if (r->FormHandle == FormHandle)
            return r.get();
    }
    return nullptr;
}

TLockList& ReportThreadList()
{
    static TLockList list;
    return list;
}

TReportThreadRecord* FindReportThreadRecord(HWND FormHandle)
{
    TLockList& list = ReportThreadList();
    if (list.Count() == 0)
        return nullptr;
    return list.FindByForm(FormHandle);
}

} // namespace kvx::reporting
