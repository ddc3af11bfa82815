#pragma once
// What the automation query's files share: how a call reaches its query
// (in the creator's context or directly), the hooks it installs into the
// query, and the checked ordinals of its settings.
#include "automation/query/kvx_com_query.h"
#include "automation/context_block.h"
#include "core/kovara_types.h"
#include "database/xquery.h"
#include "platform/automation.h"
#include "platform/rtl_exceptions.h"

namespace kvx {

namespace comquery_detail {

// An ordinal that crosses the interface, checked against its enumeration.
template <class E>
E Ordinal(std::int32_t Value, std::int32_t Last, const char* What)
{
    if (Value < 0 || Value > Last)
        throw EConvertError(QStringLiteral("%1 is not a valid %2 (0 to %3)")
                                .arg(Value)
                                .arg(QLatin1String(What))
                                .arg(Last));
    return static_cast<E>(Value);
}

inline TDataBaseType DataBaseTypeOf(std::int32_t v) { return Ordinal<TDataBaseType>(v, 3, "database type"); }
inline TKovaraProgram ProductLineOf(std::int32_t v) { return Ordinal<TKovaraProgram>(v, 9, "product line"); }

} // namespace comquery_detail

// The hooks the object installs into its query carry their owner, so that a
// hook still pointing at this object can be told from anyone else's.
struct TKvxComQuery::THookTag {
    struct QueryInfo {
        TKvxComQuery* Owner;
        void operator()(TXQuery&, QString& Info) const { Owner->BuildCustomQueryInfo(Info); }
    };
    struct RetrieveData {
        TKvxComQuery* Owner;
        void operator()(TFetchOperation FetchOperation, bool FindKeyState) const
        {
            Owner->NotifyRetrieveData(FetchOperation, FindKeyState);
        }
    };
    // Notes that the query posted, after whatever handler the query had.
    struct PostSignal {
        TKvxComQuery* Owner;
        TXKvxSet::TDataSetNotify Previous;
        void operator()(TXKvxSet& DataSet) const
        {
            if (Previous)
                Previous(DataSet);
            Owner->FWorkplacePosted = true;
        }
    };
};

template <class F>
HRESULT TKvxComQuery::Ctx(F&& Work)
{
    return SafeCall([&] { RunInContext(FStackGlobal, [&] { Work(Query()); }); });
}

template <class F>
HRESULT TKvxComQuery::Dir(F&& Work)
{
    return SafeCall([&] { Work(Query()); });
}

} // namespace kvx
