#pragma once
// The module's report list as the session keeps it: created empty by the
// session (PrepareReportList) and registered as its internal object
// "TREPORTLIST". The reporting layer reads and fills its reports.
#include "core/internal_objects.h"

#include <QStringList>

namespace kvx {

class TReportList : public TInternalObject {
public:
    TReportList();
    ~TReportList() override;

    void ClearReportList() { FItems.clear(); }
    QStringList& Items() { return FItems; }
    int Count() const { return int(FItems.size()); }

private:
    QStringList FItems;
};

} // namespace kvx
