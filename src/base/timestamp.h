// A point in time as carried by documents and database rows: RFC 3339 text on the wire.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dr {

struct Timestamp {
  std::chrono::sys_time<std::chrono::nanoseconds> utc{};
  // The zone offset the time was written with, so that writing it back keeps its form.
  int offset_seconds = 0;

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// Timestamp{} is the zero time: it is written as "0001-01-01T00:00:00Z" and that text reads
// back as Timestamp{}. Other times must lie within the nanosecond clock (years 1678 to 2261).

// The current time, in UTC.
Timestamp NowUTC();

// Parses RFC 3339 ("2024-05-01T10:00:00Z", "2024-05-01T10:00:00.123+02:00").
[[nodiscard]] std::expected<Timestamp, Error> ParseRFC3339(std::string_view text);

// Writes RFC 3339 with the shortest fractional seconds (none when whole) and the stored offset.
std::string FormatRFC3339(const Timestamp& ts);

}  // namespace dr
