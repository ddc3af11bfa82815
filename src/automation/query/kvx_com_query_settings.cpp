// The query object's settings: the properties of its query read and written
// through the interface.
#include "automation/query/kvx_com_query.h"

#include "automation/query/kvx_com_query_calls.h"
#include "automation/query/kvx_fields.h"
#include "automation/query/query_lines.h"
#include "automation/variant_errors.h"
#include "core/basis_class.h"
#include "database/company_switch.h"
#include "database/xquery.h"
#include "platform/dbclient.h"

namespace kvx {

using comquery_detail::DataBaseTypeOf;
using comquery_detail::ProductLineOf;

// ---- Settings ------------------------------------------------------------------------------

HRESULT TKvxComQuery::Get_TableName(QString* Value)
{
    return Dir([&](TXQuery& q) { *Value = q.TableName(); });
}

HRESULT TKvxComQuery::Set_TableName(const QString& Value)
{
    return Dir([&](TXQuery& q) { q.SetTableName(Value); });
}

HRESULT TKvxComQuery::Get_AfterDeleteOpr(std::int32_t* Value)
{
    return Dir([&](TXQuery& q) { *Value = static_cast<std::int32_t>(q.AfterDeleteOpr()); });
}

HRESULT TKvxComQuery::Set_AfterDeleteOpr(const std::int32_t& Value)
{
    return Dir([&](TXQuery& q) { q.SetAfterDeleteOpr(comquery_detail::Ordinal<TAfterDeleteOpr>(Value, 5, "after-delete operation")); });
}

HRESULT TKvxComQuery::Get_AfterInsertOpr(std::int32_t* Value)
{
    return Dir([&](TXQuery& q) { *Value = static_cast<std::int32_t>(q.AfterInsertOpr()); });
}

HRESULT TKvxComQuery::Set_AfterInsertOpr(const std::int32_t& Value)
{
    return Dir([&](TXQuery& q) { q.SetAfterInsertOpr(comquery_detail::Ordinal<TAfterInsertOpr>(Value, 3, "after-insert operation")); });
}

HRESULT TKvxComQuery::Get_AfterOpenOpr(std::int32_t* Value)
{
    return Dir([&](TXQuery& q) { *Value = static_cast<std::int32_t>(q.AfterOpenOpr()); });
}

HRESULT TKvxComQuery::Set_AfterOpenOpr(const std::int32_t& Value)
{
    return Dir([&](TXQuery& q) { q.SetAfterOpenOpr(comquery_detail::Ordinal<TAfterOpenOpr>(Value, 2, "after-open operation")); });
}

HRESULT TKvxComQuery::Get_AfterUpdateOpr(std::int32_t* Value)
{
    return Dir([&](TXQuery& q) { *Value = static_cast<std::int32_t>(q.AfterUpdateOpr()); });
}

HRESULT TKvxComQuery::Set_AfterUpdateOpr(const std::int32_t& Value)
{
    return Dir([&](TXQuery& q) { q.SetAfterUpdateOpr(comquery_detail::Ordinal<TAfterUpdateOpr>(Value, 5, "after-update operation")); });
}

HRESULT TKvxComQuery::Get_DatabaseName(QString* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.DataBaseName(); });
}

HRESULT TKvxComQuery::Set_DatabaseName(const QString& Value)
{
    return Ctx([&](TXQuery& q) { q.SetDataBaseName(Value); });
}

HRESULT TKvxComQuery::Get_DatabaseType(std::int32_t* Value)
{
    return Ctx([&](TXQuery& q) { *Value = static_cast<std::int32_t>(q.DataBaseType()); });
}

HRESULT TKvxComQuery::Set_DatabaseType(const std::int32_t& Value)
{
    return Ctx([&](TXQuery& q) { q.SetDataBaseType(DataBaseTypeOf(Value)); });
}

HRESULT TKvxComQuery::Get_DefaultDatabase(WordBool* Value)
{
    return Dir([&](TXQuery& q) { *Value = ToWordBool(q.DefaultDataBase()); });
}

HRESULT TKvxComQuery::Set_DefaultDatabase(const WordBool& Value)
{
    return Dir([&](TXQuery& q) { q.SetDefaultDataBase(Value != 0); });
}

HRESULT TKvxComQuery::Get_DeleteWarning(WordBool* Value)
{
    return Dir([&](TXQuery& q) { *Value = ToWordBool(q.DeleteWarning()); });
}

HRESULT TKvxComQuery::Set_DeleteWarning(const WordBool& Value)
{
    return Dir([&](TXQuery& q) { q.SetDeleteWarning(Value != 0); });
}

