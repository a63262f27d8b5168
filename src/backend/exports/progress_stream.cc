/*
 * Turns FFmpeg's key=value progress lines into fractions of the timeline. A time line only updates
 * the fraction the parser stores; the progress line that closes the block hands it out. The
 * reading loop then drops repeats and values that follow the last report too soon.
 */
#include "backend/exports/progress_stream.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/read_lines.h"

namespace dr::exports {
namespace {

constexpr std::string_view kOutTimeKey = "out_time_us=";
constexpr std::string_view kProgressKey = "progress=";

}  // namespace

std::optional<double> ProgressParser::Line(std::string_view line) {
  if (line.starts_with(kOutTimeKey)) {
    line.remove_prefix(kOutTimeKey.size());
    std::int64_t us = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), us);
    // "N/A" and negative times come before the first frame.
    if (ec == std::errc() && us >= 0 && duration_ > 0) {
      // The time is in microseconds: 3000000 with a duration of 4 gives 3 / 4 = 0.75. The outer
      // max keeps a later, smaller time from moving the fraction back.
      fraction_ = std::max(fraction_, std::min(1.0, static_cast<double>(us) / 1e6 / duration_));
    }
    return std::nullopt;
  }
  if (!line.starts_with(kProgressKey)) return std::nullopt;
  if (line.substr(kProgressKey.size()) == "end") fraction_ = 1;
  return fraction_;
}

void FollowProgress(int fd, double duration_seconds, std::chrono::milliseconds interval,
                    const std::function<void(double)>& report) {
  using Clock = std::chrono::steady_clock;
  ProgressParser parser(duration_seconds);
  std::optional<Clock::time_point> last_report;
  std::optional<double> reported;
  ReadLines(fd, [&](std::string_view line) {
    const std::optional<double> fraction = parser.Line(line);
    if (!fraction || fraction == reported) return;
    const Clock::time_point now = Clock::now();
    // A value held back here is not queued; even the closing 1 goes unreported within the
    // interval.
    if (last_report && now - *last_report < interval) return;
    last_report = now;
    reported = fraction;
    report(*fraction);
  });
}

}  // namespace dr::exports
