// The column form of CutData: JSON bytes in the database's JSON-typed "data" column.
//
// Value writes the record with an absent media list as [] and an absent timeline as
// DefaultTimeline(); it fails only when the JSON writer does. Scan reads null (clears the
// record), bytes or text (decoded into the current record, then the same defaults); any other
// value fails with "invalid type for CutData: <type>", bad JSON as the JSON reader reports it.
#pragma once

#include <expected>

#include "base/column_value.h"
#include "base/error.h"
#include "cut/cut.h"

namespace dr {

[[nodiscard]] std::expected<ColumnValue, Error> Value(const CutData& data);
[[nodiscard]] Status Scan(CutData& data, const ColumnValue& value);

}  // namespace dr
