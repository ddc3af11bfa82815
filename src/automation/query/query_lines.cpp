#include "automation/query/query_lines.h"

#include "database/xquery.h"

namespace kvx {

TKvxQueryLines::TKvxQueryLines(TXQuery* Query, TQueryLinesKind Kind)
    : TKvxStrings(&FLines), FQuery(Query), FKind(Kind)
{
}

TKvxQueryLines::~TKvxQueryLines() = default;

template <class F>
HRESULT TKvxQueryLines::Through(bool Changes, F&& Operation)
{
    const HRESULT pulled = SafeCall([&] {
        if (!FQuery)
            throw Exception(QStringLiteral("The query of this list no longer exists"));
        FLines = FKind == TQueryLinesKind::qlSQL ? FQuery->SQL() : FQuery->MasterFields();
    });
    if (Failed(pulled))
        return pulled;
    const HRESULT hr = Operation();
    if (Failed(hr) || !Changes)
        return hr;
    return SafeCall([&] {
        if (FKind == TQueryLinesKind::qlSQL)
            FQuery->SetSQL(FLines);
        else
            FQuery->SetMasterFields(FLines);
    });
}

HRESULT TKvxQueryLines::Get_Text(QString* Value)
{
    return Through(false, [&] { return TKvxStrings::Get_Text(Value); });
}

HRESULT TKvxQueryLines::Set_Text(const QString& Value)
{
    return Through(true, [&] { return TKvxStrings::Set_Text(Value); });
}

HRESULT TKvxQueryLines::Add(const QString& Text)
{
    return Through(true, [&] { return TKvxStrings::Add(Text); });
}

HRESULT TKvxQueryLines::Append(const QString& Text)
{
    return Through(true, [&] { return TKvxStrings::Append(Text); });
}

HRESULT TKvxQueryLines::Get_Items(std::int32_t Index, QString* Value)
{
    return Through(false, [&] { return TKvxStrings::Get_Items(Index, Value); });
}

HRESULT TKvxQueryLines::Get_Count(std::int32_t* Value)
{
    return Through(false, [&] { return TKvxStrings::Get_Count(Value); });
}

HRESULT TKvxQueryLines::Delete(std::int32_t Index)
{
    return Through(true, [&] { return TKvxStrings::Delete(Index); });
}

HRESULT TKvxQueryLines::Clear()
{
    return Through(true, [&] { return TKvxStrings::Clear(); });
}

HRESULT TKvxQueryLines::Get_Objects(std::int32_t Index, QVariant* Value)
{
    return Through(false, [&] { return TKvxStrings::Get_Objects(Index, Value); });
}

HRESULT TKvxQueryLines::Set_Objects(std::int32_t Index, const QVariant& Value)
{
    return Through(false, [&] { return TKvxStrings::Set_Objects(Index, Value); });
}

HRESULT TKvxQueryLines::Get_Strings(std::int32_t Index, QString* Value)
{
    return Through(false, [&] { return TKvxStrings::Get_Strings(Index, Value); });
}

HRESULT TKvxQueryLines::Set_Strings(std::int32_t Index, const QString& Text)
{
    return Through(true, [&] { return TKvxStrings::Set_Strings(Index, Text); });
}

} // namespace kvx
