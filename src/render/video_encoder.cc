#include "render/video_encoder.h"

#include <algorithm>

namespace dr {
namespace {

// The video map's label for the stream after the upload.
constexpr std::string_view kUploadedLabel = "[vupload]";

// NVIDIA consumer cards open a few NVENC sessions at once (3 on drivers from 2020, more on
// recent ones); a window refused one would fall back to the much slower software encoder.
constexpr std::size_t kNvencSessions = 3;

}  // namespace

// Every encoder runs at libx264's 25 Mbit/s and 8-bit 4:2:0. libx264 without a VBV is an
// average bit rate that spends more on hard scenes and less on easy ones; the GPU encoders are
// set to come close to that:
// - VBR at 25 Mbit/s with peaks up to twice that (CBR would pad easy scenes and starve hard
//   ones; a constant quantiser would ignore the rate);
// - High profile (CABAC, 8x8 transforms), which libx264 uses for 4:2:0;
// - NVENC: its middle preset p4 with the high-quality tuning, three B-frames as libx264
//   veryfast uses, and spatial adaptive quantisation, NVENC's counterpart of libx264's default
//   AQ against banding in flat areas;
// - Quick Sync's "medium" target usage, its balance of speed and quality; VA-API leaves its
//   speed to the driver, which offers no portable quality knob.
// The probe encodes with these very options, so a driver that refuses one falls back to
// software before the render starts.
VideoEncoder softwareVideoEncoder() {
  return {
      .name = "libx264",
      .options = {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v", "25M"}};
}

VideoEncoder nvencVideoEncoder() {
  return {.name = "h264_nvenc",
          .options = {"-c:v",       "h264_nvenc", "-preset",  "p4",     "-tune",       "hq",
                      "-rc",        "vbr",        "-b:v",     "25M",    "-maxrate",    "50M",
                      "-bufsize",   "50M",        "-bf",      "3",      "-spatial-aq", "1",
                      "-profile:v", "high",       "-pix_fmt", "yuv420p"},
          .hardware = true,
          .sessions = kNvencSessions};
}

// Quick Sync takes NV12, the semi-planar form of the same 4:2:0 picture, from memory.
VideoEncoder qsvVideoEncoder() {
  return {.name = "h264_qsv",
          .options = {"-c:v", "h264_qsv", "-preset", "medium", "-b:v", "25M", "-maxrate", "50M",
                      "-bufsize", "50M", "-profile:v", "high", "-pix_fmt", "nv12"},
          .hardware = true};
}

// VA-API encodes surfaces of its device: the graph converts the finished picture to NV12 and
// uploads it. The device options are global ones, which FFmpeg reads wherever they stand.
VideoEncoder vaapiVideoEncoder(const std::string& device) {
  return {.name = "h264_vaapi",
          .options = {"-init_hw_device", "vaapi=dr:" + device, "-filter_hw_device", "dr", "-c:v",
                      "h264_vaapi", "-rc_mode", "VBR", "-b:v", "25M", "-maxrate", "50M", "-bufsize",
                      "50M", "-profile:v", "high"},
          .upload = "format=nv12,hwupload",
          .hardware = true};
}

VideoEncoder platformVideoEncoder(Platform platform) {
  if (platform == Platform::kMacOS) {
    return {.name = "h264_videotoolbox",
            .options = {"-c:v", "h264_videotoolbox", "-allow_sw", "1", "-pix_fmt", "yuv420p",
                        "-b:v", "25M"}};
  }
  return softwareVideoEncoder();
}

std::optional<VideoEncoder> fallbackVideoEncoder(const VideoEncoder& encoder) {
  if (!encoder.hardware) return std::nullopt;
  return softwareVideoEncoder();
}

void useVideoEncoder(FFmpegPlan& plan, const VideoEncoder& encoder) {
  plan.output.videoEncoder = encoder.options;
  // The planner maps the video stream first.
  if (encoder.upload.empty() || plan.maps.empty()) return;
  std::string& video = plan.maps.front();
  plan.filters.push_back(video + encoder.upload + std::string(kUploadedLabel));
  video = kUploadedLabel;
  // For "-s" FFmpeg would add a software scaler after the upload, which cannot take the
  // device's frames; the graph's frames have the output size already.
  plan.output.size.clear();
}

std::size_t windowsWithin(std::size_t windows, const VideoEncoder& encoder) {
  if (encoder.sessions == 0) return windows;
  return std::min(windows, encoder.sessions);
}

}  // namespace dr
