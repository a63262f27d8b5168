// The desktop encoder run: one Cut to one MP4 file with the encoder at the given paths.
#pragma once

#include <map>
#include <string>

#include "base/error.h"
#include "cut/cut.h"
#include "process/cancel.h"

namespace dr {

// Renders `cut` to `output`. `sources` maps media ids to local files; the encoder's progress
// reports go unchanged to the descriptor `progressFd`. Returns the error line on failure.
[[nodiscard]] Status RenderDesktopCut(const CancelToken& cancel, Cut cut,
                                      const std::map<std::string, std::string>& sources,
                                      const std::string& ffmpeg, const std::string& ffprobe,
                                      const std::string& output, int progressFd);

}  // namespace dr
