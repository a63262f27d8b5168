// The shared first step of the JSON column readers: the JSON text inside a column value.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "base/column_value.h"
#include "base/error.h"

namespace dr {

// The text of bytes or text, nullopt for null, or "invalid type for <type_name>: <kind>".
std::expected<std::optional<std::string_view>, Error> JsonColumnText(const ColumnValue& value,
                                                                      std::string_view type_name);

}  // namespace dr
