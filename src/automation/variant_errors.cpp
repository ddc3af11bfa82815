#include "automation/variant_errors.h"

#include <cmath>
#include <limits>

namespace kvx {

EConvertError VariantCastError(const QString& FromType, const QString& ToType)
{
    return EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (%2)").arg(FromType, ToType));
}

std::int32_t VariantToInteger(double Value)
{
    const double r = std::nearbyint(Value);
    if (!std::isfinite(r) || r < std::numeric_limits<std::int32_t>::min()
        || r > std::numeric_limits<std::int32_t>::max())
        throw VariantCastError(QStringLiteral("Double"), QStringLiteral("Integer"));
    return static_cast<std::int32_t>(r);
}

std::int32_t VariantTextToInteger(const QString& Text)
{
    bool ok = false;
    const std::int32_t v = Text.trimmed().toInt(&ok);
    if (!ok)
        throw VariantCastError(QStringLiteral("String"), QStringLiteral("Integer"));
    return v;
}

} // namespace kvx
