#include "core/module_table.h"

#include "platform/exception.h"

#include <QString>

namespace kvx {

static_assert(static_cast<std::size_t>(TKovaraModul::kmBildirim) + 1 == KovaraModulCount);
static_assert(ModulNumber(TKovaraModul::kmKovara) == 255);

std::uint8_t ModulIndexOf(std::int16_t ModuleNumber)
{
    for (std::size_t i = 0; i < ModulNumbers.size(); ++i) {
        if (ModulNumbers[i] == ModuleNumber)
            return static_cast<std::uint8_t>(i);
    }
    throw Exception(QString::number(ModuleNumber) + QStringLiteral(" numaralı modul bulunamadı"));
}

} // namespace kvx
