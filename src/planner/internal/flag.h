// Optional flags of the document count as set only when present and true.
#pragma once

#include <optional>

namespace dr {

inline bool isSet(const std::optional<bool>& flag) { return flag.value_or(false); }

}  // namespace dr
