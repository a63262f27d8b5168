// What the encoder probe learnt about one FFmpeg program, kept between renders in a small file
// of the user's cache directory, one file per program path.
//
// An entry holds while the program at that path has the same modification time and size, so a
// new FFmpeg is asked again. It records which GPU encoders FFmpeg lists and, per encoder, whether
// its test encode worked and when. A failed test is trusted for a day only: the driver may be
// installed or the GPU free by then; a test that worked stays trusted (a render that fails on
// the GPU falls back to software anyway).
//
// Failures: a file that is missing, unreadable, malformed or for another program reads as no
// entry; a write that fails is reported and changes nothing. A write replaces the file by
// rename, so concurrent renders each read a whole entry (the last writer's). Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace dr {

// The program a cache entry belongs to.
struct FFmpegIdentity {
  std::string path;
  std::int64_t modifiedNs = 0;
  std::uint64_t size = 0;
  friend bool operator==(const FFmpegIdentity&, const FFmpegIdentity&) = default;
};

// The identity of the file at `path` (links followed); none when it cannot be read.
std::optional<FFmpegIdentity> identifyFFmpeg(const std::string& path);

struct EncoderTest {
  bool worked = false;
  std::chrono::system_clock::time_point when;
  friend bool operator==(const EncoderTest&, const EncoderTest&) = default;
};

struct EncoderCacheEntry {
  FFmpegIdentity ffmpeg;
  // The GPU encoders among the candidates that FFmpeg lists; none when not asked yet.
  std::optional<std::vector<std::string>> listed;
  // Encoder name to its last test encode.
  std::map<std::string, EncoderTest> tests;
  friend bool operator==(const EncoderCacheEntry&, const EncoderCacheEntry&) = default;
};

// How long a failed test encode is believed.
inline constexpr std::chrono::hours kFailedTestTrust{24};

// The cache directory of this program: "desktop-render" under $XDG_CACHE_HOME, or under
// $HOME/.cache when that is unset, empty or relative; "" when neither gives an absolute path.
std::string encoderCacheDirectory(const char* xdgCacheHome, const char* home);

// The entry for `ffmpeg` in `directory`, with failed tests older than kFailedTestTrust at
// `now` left out.
std::optional<EncoderCacheEntry> readEncoderCache(const std::string& directory,
                                                  const FFmpegIdentity& ffmpeg,
                                                  std::chrono::system_clock::time_point now);

// Writes `entry` into `directory` (created, private to the user, when missing).
[[nodiscard]] Status writeEncoderCache(const std::string& directory,
                                       const EncoderCacheEntry& entry);

}  // namespace dr
