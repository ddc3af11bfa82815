#pragma once
// The conversions of automation values that scripts know by their messages:
// a value that has no form of the type asked for fails with
// "Could not convert variant of type (<from>) into type (<to>)".
#include "platform/rtl_exceptions.h"

#include <QString>
#include <cstdint>

namespace kvx {

EConvertError VariantCastError(const QString& FromType, const QString& ToType);

// A number as a 32-bit integer, rounded half to even; a value outside the
// range (or not a number) fails as a conversion from Double.
std::int32_t VariantToInteger(double Value);

// A text as a 32-bit integer (blanks around it allowed); anything else fails
// as a conversion from String.
std::int32_t VariantTextToInteger(const QString& Text);

} // namespace kvx
