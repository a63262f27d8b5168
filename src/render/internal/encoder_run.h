// The encoder run with its outside world passed in: the process runner and the title runner's
// path (VANTORI_MOTION_RUNNER, "" when unset). RenderDesktopCut supplies the real ones; tests
// may supply a runner of their own, and pin the way the render runs (RenderTuning).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cut/cut.h"
#include "process/cancel.h"
#include "process/process.h"
#include "render/encoder_probe.h"
#include "render/segments.h"

namespace dr {

// How a render runs. The defaults are the product's but for the probe; tests change them.
struct RenderTuning {
  enum class Mode { kAuto, kSingle, kSegmented };
  Mode mode = Mode::kAuto;
  SegmentBounds bounds;
  // Windows encoded at once; 0 chooses from the core count.
  std::size_t concurrency = 0;
  // Replaces the platform's video encoder options (a lossless encoder for comparisons).
  std::optional<std::vector<std::string>> encoder;
  // How the video encoder is probed for; none renders with the platform's encoder without
  // asking FFmpeg (RenderDesktopCut probes, with the settings of its environment).
  std::optional<EncoderProbeSettings> probe;
};

[[nodiscard]] Status renderDesktopCutWith(const ProcessRunner& run,
                                          const std::string& motion_runner,
                                          const CancelToken& cancel, Cut cut,
                                          const std::map<std::string, std::string>& sources,
                                          const std::string& ffmpeg, const std::string& ffprobe,
                                          const std::string& output, int progressFd,
                                          const RenderTuning& tuning = {});

}  // namespace dr
