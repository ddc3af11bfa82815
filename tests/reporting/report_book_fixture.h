#pragma once
// A report book on a form, as report screens make it.
#include "reporting/reportbook/rapor_book.h"
#include "reporting/reportbook/sheet_view.h"

#include <QWidget>

namespace kvxtest {

struct TBookOnForm {
    QWidget Owner;
    kvx::reportbook::TRaporBookDevX Book{&Owner};
    kvx::reportbook::TSheet& Sheet() { return *Book.Book()->ActiveSheet(); }
    kvx::reportbook::TWorkbook& Workbook() { return Book.Book()->Book(); }
};

} // namespace kvxtest
