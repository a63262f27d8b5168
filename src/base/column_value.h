// The value a database driver hands to a column reader (a Scan method), and takes from a
// column writer (a Value method).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "base/timestamp.h"

namespace dr {

struct ColumnNull {
  friend bool operator==(const ColumnNull&, const ColumnNull&) = default;
};

// Raw bytes (a bytea / BLOB column, or JSON handed over as bytes).
struct ColumnBytes {
  std::string data;
  friend bool operator==(const ColumnBytes&, const ColumnBytes&) = default;
};

using ColumnValue =
    std::variant<ColumnNull, ColumnBytes, std::string, std::int64_t, double, bool, Timestamp>;

// The name of the value's type as error messages print it ("int64", "string", "[]uint8",
// "float64", "bool", "time.Time", "<nil>").
std::string_view ColumnTypeName(const ColumnValue& value);

// The first step of every column reader that takes text: the text of bytes or text, nullopt
// for null, or "invalid type for <type_name>: <kind>" for any other kind of value.
[[nodiscard]] std::expected<std::optional<std::string_view>, Error> ColumnText(
    const ColumnValue& value, std::string_view type_name);

}  // namespace dr
