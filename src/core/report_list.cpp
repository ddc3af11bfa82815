#include "core/report_list.h"

namespace kvx {

TReportList::TReportList() { ClearReportList(); }

TReportList::~TReportList() = default;

} // namespace kvx
