#pragma once
// A text by number for a window's own words: the family's message library
// decides, and the window's designed text stands in when the library is not
// there or has none.
#include <QString>

namespace kvx {

QString TextOrDesign(int Number, int Module, const char* Design);

} // namespace kvx
