// The H.264 encoders a desktop render can use, as FFmpeg options, and how one enters a plan.
//
// macOS renders through VideoToolbox, which falls back to its own software encoder. On Linux
// the candidates are the GPU encoders in order of preference (NVENC, Quick Sync, VA-API), each
// at libx264's rate and with a 4:2:0 picture, and libx264 itself, which every render can fall
// back to. Which GPU encoder a machine has is found by the probe (encoder_probe.h). Pure
// functions; no failures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "planner/planner.h"

namespace dr {

enum class Platform { kLinux, kMacOS };

#if defined(__APPLE__)
inline constexpr Platform kThisPlatform = Platform::kMacOS;
#else
inline constexpr Platform kThisPlatform = Platform::kLinux;
#endif

struct VideoEncoder {
  // FFmpeg's name of the encoder ("h264_nvenc", "libx264").
  std::string name{};
  // The output options from "-c:v" on (a device the encoder needs included).
  std::vector<std::string> options{};
  // Filters that end the video stream, handing its frames to the device ("" for none).
  std::string upload{};
  // A GPU encoder: a run that fails on it runs again on the software encoder.
  bool hardware = false;
  // Encodes the hardware allows at once (0: no limit known).
  std::size_t sessions = 0;
};

// libx264, the encoder of every machine.
VideoEncoder softwareVideoEncoder();
// The encoder a render uses when nothing is probed: VideoToolbox on macOS, libx264 elsewhere.
VideoEncoder platformVideoEncoder(Platform platform);

VideoEncoder nvencVideoEncoder();
VideoEncoder qsvVideoEncoder();
// VA-API on the render node `device` ("/dev/dri/renderD128").
VideoEncoder vaapiVideoEncoder(const std::string& device);

// The encoder a run falls back to when `encoder` fails part-way; none when it is not a GPU's.
std::optional<VideoEncoder> fallbackVideoEncoder(const VideoEncoder& encoder);

// Makes `plan` (of a run that writes video) encode with `encoder`: its output options, and the
// upload at the end of the video stream when the encoder needs one. Apply once per plan.
void useVideoEncoder(FFmpegPlan& plan, const VideoEncoder& encoder);

// Video windows at once for a render that wants `windows`, within the hardware's sessions.
std::size_t windowsWithin(std::size_t windows, const VideoEncoder& encoder);

}  // namespace dr
