// Timestamps as the engines write them in text: "2024-05-01 10:00:00.5+00" (PostgreSQL),
// "2024-05-01 10:00:00" (SQLite's CURRENT_TIMESTAMP), "2024-05-01" (a date) or RFC 3339 (what
// the layer itself stores in SQLite). A time without a zone is taken as UTC.
#pragma once

#include <expected>
#include <string_view>

#include "base/error.h"
#include "base/timestamp.h"

namespace dr::db {

// Fails with the RFC 3339 parser's error for text that is none of the forms above.
[[nodiscard]] std::expected<Timestamp, Error> ParseDbTimestamp(std::string_view text);

}  // namespace dr::db
