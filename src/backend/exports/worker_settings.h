// Settings of an export worker that come from text or the machine: the lease length, the
// default number of workers, the encoder tools.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dr::exports {

// A job is rendered at most this many times: when the worker of its last attempt dies too, the
// next claim fails it instead of rendering it again.
inline constexpr std::int64_t kMaxExportAttempts = 3;

inline constexpr std::chrono::milliseconds kDefaultLease = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kMinLease = std::chrono::seconds(1);
inline constexpr std::chrono::milliseconds kMaxLease = std::chrono::hours(24);

// "60s", "2m", "1500ms", "1h", or a bare number of seconds, between kMinLease and kMaxLease.
// Fails with "invalid lease <text>: a duration from 1s to 24h such as 60s, 2m or 1500ms".
[[nodiscard]] std::expected<std::chrono::milliseconds, Error> ParseLease(std::string_view text);

// Workers that fill a machine of `cpus` CPUs: each segmented render keeps
// windowConcurrency(cpus) windows of kWindowEncoderThreads encoder threads busy, so one worker
// per that many CPUs, rounded up (downloads, probes and the final join leave CPUs idle), and at
// least one.
std::size_t DefaultWorkerCount(unsigned cpus);

// The tool `name` ("ffmpeg", "ffprobe"): the absolute path in the environment variable `variable`
// when it is set, else the first executable `name` in the absolute directories of PATH. Fails
// with "<variable> must be an absolute path" or "<name> not found in PATH".
[[nodiscard]] std::expected<std::string, Error> FindTool(std::string_view name,
                                                         const char* variable);

}  // namespace dr::exports
