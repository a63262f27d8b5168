// One progress stream for a render made of several FFmpeg runs at once.
//
// Each run writes FFmpeg's key=value progress blocks into a pipe of its own; ProgressMerge reads
// them and writes blocks of exactly the keys, in the order and forms, that one FFmpeg run writes
// (frame, fps, stream_0_0_q, bitrate, total_size, out_time_us, out_time_ms, out_time,
// dup_frames, drop_frames, speed, progress), meaning the same for the whole render:
//   - frame, dup_frames, drop_frames: the sums over the runs; out_time*: the time of that many
//     frames; fps and speed: over the render so far (fps 0 in its first second, as FFmpeg);
//   - stream_0_0_q: the video quality of the run that reported last;
//   - total_size: the bytes the runs have written so far, the output file's size in the last
//     block; bitrate: total_size over out_time.
// Blocks end in "progress=continue", the last one in "progress=end". Thread-safe; write errors
// are ignored (the caller may stop reading).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dr {

// Blocks from several runs are written at most this often.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// What one FFmpeg progress block of a run says; -1 or "" where it said nothing (or "N/A").
struct RunProgress {
  std::int64_t frames = -1;
  std::string quality;  // stream_0_0_q as written
  std::int64_t totalSize = -1;
  std::int64_t dupFrames = -1;
  std::int64_t dropFrames = -1;
};

class ProgressMerge {
 public:
  // `parts` runs report, the whole render has `fps` frames per second.
  ProgressMerge(int fd, std::size_t parts, std::int64_t fps,
                std::chrono::milliseconds interval = kProgressInterval);

  // Part `part` wrote a block.
  void Report(std::size_t part, const RunProgress& block);
  // The last block: `frames` frames of the finished file `output`, "progress=end".
  void End(std::int64_t frames, const std::string& output);

  // Reads FFmpeg progress blocks from `fd` until its end, reporting each block for `part`.
  // Closes nothing.
  void Follow(std::size_t part, int fd);

 private:
  struct Totals {
    std::int64_t frames = 0;
    std::int64_t totalSize = -1;
    std::int64_t dupFrames = 0;
    std::int64_t dropFrames = 0;
  };
  Totals Sum() const;
  void WriteBlock(const Totals& totals, std::string_view state);

  int fd_;
  std::int64_t fps_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  std::mutex mu_;
  std::vector<RunProgress> parts_;
  std::string quality_ = "0.0";
};

// The frame count in one FFmpeg progress line ("frame=123"), or -1 for any other line.
std::int64_t progressFrame(std::string_view line);

}  // namespace dr
