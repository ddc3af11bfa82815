// The query's dispatch interface: the members a script calls by name, each
// answered by the query object's own operation.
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

// ---- Names ------------------------------------------------------------------------------

TKvxComQueryDispatch::TKvxComQueryDispatch()
    : TBasisAutoIntfObject(QStringLiteral("Dalvenor50.Tlb"), LIBID_Dalvenor50(), IKvxDalvenor::IID())
{
}

// Defined here and not in the class body, so the members are destroyed in code compiled with the
// full types from the includes above.
TKvxComQueryDispatch::~TKvxComQueryDispatch() = default;

// The members below share one path: the call on Operations() gives back a result code, and
// DispatchResult takes that code before control returns to the script. A new member must pass its
// code on the same way, or a failed call would look like a successful one.
void TKvxComQueryDispatch::First() { DispatchResult(Operations().First()); }
void TKvxComQueryDispatch::Next() { DispatchResult(Operations().Next()); }
void TKvxComQueryDispatch::Last() { DispatchResult(Operations().Last()); }
void TKvxComQueryDispatch::Prior() { DispatchResult(Operations().Prior()); }
void TKvxComQueryDispatch::Open() { DispatchResult(Operations().Open()); }
void TKvxComQueryDispatch::Close() { DispatchResult(Operations().Close()); }
void TKvxComQueryDispatch::Execute(const QString& SQL) { DispatchResult(Operations().Execute(SQL)); }
void TKvxComQueryDispatch::Cancel() { DispatchResult(Operations().Cancel()); }
void TKvxComQueryDispatch::Insert() { DispatchResult(Operations().Insert()); }
void TKvxComQueryDispatch::Delete() { DispatchResult(Operations().Delete()); }
// Where a PostSignal hook sits in the query, it sets FWorkplacePosted only after the earlier
// handler returns, so a handler that throws leaves the flag as it was.
void TKvxComQueryDispatch::Post() { DispatchResult(Operations().Post()); }
void TKvxComQueryDispatch::Edit() { DispatchResult(Operations().Edit()); }
void TKvxComQueryDispatch::MakeQueryUniDirect() { DispatchResult(Operations().MakeQueryUniDirect()); }
void TKvxComQueryDispatch::DoWorkPlaceAfterPost() { DispatchResult(Operations().DoWorkPlaceAfterPost()); }
void TKvxComQueryDispatch::AssignFieldDefs(int Value) { DispatchResult(Operations().AssignFieldDefs(Value)); }

void TKvxComQueryDispatch::SetParams(int Index, const QString& Value)
{
    // The writing half of an indexed property whose reading half is Params. Index goes on as
    // given, with no range check at this level.
    DispatchResult(Operations().Set_Params(Index, Value));
}

// The script's bool is turned into the WordBool that the operation's signature takes.
// PriorBOFCheck does the same.
void TKvxComQueryDispatch::NextEOFCheck(bool CheckEOF) { DispatchResult(Operations().NextEOFCheck(ToWordBool(CheckEOF))); }

void TKvxComQueryDispatch::PriorBOFCheck(bool CheckBOF)
{
    DispatchResult(Operations().PriorBOFCheck(ToWordBool(CheckBOF)));
}

void TKvxComQueryDispatch::DoWorkPlaceBeforePost(const QString& Description, int ModuleNo, int ProgramNo)
{
    DispatchResult(Operations().DoWorkPlaceBeforePost(Description, ModuleNo, ProgramNo));
}

void TKvxComQueryDispatch::AddWorkplacePolicy(const QString& TableName)
{
    DispatchResult(Operations().AddWorkplacePolicy(TableName));
}

void TKvxComQueryDispatch::DropWorkplacePolicy(const QString& TableName)
{
    DispatchResult(Operations().DropWorkplacePolicy(TableName));
}

void TKvxComQueryDispatch::SwitchMultiLogin(int ProductLine, int DBType, const QString& DBHostName,
                                            const QString& DBName, const QString& DBUserName,
                                            const QString& DBPassWord)
{
    // ProductLine and DBType are both plain integers, so swapping them would still compile. They
    // go on unchecked from here; the shared header's converters accept 0 to 9 for a product line
    // and 0 to 3 for a database type, so DataBaseTypeOf(4) throws EConvertError.
    DispatchResult(Operations().SwitchMultiLogin(ProductLine, DBType, DBHostName, DBName, DBUserName, DBPassWord));
}

void TKvxComQueryDispatch::SwitchIPS(int ProductLine, int DBType, const QString& Unused, const QString& DBName,
                                     const QString& DBUserName, const QString& DBPassWord, int SessionId)
{
    // Unused is still handed on, because it holds the third position. Dropping it would shift the
    // strings after it by one place.
    DispatchResult(Operations().SwitchIPS(ProductLine, DBType, Unused, DBName, DBUserName, DBPassWord, SessionId));
}

