// The debug log: an optional one-line-per-event trace on standard error.
//
// Off unless APP_DEBUG, DEBUG or LOG_LEVEL (checked in that order, once per process) holds
// "1", "on", "yes", "true" or "debug" (case-insensitive, blanks ignored). Each event is one
// write of "YYYY/MM/DD HH:MM:SS tag key=value key=value\n" in local time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace dr {

// One entry of an event's key/value list. Records and maps are passed already rendered to text.
class DebugValue {
 public:
  using Storage = std::variant<std::nullptr_t, std::string, std::int64_t, std::uint64_t, double,
                               bool, Error>;
  DebugValue(std::nullptr_t) : v_(nullptr) {}
  DebugValue(const char* s) : v_(std::string(s)) {}
  DebugValue(std::string s) : v_(std::move(s)) {}
  DebugValue(std::string_view s) : v_(std::string(s)) {}
  DebugValue(int i) : v_(static_cast<std::int64_t>(i)) {}
  DebugValue(long i) : v_(static_cast<std::int64_t>(i)) {}
  DebugValue(long long i) : v_(static_cast<std::int64_t>(i)) {}
  DebugValue(unsigned long i) : v_(static_cast<std::uint64_t>(i)) {}
  DebugValue(unsigned long long i) : v_(static_cast<std::uint64_t>(i)) {}
  DebugValue(double d) : v_(d) {}
  DebugValue(bool b) : v_(b) {}
  DebugValue(Error e) : v_(std::move(e)) {}

  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

// Whether the log is on. The first call reads the environment; later calls return that answer.
bool debugEnabled();

// Emits one event. `kv` alternates keys and values; an odd last entry is written as "entry=?".
void DebugLog(std::string_view tag, std::initializer_list<DebugValue> kv = {});

// The text form of one value: "<nil>" for nullptr, text as is, an error's message, numbers in
// their shortest exact decimal form, flags as true/false.
std::string stringify(const DebugValue& value);

// The line DebugLog writes, without the date and time prefix and line feed (for tests).
std::string formatDebugLine(std::string_view tag, std::initializer_list<DebugValue> kv);

}  // namespace dr
