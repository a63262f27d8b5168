/*
 * Checks how an encoder choice changes a plan, which encoders have a software fallback and how
 * many windows may encode at once. A small plan with one video and one audio stream goes through
 * useVideoEncoder and is compared with a fresh copy or with the expected lists. No FFmpeg runs:
 * the tests look at option strings and counts alone.
 */
#include "render/video_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dr {
namespace {

using ::testing::ElementsAre;

// The video label stands first in maps, the entry useVideoEncoder rewrites for an upload; the
// audio entry shows that the rest stays as it is.
FFmpegPlan planWithSound() {
  FFmpegPlan plan;
  plan.filters = {"[0:v]null[outv]", "[0:a]anull[aout]"};
  plan.maps = {"[outv]", "[aout]"};
  plan.output.videoEncoder = softwareVideoEncoder().options;
  plan.output.size = {"-s", "1920x1080"};
  return plan;
}

TEST(VideoEncoderTest, AnEncoderWithoutUploadOnlyChangesTheOptions) {
  for (const VideoEncoder& encoder : {softwareVideoEncoder(), nvencVideoEncoder(),
                                      qsvVideoEncoder(), platformVideoEncoder(Platform::kMacOS)}) {
    FFmpegPlan plan = planWithSound();
    useVideoEncoder(plan, encoder);
    EXPECT_EQ(plan.output.videoEncoder, encoder.options) << encoder.name;
    EXPECT_EQ(plan.filters, planWithSound().filters) << encoder.name;
    EXPECT_EQ(plan.maps, planWithSound().maps) << encoder.name;
    EXPECT_EQ(plan.output.size, planWithSound().output.size) << encoder.name;
  }
  // The software encoder's options are those renders had before GPUs were probed.
  EXPECT_THAT(softwareVideoEncoder().options, ElementsAre("-c:v", "libx264", "-preset", "veryfast",
                                                          "-pix_fmt", "yuv420p", "-b:v", "25M"));
}

TEST(VideoEncoderTest, VaapiUploadsTheFinishedVideoOnItsDevice) {
  FFmpegPlan plan = planWithSound();
  const VideoEncoder vaapi = vaapiVideoEncoder("/dev/dri/renderD129");
  useVideoEncoder(plan, vaapi);
  // The upload filter reads the old video label [outv], and its own label [vupload] takes that
  // place in maps.
  EXPECT_THAT(plan.filters, ElementsAre("[0:v]null[outv]", "[0:a]anull[aout]",
                                        "[outv]format=nv12,hwupload[vupload]"));
  EXPECT_THAT(plan.maps, ElementsAre("[vupload]", "[aout]"));
  EXPECT_EQ(plan.output.videoEncoder, vaapi.options);
  // No software scaler after the upload: the frames have the output size already.
  EXPECT_TRUE(plan.output.size.empty());
  EXPECT_THAT(
      std::vector<std::string>(vaapi.options.begin(), vaapi.options.begin() + 4),
      ElementsAre("-init_hw_device", "vaapi=dr:/dev/dri/renderD129", "-filter_hw_device", "dr"));
}

TEST(VideoEncoderTest, GpuEncodersFallBackToSoftwareAndNvencBoundsTheWindows) {
  struct Case {
    VideoEncoder encoder;
    bool fallsBack;
    std::size_t windowsOfFour;
  };
  // VideoToolbox is not marked as hardware, so like libx264 it gets no fallback. NVENC alone has a
  // session count, 3, so a wish for 4 windows gives min(4, 3) = 3; a count of 0 leaves the 4 as it
  // is.
  const Case cases[] = {
      {softwareVideoEncoder(), false, 4},
      {platformVideoEncoder(Platform::kMacOS), false, 4},
      {nvencVideoEncoder(), true, 3},
      {qsvVideoEncoder(), true, 4},
      {vaapiVideoEncoder("/dev/dri/renderD128"), true, 4},
  };
  for (const Case& c : cases) {
    const auto fallback = fallbackVideoEncoder(c.encoder);
    EXPECT_EQ(fallback.has_value(), c.fallsBack) << c.encoder.name;
    if (fallback) {
      EXPECT_EQ(fallback->options, softwareVideoEncoder().options);
    }
    EXPECT_EQ(windowsWithin(4, c.encoder), c.windowsOfFour) << c.encoder.name;
    // Two windows are within every limit here, so the wish comes back unchanged and is not raised
    // to the session count.
    EXPECT_EQ(windowsWithin(2, c.encoder), 2u) << c.encoder.name;
  }
}

}  // namespace
}  // namespace dr
