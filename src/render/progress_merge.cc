/*
 * Turns the progress text of several FFmpeg runs into one stream for the whole render. Follow
 * parses one run's lines into a block and hands it to Report, which folds it into that part's last
 * known values and, once the interval has passed, writes the sums. End writes the closing block.
 * Report and End hold the mutex through the write, so blocks from concurrent followers don't
 * interleave.
 */
#include "render/progress_merge.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "base/read_lines.h"
#include "base/write_all.h"

namespace dr {
namespace {

// A progress value that is a count ("123", "  7"); -1 for "N/A" or anything else.
std::int64_t progressCount(std::string_view value) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  std::int64_t count = -1;
  // A number too big for 64 bits fails here, and the check on `end` refuses trailing text: "  7"
  // gives 7, "12x" gives -1.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
  if (ec != std::errc() || end != value.data() + value.size() || count < 0) return -1;
  return count;
}

// Takes one "key=value" line of a block into `block`.
void takeLine(std::string_view line, RunProgress& block) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view key = line.substr(0, equals);
  const std::string_view value = line.substr(equals + 1);
  if (key == "frame") {
    block.frames = progressCount(value);
  } else if (key == "stream_0_0_q") {
    block.quality = std::string(value);
  } else if (key == "total_size") {
    block.totalSize = progressCount(value);
  } else if (key == "dup_frames") {
    block.dupFrames = progressCount(value);
  } else if (key == "drop_frames") {
    block.dropFrames = progressCount(value);
  }
}

}  // namespace

std::int64_t progressFrame(std::string_view line) {
  constexpr std::string_view kKey = "frame=";
  if (!line.starts_with(kKey)) return -1;
  return progressCount(line.substr(kKey.size()));
}

// An `fps` below 1 becomes 1, because WriteBlock divides by it. The first block is due one
// interval after construction.
ProgressMerge::ProgressMerge(int fd, std::size_t parts, std::int64_t fps,
                             std::chrono::milliseconds interval)
    : fd_(fd),
      fps_(fps > 0 ? fps : 1),
      interval_(interval),
      start_(std::chrono::steady_clock::now()),
      last_(start_),
      parts_(parts) {}

void ProgressMerge::Report(std::size_t part, const RunProgress& block) {
  std::lock_guard lock(mu_);
  if (part >= parts_.size()) return;
  RunProgress& known = parts_[part];
  // The count never falls: a window encoded again on software starts over at frame 0 and adds
  // nothing until it passes the old count.
  known.frames = std::max(known.frames, block.frames);
  if (block.totalSize >= 0) known.totalSize = block.totalSize;
  if (block.dupFrames >= 0) known.dupFrames = block.dupFrames;
  if (block.dropFrames >= 0) known.dropFrames = block.dropFrames;
  if (!block.quality.empty()) quality_ = block.quality;
  const auto now = std::chrono::steady_clock::now();
  // A block that comes too early isn't lost: its values are stored above and show in the next
  // block written.
  if (now - last_ < interval_) return;
  last_ = now;
  WriteBlock(Sum(), "continue");
}

// Call this after the followers have returned, since a later Report could still write a block
// behind it. If stat fails, the sum of the runs' sizes stands.
void ProgressMerge::End(std::int64_t frames, const std::string& output) {
  std::lock_guard lock(mu_);
  Totals totals = Sum();
  totals.frames = frames;
  struct stat info {};
  if (::stat(output.c_str(), &info) == 0) totals.totalSize = info.st_size;
  WriteBlock(totals, "end");
}

ProgressMerge::Totals ProgressMerge::Sum() const {
  Totals totals;
  for (const RunProgress& part : parts_) {
    totals.frames += std::max<std::int64_t>(part.frames, 0);
    totals.dupFrames += std::max<std::int64_t>(part.dupFrames, 0);
    totals.dropFrames += std::max<std::int64_t>(part.dropFrames, 0);
    // max lifts the unknown -1 to 0 before the first known size is added, so a lone 1000 sums to
    // 1000, not 999.
    if (part.totalSize >= 0)
      totals.totalSize = std::max<std::int64_t>(totals.totalSize, 0) + part.totalSize;
  }
  return totals;
}

void ProgressMerge::WriteBlock(const Totals& totals, std::string_view state) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Rounds down: 10 frames at 30 fps give 333333.
  const std::int64_t us = totals.frames * 1'000'000 / fps_;
  const double seconds = static_cast<double>(us) / 1e6;
  const std::int64_t whole = us / 1'000'000;
  // FFmpeg's own forms: fps counts from the first second on, bitrate in kbit/s.
  const double fps = elapsed > 1 ? static_cast<double>(totals.frames) / elapsed : 0.0;
  std::string bitrate = "N/A";
  if (us > 0 && totals.totalSize >= 0) {
    bitrate = fmt::format("{:6.1f}kbits/s", static_cast<double>(totals.totalSize) * 8 /
                                                (static_cast<double>(us) / 1000));
  }
  const std::string total_size =
      totals.totalSize >= 0 ? fmt::format("{}", totals.totalSize) : std::string("N/A");
  const std::string speed = elapsed > 0 ? fmt::format("{:4.3g}x", seconds / elapsed) : "N/A";
  // `us` is passed twice because FFmpeg's out_time_ms is in microseconds too.
  const std::string block = fmt::format(
      "frame={}\nfps={:.2f}\nstream_0_0_q={}\nbitrate={}\ntotal_size={}\nout_time_us={}\n"
      "out_time_ms={}\nout_time={:02}:{:02}:{:02}.{:06}\ndup_frames={}\ndrop_frames={}\n"
      "speed={}\nprogress={}\n",
      totals.frames, fps, quality_, bitrate, total_size, us, us, whole / 3600, whole / 60 % 60,
      whole % 60, us % 1'000'000, totals.dupFrames, totals.dropFrames, speed, state);
  WriteAll(fd_, block);
}

void ProgressMerge::Follow(std::size_t part, int fd) {
  RunProgress block;
  ReadLines(fd, [&](std::string_view line) {
    if (!line.starts_with("progress=")) {
      takeLine(line, block);
      return;
    }
    // A run's own "progress=end" is reported like any other block; only End writes "end" to the
    // merged stream. Lines after the last "progress=" are dropped.
    if (block.frames >= 0) Report(part, block);
    block = RunProgress{};
  });
}

}  // namespace dr