void TKvxComQueryDispatch::FreeRecordBuffer(qlonglong Buffer)
{
    // Buffer is a by-value copy and b is a local, so whatever the call does to b, the script's own
    // number does not change.
    std::intptr_t b = static_cast<std::intptr_t>(Buffer);
    DispatchResult(Operations().FreeRecordBuffer(b));
}

void TKvxComQueryDispatch::SetFieldData(qlonglong Field, qlonglong Buffer)
{
    DispatchResult(Operations().SetFieldData(static_cast<std::intptr_t>(Field), static_cast<std::intptr_t>(Buffer)));
}

IDispatchPtr TKvxComQueryDispatch::Fields(int Index)
{
    IDispatchPtr v;
    DispatchResult(Operations().Get_Fields(Index, &v));
    return v;
}

int TKvxComQueryDispatch::MoveBy(int Distance)
{
    // Starting at 0 gives the script a defined number even if the operation writes nothing. v is
    // read only after DispatchResult has seen the code.
    std::int32_t v = 0;
    DispatchResult(Operations().MoveBy(Distance, &v));
    return v;
}

bool TKvxComQueryDispatch::RecSQL(const QString& SQL)
{
    WordBool v = VARIANT_FALSE;
    DispatchResult(Operations().RecSQL(SQL, &v));
    // VARIANT_TRUE is -1, not 1, so the value goes through FromWordBool and is not compared with
    // 1.
    return FromWordBool(v);
}

IDispatchPtr TKvxComQueryDispatch::FieldByName(const QString& Name)
{
    IDispatchPtr v;
    DispatchResult(Operations().FieldByName(Name, &v));
    return v;
}

QString TKvxComQueryDispatch::Params(int Index)
{
    QString v;
    DispatchResult(Operations().Get_Params(Index, &v));
    return v;
}

bool TKvxComQueryDispatch::IsCursonOpen()
{
    WordBool v = VARIANT_FALSE;
    DispatchResult(Operations().IsCursonOpen(&v));
    return FromWordBool(v);
}

int TKvxComQueryDispatch::GetRecord(qlonglong Buffer, int GetMode, bool DoCheck)
{
    std::int16_t v = 0;
    // GetMode is narrowed to 16 bits, so it must lie between -32768 and 32767 to arrive unchanged.
    // The 16-bit answer widens with its sign on return: -1 stays -1.
    DispatchResult(Operations().GetRecord(static_cast<std::intptr_t>(Buffer), static_cast<std::int16_t>(GetMode),
                                          ToWordBool(DoCheck), &v));
    return v;
}

int TKvxComQueryDispatch::GetRecordSize()
{
    std::int16_t v = 0;
    DispatchResult(Operations().GetRecordSize(&v));
    return v;
}

bool TKvxComQueryDispatch::GetFieldData(qlonglong Field, qlonglong Buffer)
{
    WordBool v = VARIANT_FALSE;
    DispatchResult(
        Operations().GetFieldData(static_cast<std::intptr_t>(Field), static_cast<std::intptr_t>(Buffer), &v));
    return FromWordBool(v);
}

bool TKvxComQueryDispatch::FindKey(const IDispatchPtr& List)
{
    WordBool v = VARIANT_FALSE;
    DispatchResult(Operations().FindKey(List, &v));
    return FromWordBool(v);
}

IDispatchPtr TKvxComQueryDispatch::Clone()
{
    IDispatchPtr v;
    DispatchResult(Operations().Clone(&v));
    return v;
}

QString TKvxComQueryDispatch::GetFilter()
{
    QString v;
    DispatchResult(Operations().GetFilter(&v));
    return v;
}

QString TKvxComQueryDispatch::FindValues(int Index)
{
    QString v;
    DispatchResult(Operations().Get_FindValues(Index, &v));
    return v;
}

QString TKvxComQueryDispatch::WhereValues(int Index)
{
    QString v;
    DispatchResult(Operations().Get_WhereValues(Index, &v));
    return v;
}

// This member and FloatToDB both take a plain double, so only the choice of member tells a date
// from a number.
QString TKvxComQueryDispatch::DateTimeToDB(double Value)
{
    QString v;
    DispatchResult(Operations().DateTimeToDB(Value, &v));
    return v;
}

QString TKvxComQueryDispatch::FloatToDB(double Value)
{
    QString v;
    DispatchResult(Operations().FloatToDB(Value, &v));
    return v;
}

bool TKvxComQueryDispatch::ConnectionTest()
{
    // A false answer means that the operation wrote false or wrote nothing; a failure code travels
    // separately, through DispatchResult.
    WordBool v = VARIANT_FALSE;
    DispatchResult(Operations().ConnectionTest(&v));
    return FromWordBool(v);
}

} // namespace kvx
