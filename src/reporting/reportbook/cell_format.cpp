#include "reporting/reportbook/cell_format.h"

namespace kvx::reportbook {

std::unique_ptr<TCellFormat> TCellFormat::DefaultCellFormat()
{
    auto f = std::make_unique<TCellFormat>();
    f->fAlignHorizontal = 1;
    f->fWordWrap = VARIANT_FALSE;
    f->fAlignVertical = 3;
    f->fFontName = QStringLiteral("Arial");
    f->fFontCharSet = 162; // Turkish
    f->fFontSize = 10;
    f->fFontColor = 0;
    f->fPatternStyle = 0;
    f->fPatternFG = 0;
    f->fPatternBG = 0xFFFFFF;
    f->fProtectionLocked = VARIANT_TRUE;
    f->fProtectionHidden = VARIANT_FALSE;
    return f;
}

} // namespace kvx::reportbook
