// Choosing a render's video encoder: the GPU's when a test encode on it works, else libx264.
//
// On Linux FFmpeg is asked once which encoders it has ("-encoders"); every listed GPU
// candidate (NVENC, Quick Sync, VA-API on /dev/dri/renderD128 or the first render node) then
// encodes a few frames of a colour source to the null muxer with the options a render would
// use. The tests run at the same time, each bounded by the deadline and the run's cancellation
// token, and the most preferred candidate that passes is chosen. The answers are cached
// (encoder_cache.h), so a later render with the same FFmpeg starts nothing.
//
// DESKTOP_RENDER_VIDEO_ENCODER sets the choice: "auto" (the default, also for any value not
// listed here), "software" (libx264, nothing probed), or "nvenc", "qsv", "vaapi" (that
// encoder alone, libx264 when it fails its test). On macOS nothing is probed: VideoToolbox
// renders, whatever the setting.
//
// Never fails: FFmpeg missing, a test failing or hanging, a cancelled run or a cache that
// cannot be read or written all lead to libx264, and the choice carries the reason. A cancelled
// test is not cached. Thread-safe: calls share nothing but the cache files.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "process/cancel.h"
#include "process/process.h"
#include "render/video_encoder.h"

namespace dr {

struct EncoderProbeSettings {
  Platform platform = kThisPlatform;
  // DESKTOP_RENDER_VIDEO_ENCODER as set ("" for unset).
  std::string choice;
  // Where answers are kept; "" keeps none.
  std::string cacheDirectory;
  // Where the GPUs' render nodes are.
  std::string renderNodes = "/dev/dri";
  // Each run of FFmpeg the probe makes is killed after this long.
  std::chrono::milliseconds deadline{5000};
  // The time failed tests in the cache are judged by; none for the clock's.
  std::optional<std::chrono::system_clock::time_point> now;
};

// The settings of this process: its DESKTOP_RENDER_VIDEO_ENCODER and cache directory.
EncoderProbeSettings encoderProbeSettingsFromEnvironment();

struct VideoEncoderChoice {
  VideoEncoder encoder;
  // Why this one, for the debug log ("h264_nvenc passed its test encode").
  std::string reason;
  // FFmpeg was started (else the cache, the setting or the platform decided).
  bool probed = false;
  std::chrono::milliseconds elapsed{0};
};

// The encoder a render with the FFmpeg at `ffmpeg` uses.
VideoEncoderChoice chooseVideoEncoder(const ProcessRunner& run, const std::string& ffmpeg,
                                      const CancelToken& cancel,
                                      const EncoderProbeSettings& settings);

// The debug event of a render's choice: "handlers.render.video_encoder" with the encoder, the
// reason, whether FFmpeg was asked and how long the choice took.
void logVideoEncoderChoice(const VideoEncoderChoice& choice);

// The render node VA-API opens: `directory`/renderD128 when it exists, else the render node
// of that directory with the lowest number; "" when there is none.
std::string vaapiRenderNode(const std::string& directory);

}  // namespace dr
