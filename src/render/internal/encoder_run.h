// The encoder run with its outside world passed in: the process runner and the title runner's
// path (VANTORI_MOTION_RUNNER, "" when unset). RenderDesktopCut supplies the real ones; tests
// may supply a runner of their own.
#pragma once

#include <map>
#include <string>

#include "base/error.h"
#include "cut/cut.h"
#include "process/cancel.h"
#include "process/process.h"

namespace dr {

[[nodiscard]] Status renderDesktopCutWith(const ProcessRunner& run,
                                          const std::string& motion_runner,
                                          const CancelToken& cancel, Cut cut,
                                          const std::map<std::string, std::string>& sources,
                                          const std::string& ffmpeg, const std::string& ffprobe,
                                          const std::string& output, int progressFd);

}  // namespace dr
