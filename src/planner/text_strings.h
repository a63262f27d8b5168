// Small ASCII string helpers shared by the text pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/strings.h"

namespace dr {

// `s` as a decimal floating-point number when all of it parses (an optional leading '+' or
// '-'); otherwise nullopt. Out-of-range values do not parse.
std::optional<double> parseWholeDouble(std::string_view s);

}  // namespace dr
