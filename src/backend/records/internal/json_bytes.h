// The writing half shared by the records' JSON column forms.
#pragma once

#include <expected>
#include <string>

#include "base/column_value.h"
#include "base/error.h"
#include "json/decoder.h"

namespace dr::records_internal {

// `value` as JSON text in bytes, or the JSON writer's failure.
template <typename T>
[[nodiscard]] std::expected<ColumnValue, Error> JsonBytes(const T& value) {
  auto text = json::Marshal(value);
  if (!text) return Fail(text.error());
  return ColumnBytes{std::move(*text)};
}

}  // namespace dr::records_internal
