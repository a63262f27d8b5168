/*
 * Turns lease text, a CPU count and the environment into worker settings. Bad lease text and
 * unusable tools come back as errors, while the worker count always has a value.
 */
#include "backend/exports/worker_settings.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "backend/thumbnails/thumbnail_generate.h"
#include "base/strings.h"
#include "render/segments.h"

namespace dr::exports {
namespace {

struct Unit {
  std::string_view suffix;
  std::int64_t milliseconds;
};

// Longest suffixes first, so that "ms" is not read as "s".
constexpr Unit kUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60'000}, {"h", 3'600'000}, {"", 1000}};

}  // namespace

std::expected<std::chrono::milliseconds, Error> ParseLease(std::string_view text) {
  const std::string_view trimmed = TrimSpace(text);
  for (const Unit& unit : kUnits) {
    if (!trimmed.ends_with(unit.suffix)) continue;
    const std::string_view number = trimmed.substr(0, trimmed.size() - unit.suffix.size());
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole number must be consumed: "5 s" leaves "5 " and fails. Breaking is right because
    // the first matching suffix decides the unit; the empty suffix, which matches everything,
    // comes last.
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) break;
    const double ms = value * static_cast<double>(unit.milliseconds);
    // Written as a negation so that NaN, which from_chars accepts, is refused too. It also bounds
    // the value before the integer cast.
    if (!(ms >= static_cast<double>(kMinLease.count()) &&
          ms <= static_cast<double>(kMaxLease.count()))) {
      break;
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
  }
  return Failf("invalid lease {}: a duration from 1s to 24h such as 60s, 2m or 1500ms",
               QuoteText(text));
}

std::size_t DefaultWorkerCount(unsigned cpus) {
  const std::size_t per_render = windowConcurrency(cpus) * kWindowEncoderThreads;
  // Rounds up: 9 CPUs with 8 threads per render give (9 + 7) / 8 = 2.
  return std::max<std::size_t>(1, (cpus + per_render - 1) / per_render);
}

std::expected<std::string, Error> FindTool(std::string_view name, const char* variable) {
  // An empty variable counts as unset.
  if (const char* set = std::getenv(variable); set != nullptr && *set != '\0') {
    if (*set != '/') return Failf("{} must be an absolute path", variable);
    return std::string(set);
  }
  auto found = lookPath(name);
  if (!found) return Failf("{} not found in PATH", name);
  return found->string();
}

}  // namespace dr::exports