HRESULT TKvxComQuery::Get_ExtraFields(QString* Value)
{
    return Dir([&](TXQuery& q) { *Value = q.ExtraFields(); });
}

HRESULT TKvxComQuery::Set_ExtraFields(const QString& Value)
{
    return Dir([&](TXQuery& q) { q.SetExtraFields(Value); });
}

HRESULT TKvxComQuery::Get_LockDateFields(QString* Value)
{
    return Dir([&](TXQuery& q) { *Value = q.LockDateFields(); });
}

HRESULT TKvxComQuery::Set_LockDateFields(const QString& Value)
{
    return Dir([&](TXQuery& q) { q.SetLockDateFields(Value); });
}

HRESULT TKvxComQuery::Get_Log(WordBool* Value)
{
    return Dir([&](TXQuery& q) { *Value = ToWordBool(q.Log()); });
}

HRESULT TKvxComQuery::Set_Log(const WordBool& Value)
{
    return Dir([&](TXQuery& q) { q.SetLog(Value != 0); });
}

HRESULT TKvxComQuery::Get_Password(QString* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.PassWord(); });
}

HRESULT TKvxComQuery::Set_Password(const QString& Value)
{
    return Ctx([&](TXQuery& q) { q.SetPassWord(Value); });
}

HRESULT TKvxComQuery::Get_ReportQuery(WordBool* Value)
{
    return Dir([&](TXQuery& q) { *Value = ToWordBool(q.ReportQuery()); });
}

HRESULT TKvxComQuery::Set_ReportQuery(const WordBool& Value)
{
    return Dir([&](TXQuery& q) { q.SetReportQuery(Value != 0); });
}

HRESULT TKvxComQuery::Get_RightChecking(WordBool* Value)
{
    return Dir([&](TXQuery& q) { *Value = ToWordBool(q.RightChecking()); });
}

HRESULT TKvxComQuery::Set_RightChecking(const WordBool& Value)
{
    return Dir([&](TXQuery& q) { q.SetRightChecking(Value != 0); });
}

HRESULT TKvxComQuery::Get_SuppFieldCount(std::int32_t* Value)
{
    return Dir([&](TXQuery& q) { *Value = q.SuppFieldCount(); });
}

HRESULT TKvxComQuery::Set_SuppFieldCount(const std::int32_t& Value)
{
    return Dir([&](TXQuery& q) {
        if (Value < 0 || Value > kMaxFieldCount)
            throw EConvertError(QStringLiteral("%1 is not a valid supplementary field count (0 to %2)")
                                    .arg(Value)
                                    .arg(kMaxFieldCount));
        q.SetSuppFieldCount(static_cast<std::int16_t>(Value));
    });
}

HRESULT TKvxComQuery::Get_SuppTableName(QString* Value)
{
    return Dir([&](TXQuery& q) { *Value = q.SuppTableName(); });
}

HRESULT TKvxComQuery::Set_SuppTableName(const QString& Value)
{
    return Dir([&](TXQuery& q) { q.SetSuppTableName(Value); });
}

HRESULT TKvxComQuery::Get_UserName(QString* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.UserName(); });
}

HRESULT TKvxComQuery::Set_UserName(const QString& Value)
{
    return Ctx([&](TXQuery& q) { q.SetUserName(Value); });
}

HRESULT TKvxComQuery::Get_DBHostName(QString* Value)
{
    return Ctx([&](TXQuery& q) { *Value = q.DBHostName(); });
}

HRESULT TKvxComQuery::Set_DBHostName(const QString& Value)
{
    return Ctx([&](TXQuery& q) { q.SetDBHostName(Value); });
}

HRESULT TKvxComQuery::SwitchMultiLogin(std::int32_t ProductLine, std::int32_t DBType, const QString& DBHostName,
                                       const QString& DBName, const QString& DBUserName, const QString& DBPassWord)
{
    return Ctx([&](TXQuery& q) {
        kvx::SwitchMultiLogin(q, ProductLineOf(ProductLine), DataBaseTypeOf(DBType), DBHostName, DBName, DBUserName,
                              DBPassWord);
    });
}

HRESULT TKvxComQuery::SwitchIPS(std::int32_t ProductLine, std::int32_t DBType, const QString&, const QString& DBName,
                                const QString& DBUserName, const QString& DBPassWord, std::int32_t SessionId)
{
    return Ctx([&](TXQuery& q) {
        kvx::SwitchIPS(q, ProductLineOf(ProductLine), DataBaseTypeOf(DBType), DBName, DBUserName, DBPassWord,
                       QString::number(SessionId));
    });
}

HRESULT TKvxComQuery::Get_KovaraProgram(std::int32_t* Value)
{
    return Ctx([&](TXQuery& q) { *Value = static_cast<std::int32_t>(q.KovaraProgram()); });
}

