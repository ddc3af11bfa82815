// The report book's XLSX reader on generated files: a file is read into the
// book or refused with the book's error, never anything else.
#include "reporting/reportbook/workbook_xlsx.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace kvx;
using namespace kvx::reportbook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("book.xlsx"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(Data), static_cast<qint64>(Size));
    }
    TWorkbook book;
    try {
        ReadXlsx(book, path);
    } catch (const EReportBookError&) {
    }
    return 0;
}
