// The render's progress as a fraction: the merged FFmpeg progress stream (blocks of key=value
// lines, each closed by "progress=continue" or, last, "progress=end") read into 0..1 of the
// timeline. Pure parsing and one reading loop; nothing fails.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace dr::exports {

class ProgressParser {
 public:
  // A timeline of `duration_seconds` (not positive: every block reads 0 until the end).
  explicit ProgressParser(double duration_seconds) : duration_(duration_seconds) {}

  // Takes one line (without its line feed); at the line that closes a block, the fraction of
  // the timeline encoded so far (1 at "progress=end"), else nullopt.
  std::optional<double> Line(std::string_view line);

 private:
  double duration_;
  double fraction_ = 0;
};

// Reads progress blocks from `fd` until its end and calls `report` with the latest fraction,
// at most once per `interval` and never twice with the same value; the first block is
// reported at once. Closes nothing.
void FollowProgress(int fd, double duration_seconds, std::chrono::milliseconds interval,
                    const std::function<void(double)>& report);

}  // namespace dr::exports
