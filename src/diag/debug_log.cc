/*
 * Writes optional trace lines to standard error. DebugLog asks debugEnabled first, whose answer is
 * worked out once from the environment, then builds the full line and writes it under a lock
 * shared by all threads.
 */
#include "diag/debug_log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <span>
#include <unistd.h>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/write_all.h"

namespace dr {
namespace {

constexpr std::array<const char*, 3> kDebugEnvKeys = {"APP_DEBUG", "DEBUG", "LOG_LEVEL"};
constexpr std::array<std::string_view, 5> kOnValues = {"1", "on", "yes", "true", "debug"};

std::string NormalizeSwitch(const char* raw) {
  // An unset variable becomes empty text, which is not an "on" value; " TRUE " becomes "true".
  return std::string(TrimSpace(AsciiLower(raw == nullptr ? "" : raw)));
}

bool EvaluateSwitch() {
  // One "on" value is enough, and no variable can veto another: APP_DEBUG=0 with DEBUG=1 turns the
  // log on.
  for (const char* name : kDebugEnvKeys) {
    const std::string value = NormalizeSwitch(std::getenv(name));
    if (std::find(kOnValues.begin(), kOnValues.end(), value) != kOnValues.end()) return true;
  }
  return false;
}

std::string LocalTimePrefix() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The _r form fills the caller's struct, so threads do not share a static buffer.
  localtime_r(&now, &local);
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

bool debugEnabled() {
  static const bool on = EvaluateSwitch();  // a thread-safe once-guard
  return on;
}

std::string stringify(const DebugValue& value) {
  // std::visit needs a call for every alternative of DebugValue::Storage, so a new alternative
  // needs an overload here.
  struct Text {
    std::string operator()(std::nullptr_t) const { return "<nil>"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return fmt::format("{}", i); }
    std::string operator()(std::uint64_t i) const { return fmt::format("{}", i); }
    std::string operator()(double d) const { return fmt::format("{}", d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const Error& e) const { return e.message; }
  };
  return std::visit(Text{}, value.storage());
}

std::string formatDebugLine(std::string_view tag, std::initializer_list<DebugValue> kv) {
  std::string line(tag);
  // Indices, not pointers: an empty list's begin() may be null, and null + 1 is undefined.
  const std::span<const DebugValue> values(kv.begin(), kv.size());
  std::size_t i = 0;
  // Testing i + 1 avoids size() - 1, which would wrap around for an empty list. With tag "t" and
  // the entries "a", 1, "b", the loop writes "t a=1" and the step after it adds " b=?".
  for (; i + 1 < values.size(); i += 2) {
    line += ' ';
    line += stringify(values[i]);
    line += '=';
    line += stringify(values[i + 1]);
  }
  if (i < values.size()) {
    line += ' ';
    line += stringify(values[i]);
    line += "=?";
  }
  return line;
}

void DebugLog(std::string_view tag, std::initializer_list<DebugValue> kv) {
  // Skips the formatting when the log is off, though the caller has already built the values in
  // kv.
  if (!debugEnabled()) return;
  static std::mutex write_mutex;
  // The line is finished before the lock is taken, so the lock covers only the write and keeps
  // lines from different threads from mixing.
  std::string line = LocalTimePrefix() + formatDebugLine(tag, kv) + '\n';
  std::lock_guard<std::mutex> lock(write_mutex);
  WriteAll(STDERR_FILENO, line);
}

}  // namespace dr
