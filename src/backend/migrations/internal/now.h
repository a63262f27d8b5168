// The current time in UTC as a database value, read once by each conversion that stamps rows.
#pragma once

#include <chrono>

#include "base/timestamp.h"

namespace dr::migrations::internal {

inline Timestamp NowUTC() {
  return Timestamp{.utc = std::chrono::time_point_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now()),
                   .offset_seconds = 0};
}

}  // namespace dr::migrations::internal
