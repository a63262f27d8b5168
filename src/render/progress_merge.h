// One progress stream for a render made of several FFmpeg runs at once.
//
// Each run writes FFmpeg's key=value progress blocks into a pipe of its own; ProgressMerge reads
// the "frame" key of every block and writes blocks of the same keys to the caller's descriptor:
// frame and out_time counting the frames of all runs across the whole timeline, fps and speed
// over the whole render so far, each block ending in "progress=continue", and one final block
// ending in "progress=end". Thread-safe; write errors are ignored (the caller may stop reading).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dr {

class ProgressMerge {
 public:
  // `parts` runs report, the whole render has `fps` frames per second.
  ProgressMerge(int fd, std::size_t parts, std::int64_t fps);

  // Part `part` has encoded `frames` frames so far.
  void Report(std::size_t part, std::int64_t frames);
  // The last block: `frames` frames, "progress=end".
  void End(std::int64_t frames);

  // Reads FFmpeg progress blocks from `fd` until its end, reporting each block's frame count
  // for `part`. Closes nothing.
  void Follow(std::size_t part, int fd);

 private:
  void WriteBlock(std::int64_t frames, std::string_view state);

  int fd_;
  std::int64_t fps_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  std::mutex mu_;
  std::vector<std::int64_t> frames_;
};

// The frame count in one FFmpeg progress line ("frame=123"), or -1 for any other line.
std::int64_t progressFrame(std::string_view line);

}  // namespace dr
