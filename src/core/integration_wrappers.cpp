#include "core/integration_wrappers.h"

#include "platform/rtl_exceptions.h"

#include <cmath>
#include <limits>

namespace kvx {

namespace detail {

QChar FlagOf(WordBool value) { return value != 0 ? QLatin1Char('E') : QLatin1Char('H'); }

WordBool FlagValue(QChar flag) { return flag == QLatin1Char('E') ? VARIANT_TRUE : VARIANT_FALSE; }

QChar CodeCharOf(std::int8_t value)
{
    return QChar(static_cast<char16_t>(static_cast<std::int16_t>(value)));
}

std::int8_t CodeCharValue(QChar c) { return static_cast<std::int8_t>(c.unicode() & 0xFF); }

std::int8_t SequenceIndex(int index)
{
    if (index < std::numeric_limits<std::int8_t>::min() || index > std::numeric_limits<std::int8_t>::max())
        throw Exception(SequenceIndexMessage());
    return static_cast<std::int8_t>(index);
}

std::int32_t RoundHalfEven(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below;
    double r = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        r = below + 1.0;
    if (!(r >= double(std::numeric_limits<std::int32_t>::min()) && r <= double(std::numeric_limits<std::int32_t>::max())))
        throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
    return static_cast<std::int32_t>(r);
}

} // namespace detail

std::int32_t TFatura_entegre::VATRatio(int index) const
{
    return detail::RoundHalfEven(ReadAt(FInvoiceIntegration, &IInvoiceIntegration::Get_VATRatio, index));
}

void TFatura_entegre::SetVATRatio(int index, std::int32_t value)
{
    WriteAt(FInvoiceIntegration, &IInvoiceIntegration::Set_VATRatio, index, static_cast<double>(value));
}

} // namespace kvx