HRESULT TKvxComQuery::Set_KovaraProgram(const std::int32_t& Value)
{
    return Ctx([&](TXQuery& q) { q.SetKovaraProgram(ProductLineOf(Value)); });
}

HRESULT TKvxComQuery::AssignFieldDefs(std::int32_t Value)
{
    return Ctx([&](TXQuery& q) {
        if (Value != 0)
            IDispatchPtr(new TKvxFieldDefs(QueryFieldDefs(q)));
    });
}

HRESULT TKvxComQuery::Get_FieldDefs(IDispatchPtr* Value)
{
    return Ctx([&](TXQuery& q) { *Value = IDispatchPtr(new TKvxFieldDefs(QueryFieldDefs(q))); });
}

HRESULT TKvxComQuery::Get_IntXqAdr(std::intptr_t* Value)
{
    return Ctx([&](TXQuery& q) { *Value = reinterpret_cast<std::intptr_t>(&q); });
}

HRESULT TKvxComQuery::Get_FromGrid(WordBool* Value)
{
    return Dir([&](TXQuery& q) { *Value = ToWordBool(q.FromGrid()); });
}

HRESULT TKvxComQuery::Set_FromGrid(const WordBool& Value)
{
    return Dir([&](TXQuery& q) { q.SetFromGrid(Value != 0); });
}

HRESULT TKvxComQuery::Get_CQEvents(IDispatchPtr* Value)
{
    return Ctx([&](TXQuery&) { *Value = FXQEvents; });
}

HRESULT TKvxComQuery::Set_CQEvents(const IDispatchPtr& Value)
{
    return Ctx([&](TXQuery& q) {
        FXQEvents = Value;
        if (FXQEvents)
            q.OnRetrieveData = THookTag::RetrieveData{this};
        else
            q.OnRetrieveData = nullptr;
    });
}

HRESULT TKvxComQuery::Get_IsItWorkplace(WordBool* Value)
{
    return Ctx([&](TXQuery& q) { *Value = ToWordBool(q.IsItWorkPlace()); });
}

HRESULT TKvxComQuery::Set_IsItWorkplace(const WordBool& Value)
{
    return Ctx([&](TXQuery& q) { q.SetIsItWorkPlace(Value != 0); });
}

HRESULT TKvxComQuery::Get_KvxTransac(WordBool* Value)
{
    return Dir([&](TXQuery& q) { *Value = ToWordBool(q.KvxTransac()); });
}

HRESULT TKvxComQuery::Set_KvxTransac(const WordBool& Value)
{
    return Dir([&](TXQuery& q) { q.SetKvxTransac(Value != 0); });
}

HRESULT TKvxComQuery::Get_PacketSize(std::int32_t* Value)
{
    return Dir([&](TXQuery& q) { *Value = q.PacketSize(); });
}

HRESULT TKvxComQuery::Set_PacketSize(const std::int32_t& Value)
{
    return Dir([&](TXQuery& q) { q.SetPacketSize(Value); });
}

HRESULT TKvxComQuery::Get_IPSSessionId(std::int32_t* Value)
{
    return Ctx([&](TXQuery& q) { *Value = VariantTextToInteger(q.IPSSessionId()); });
}

HRESULT TKvxComQuery::Set_IPSSessionId(const std::int32_t& Value)
{
    return Ctx([&](TXQuery& q) { q.SetIPSSessionId(QString::number(Value)); });
}

HRESULT TKvxComQuery::MakeQueryUniDirect()
{
    return Ctx([](TXQuery& q) { q.MakeQueryUniDirect(); });
}

HRESULT TKvxComQuery::Get_CustomMdlNo(std::int32_t* Value)
{
    return SafeCall([&] { *Value = FCustomMdlNo; });
}

HRESULT TKvxComQuery::Set_CustomMdlNo(const std::int32_t& Value)
{
    return SafeCall([&] { FCustomMdlNo = Value; });
}

HRESULT TKvxComQuery::Get_CustomPrgNo(std::int32_t* Value)
{
    return SafeCall([&] { *Value = FCustomPrgNo; });
}

HRESULT TKvxComQuery::Set_CustomPrgNo(const std::int32_t& Value)
{
    return SafeCall([&] { FCustomPrgNo = Value; });
}

HRESULT TKvxComQuery::Get_CustomCaption(QString* Value)
{
    return SafeCall([&] { *Value = FCustomCaption; });
}

HRESULT TKvxComQuery::Set_CustomCaption(const QString& Value)
{
    return SafeCall([&] { FCustomCaption = Value; });
}

} // namespace kvx
