/*
 * Picks the JSON text out of a column value without copying it, so the returned view is valid only
 * as long as the value it points into. Empty bytes or text give an empty view rather than nullopt,
 * which lets a caller tell them from null.
 */
#include "backend/records/json_column_text.h"

#include <string>
#include <variant>

namespace dr {

std::expected<std::optional<std::string_view>, Error> JsonColumnText(const ColumnValue& value,
                                                                      std::string_view type_name) {
  if (std::holds_alternative<ColumnNull>(value)) return std::nullopt;
  if (const auto* bytes = std::get_if<ColumnBytes>(&value)) return std::string_view(bytes->data);
  if (const auto* text = std::get_if<std::string>(&value)) return std::string_view(*text);
  return Failf("invalid type for {}: {}", type_name, ColumnTypeName(value));
}

}  // namespace dr
