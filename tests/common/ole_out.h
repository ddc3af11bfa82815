#pragma once
// The value an automation call hands back through its out parameter; a
// failing status is raised again as an exception (OleCheck).
#include "platform/automation.h"

namespace kvx::test {

template <typename T, typename F>
T OutValue(F&& Call)
{
    T v{};
    OleCheck(Call(&v));
    return v;
}

} // namespace kvx::test
