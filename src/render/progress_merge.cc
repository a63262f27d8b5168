#include "render/progress_merge.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <numeric>

#include "base/write_all.h"

namespace dr {
namespace {

// Blocks from several runs come at most this often.
constexpr auto kMinInterval = std::chrono::milliseconds(250);

}  // namespace

std::int64_t progressFrame(std::string_view line) {
  constexpr std::string_view kKey = "frame=";
  if (!line.starts_with(kKey)) return -1;
  line.remove_prefix(kKey.size());
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::int64_t frames = -1;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), frames);
  if (ec != std::errc() || frames < 0) return -1;
  return frames;
}

ProgressMerge::ProgressMerge(int fd, std::size_t parts, std::int64_t fps)
    : fd_(fd),
      fps_(fps > 0 ? fps : 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_),
      frames_(parts, 0) {}

void ProgressMerge::Report(std::size_t part, std::int64_t frames) {
  std::lock_guard lock(mu_);
  if (part >= frames_.size()) return;
  frames_[part] = std::max(frames_[part], frames);
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < kMinInterval) return;
  last_ = now;
  WriteBlock(std::accumulate(frames_.begin(), frames_.end(), std::int64_t{0}), "continue");
}

void ProgressMerge::End(std::int64_t frames) {
  std::lock_guard lock(mu_);
  WriteBlock(frames, "end");
}

void ProgressMerge::WriteBlock(std::int64_t frames, std::string_view state) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::int64_t us = frames * 1'000'000 / fps_;
  const double seconds = static_cast<double>(us) / 1e6;
  const std::int64_t whole = us / 1'000'000;
  std::string speed = "N/A";
  if (elapsed > 0 && frames > 0) speed = fmt::format("{:.3g}x", seconds / elapsed);
  const std::string block = fmt::format(
      "frame={}\nfps={:.2f}\nout_time_us={}\nout_time_ms={}\n"
      "out_time={:02}:{:02}:{:02}.{:06}\ndup_frames=0\ndrop_frames=0\nspeed={}\nprogress={}\n",
      frames, elapsed > 0 ? static_cast<double>(frames) / elapsed : 0.0, us, us, whole / 3600,
      whole / 60 % 60, whole % 60, us % 1'000'000, speed, state);
  WriteAll(fd_, block);
}

void ProgressMerge::Follow(std::size_t part, int fd) {
  std::string pending;
  char buffer[4096];
  std::int64_t frames = -1;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t at = 0;
    for (std::size_t nl; (nl = pending.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string_view line(pending.data() + at, nl - at);
      if (const std::int64_t f = progressFrame(line); f >= 0) frames = f;
      if (line.starts_with("progress=") && frames >= 0) Report(part, frames);
    }
    pending.erase(0, at);
  }
}

}  // namespace dr
