// The title pass: has the outside title runner render each collected motion title into the
// title directory, one run per title, strictly one after another.
//
// Each run gets the file path "<directory>/motion-<n>.mov" as its only argument, the title's
// JSON on standard input and HYPERFRAMES_NO_TELEMETRY=1 in its environment; its output is
// discarded. A run is killed after 120 s or when the token is cancelled. The first failing
// title ends the pass with "could not render title %d: %w" (1-based); a runner path that is not
// absolute fails with "Motion needs an absolute renderer path" before anything runs.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "planner/motion_title.h"
#include "process/cancel.h"
#include "process/process.h"

namespace dr {

inline constexpr std::chrono::milliseconds kTitleTimeLimit = std::chrono::seconds(120);

[[nodiscard]] Status renderLocal(const MotionPass& titles, const CancelToken& cancel,
                                 const std::string& directory, const std::string& runner,
                                 const ProcessRunner& run = RunProcess,
                                 std::chrono::milliseconds time_limit = kTitleTimeLimit);

}  // namespace dr
