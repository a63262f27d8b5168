#include "base/column_value.h"

namespace dr {

std::string_view ColumnTypeName(const ColumnValue& value) {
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

}  // namespace dr
