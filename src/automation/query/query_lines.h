#pragma once
// An automation string list over one list of a query (its SQL lines or its
// key field names). It reads the query's list before every operation and
// hands a changed list back through the query's own setter, so the query
// closes when its text changes, as it does for any other caller. The list
// does not keep the query alive: once the query is gone every operation fails
// with a clear message.
#include "database/kvx_strings.h"

#include <QPointer>

namespace kvx {

class TXQuery;

enum class TQueryLinesKind { qlSQL, qlMasterFields };

namespace query_lines_detail {
// Holds the list the base class works on, so that it exists before the base.
struct TLinesHolder {
    QStringList FLines;
};
} // namespace query_lines_detail

class TKvxQueryLines : private query_lines_detail::TLinesHolder, public TKvxStrings {
public:
    TKvxQueryLines(TXQuery* Query, TQueryLinesKind Kind);

    HRESULT Get_Text(QString* Value) override;
    HRESULT Set_Text(const QString& Value) override;
    HRESULT Add(const QString& Text) override;
    HRESULT Append(const QString& Text) override;
    HRESULT Get_Items(std::int32_t Index, QString* Value) override;
    HRESULT Get_Count(std::int32_t* Value) override;
    HRESULT Delete(std::int32_t Index) override;
    HRESULT Clear() override;
    HRESULT Get_Objects(std::int32_t Index, QVariant* Value) override;
    HRESULT Set_Objects(std::int32_t Index, const QVariant& Value) override;
    HRESULT Get_Strings(std::int32_t Index, QString* Value) override;
    HRESULT Set_Strings(std::int32_t Index, const QString& Text) override;

protected:
    ~TKvxQueryLines() override;

private:
    // Brings the query's list in, runs the base operation and, when it
    // changed the list, hands it back.
    template <class F>
    HRESULT Through(bool Changes, F&& Operation);

    QPointer<TXQuery> FQuery;
    TQueryLinesKind FKind;
};

} // namespace kvx
