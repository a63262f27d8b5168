/*
 * Names the kind of a database value and reads text out of it. ColumnText handles null, bytes and
 * strings itself and needs ColumnTypeName only to word the error for other kinds.
 */
#include "base/column_value.h"

namespace dr {

std::string_view ColumnTypeName(const ColumnValue& value) {
  // std::visit picks the overload by the held alternative, so a type added to ColumnValue needs
  // its own name here.
  struct Namer {
    std::string_view operator()(const ColumnNull&) const { return "<nil>"; }
    std::string_view operator()(const ColumnBytes&) const { return "[]uint8"; }
    std::string_view operator()(const std::string&) const { return "string"; }
    std::string_view operator()(std::int64_t) const { return "int64"; }
    std::string_view operator()(double) const { return "float64"; }
    std::string_view operator()(bool) const { return "bool"; }
    std::string_view operator()(const Timestamp&) const { return "time.Time"; }
  };
  return std::visit(Namer{}, value);
}

std::expected<std::optional<std::string_view>, Error> ColumnText(const ColumnValue& value,
                                                                  std::string_view type_name) {
  // Null is a success without a value, distinct from an empty string, which gives a present but
  // empty view.
  if (std::holds_alternative<ColumnNull>(value)) return std::nullopt;
  // The view borrows the storage of `value` and is valid only while that lives unchanged.
  if (const auto* bytes = std::get_if<ColumnBytes>(&value)) return std::string_view(bytes->data);
  if (const auto* text = std::get_if<std::string>(&value)) return std::string_view(*text);
  return Failf("invalid type for {}: {}", type_name, ColumnTypeName(value));
}

}  // namespace dr
