#pragma once
// The class proxies of the script bridge in their registration order: the
// proxy name and what it builds for an object of the class it serves.
#include "automation/script/script_wrapper.h"

#include <utility>
#include <vector>

namespace kvx {

std::vector<std::pair<QString, TProxyCreator>> ScriptProxyList();

} // namespace kvx
