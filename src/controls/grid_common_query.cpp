#include "controls/grid_common_query.h"

#include "platform/exception.h"

namespace kvx {

namespace {

TGridCommonQueryHooks& CommonQueryHooks()
{
    static TGridCommonQueryHooks hooks;
    return hooks;
}

} // namespace

TGridCommonQueryHooks SetGridCommonQueryHooks(TGridCommonQueryHooks Hooks)
{
    return std::exchange(CommonQueryHooks(), std::move(Hooks));
}

TXQuery* GridCommonQuery(const IDispatchPtr& Object)
{
    TXQuery* query = Object && CommonQueryHooks().QueryOf ? CommonQueryHooks().QueryOf(Object) : nullptr;
    if (!query)
        throw Exception(QStringLiteral("The object is not a query object (IKvxDalvenor)"));
    return query;
}

} // namespace kvx
