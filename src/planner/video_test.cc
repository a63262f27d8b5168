/*
 * Checks the ffmpeg filter text planned for a video stream, for the crop of one scaled frame and
 * for fade chains, by comparing strings. VideoPlan::run() places its clips on the frame grid,
 * appends their filters to a PlanState and returns the list, which must match in content and
 * order. The helpers spell out the expected steps of one clip and of black filler. Labels carry
 * the clip's index, and the output label of one step is the input of the next.
 */
#include "planner/internal/video.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/testing/test_cuts.h"
#include "planner/internal/video_fades.h"

namespace dr {
namespace {

using ::testing::ElementsAreArray;
using testing::formatOf;
using testing::mediaClip;

// Plans the video stream of `clips` (inputs numbered in order) at `fps` over a 320x180 frame.
struct VideoPlan {
  VideoPlan(std::vector<Clip> clips, std::int64_t fps, double timelineDuration)
      : clips(std::move(clips)), fps(fps), timelineDuration(timelineDuration) {}

  std::vector<Clip> clips;
  std::int64_t fps;
  double timelineDuration;
  ColorGradingSettings grading;

  std::vector<std::string> run() const {
    PlanState state;
    state.format = formatOf(320, 180);
    state.fps = fps;
    state.timelineDuration = timelineDuration;
    std::vector<RenderInput> inputs;
    std::vector<int> indexes;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      // Points into `clips`, which a const run() cannot resize, so the addresses hold until the
      // filters are built.
      inputs.push_back({&clips[i], 0, "/v/x.mp4", static_cast<int>(i), std::nullopt});
      indexes.push_back(static_cast<int>(i));
    }
    // Placement comes first because the stream is built from whole-frame positions; a 2 s timeline
    // at 30 fps is 60 frames.
    const std::vector<ClipPlacement> placed =
        placeVideoClips(inputs, fps, frameAt(timelineDuration, fps));
    appendVideoStream(inputs, placed, {}, indexes, grading, state);
    return state.filters;
  }
};

// Takes the times as finished text, so a case pins their three decimals too.
std::string trimmed(int input, int k, std::string_view in, std::string_view d) {
  return fmt::format("[{}:v]trim=start={}:duration={},setpts=PTS-STARTPTS[v{}_trimmed]", input, in,
                     d, k);
}
// The factor 0.5 keeps the middle of the picture where the enlarged frame overhangs 320x180.
std::string scaled(int k, std::int64_t fps = 30) {
  return fmt::format(
      "[v{0}_trimmed]scale=320:180:force_original_aspect_ratio=increase,crop=320:180:(iw-ow)*"
      "0.500000:(ih-oh)*0.500000,setsar=1,fps={1},format=yuv420p[v{0}_scaled]",
      k, fps);
}
// tpad repeats the last picture without end and trim then cuts at an exact frame count, so a
// source that runs short still fills its place. `from` is the scaled label, or the faded one when
// a fade comes between.
std::string timed(std::string_view from, int k, std::int64_t frames) {
  return fmt::format(
      "[{}]tpad=stop_mode=clone:stop=-1,trim=end_frame={},setpts=PTS-STARTPTS[v{}_timed]", from,
      frames, k);
}
std::string black(std::int64_t frames, std::string_view label, std::int64_t fps = 30) {
  return fmt::format("color=c=black:s=320x180:r={},trim=end_frame={},format=yuv420p[{}]", fps,
                     frames, label);
}

// A gap is named after the clip that follows it, and a lone piece passes through null instead of
// concat.
TEST(VideoStreamTest, PiecesGapsAndTail) {
  // Expected lengths are differences between rounded frames, not rounded durations. In the overlap
  // case a ends at 1.017 s, frame 30.51, so 31. There b would round to frame 30 but is moved to
  // 31, and its end at 2.0161 s is frame 60, which leaves 29. In the skipped case b starts at
  // frame 30 and ends at 1.01 s, 30.3, which is 30 again.
  struct Case {
    std::string name;
    VideoPlan plan;
    std::vector<std::string> filters;
  } cases[] = {
      {"single clip covering the timeline",
       {{mediaClip("a", "m", 0, 0, 2)}, 30, 2},
       {trimmed(0, 0, "0.000", "2.000"), scaled(0), timed("v0_scaled", 0, 60),
        "[v0_timed]null[outv]"}},
      {"first clip at 2 s gets a gap of 60 frames",
       {{mediaClip("a", "m", 2, 0, 1)}, 30, 3},
       {black(60, "v0_gap"), trimmed(0, 0, "0.000", "1.000"), scaled(0), timed("v0_scaled", 0, 30),
        "[v0_gap][v0_timed]concat=n=2:v=1:a=0[outv]"}},
      {"3 s between clips at 25 fps is a gap named after the second clip",
       {{mediaClip("a", "m", 0, 0, 1), mediaClip("b", "m", 4, 1.5, 1)}, 25, 5},
       {trimmed(0, 0, "0.000", "1.000"), scaled(0, 25), timed("v0_scaled", 0, 25),
        black(75, "v1_gap", 25), trimmed(1, 1, "1.500", "1.000"), scaled(1, 25),
        timed("v1_scaled", 1, 25), "[v0_timed][v1_gap][v1_timed]concat=n=3:v=1:a=0[outv]"}},
      {"sound 4 s past the last clip gives a tail of 120 frames",
       {{mediaClip("a", "m", 0, 0, 1)}, 30, 5},
       {trimmed(0, 0, "0.000", "1.000"), scaled(0), timed("v0_scaled", 0, 30), black(120, "v_tail"),
        "[v0_timed][v_tail]concat=n=2:v=1:a=0[outv]"}},
      {"start 0.0166 s falls on frame 0",
       {{mediaClip("a", "m", 0.0166, 0, 2)}, 30, 2.0166},
       {trimmed(0, 0, "0.000", "2.000"), scaled(0), timed("v0_scaled", 0, 60),
        "[v0_timed]null[outv]"}},
      {"start 0.05 s falls on frame 2 (half away from zero)",
       {{mediaClip("a", "m", 0.05, 0, 1)}, 30, 1.05},
       {black(2, "v0_gap"), trimmed(0, 0, "0.000", "1.000"), scaled(0), timed("v0_scaled", 0, 30),
        "[v0_gap][v0_timed]concat=n=2:v=1:a=0[outv]"}},
      {"a clip of no frame is skipped and keeps its number",
       {{mediaClip("a", "m", 0, 0, 1), mediaClip("b", "m", 1, 0, 0.01),
         mediaClip("c", "m", 1, -3, 1)},
        30,
        2},
       {trimmed(0, 0, "0.000", "1.000"), scaled(0), timed("v0_scaled", 0, 30),
        trimmed(2, 2, "0.000", "1.000"), scaled(2), timed("v2_scaled", 2, 30),
        "[v0_timed][v2_timed]concat=n=2:v=1:a=0[outv]"}},
      {"a clip within the overlap tolerance starts where the previous one ends",
       {{mediaClip("a", "m", 0, 0, 1.017), mediaClip("b", "m", 1.0161, 0, 1)}, 30, 2.0161},
       {trimmed(0, 0, "0.000", "1.017"), scaled(0), timed("v0_scaled", 0, 31),
        trimmed(1, 1, "0.000", "1.000"), scaled(1), timed("v1_scaled", 1, 29),
        "[v0_timed][v1_timed]concat=n=2:v=1:a=0[outv]"}},
      {"a clip starting before 0 is placed at 0 and ends with the timeline",
       {{mediaClip("a", "m", -1, 0, 4)}, 30, 3},
       {trimmed(0, 0, "0.000", "4.000"), scaled(0), timed("v0_scaled", 0, 90),
        "[v0_timed]null[outv]"}},
  };
  for (const Case& c : cases) EXPECT_THAT(c.plan.run(), ElementsAreArray(c.filters)) << c.name;
}

TEST(VideoStreamTest, GradingAndFadesSitBetweenScaleAndTiming) {
  VideoPlan plan{{mediaClip("a", "m", 0, 0, 2)}, 30, 2};
  // Setting vibrance alone still brings an eq step with neutral values; 40 is expected as
  // intensity 0.200.
  plan.grading.vibrance = 40;
  // A fade-out of 0 adds no filter. With a fade present, the timing step must read v0_faded
  // instead of v0_scaled.
  plan.clips[0].video = ClipVideo{.fade_in = 0.5, .fade_out = 0};
  EXPECT_THAT(
      plan.run(),
      ElementsAreArray(std::vector<std::string>{
          trimmed(0, 0, "0.000", "2.000"),
          scaled(0),
          "[v0_scaled]eq=brightness=0.000:contrast=1.000:saturation=1.000[v0_scaled_colored_0]",
          "[v0_scaled_colored_0]vibrance=intensity=0.200[v0_scaled_vibrant_0]",
          "[v0_scaled_vibrant_0]fade=t=in:st=0:d=0.500:color=black[v0_faded]",
          timed("v0_faded", 0, 60),
          "[v0_timed]null[outv]",
      }));
}

// Positions are percentages of the spare width and height: 25 gives a factor of 0.25. Finite
// values out of range are held to 0 or 1, while NaN and infinity fall back to the middle.
TEST(CutFrameFilterTest, CropPosition) {
  struct Case {
    double x, y;
    std::string window;
  } cases[] = {
      {0, 100, "(iw-ow)*0.000000:(ih-oh)*1.000000"},
      {150, -20, "(iw-ow)*1.000000:(ih-oh)*0.000000"},
      {25, 50, "(iw-ow)*0.250000:(ih-oh)*0.500000"},
      {std::nan(""), INFINITY, "(iw-ow)*0.500000:(ih-oh)*0.500000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutFrameFilter("v3_trimmed", formatOf(1280, 720), c.x, c.y, 24, 3),
              "[v3_trimmed]scale=1280:720:force_original_aspect_ratio=increase,crop=1280:720:" +
                  c.window + ",setsar=1,fps=24,format=yuv420p[v3_scaled]")
        << c.x << "," << c.y;
  }
}

TEST(VideoFadeTest, Chains) {
  struct Case {
    std::string name;
    double duration;
    std::optional<ClipVideo> video;
    std::string chain;
  } cases[] = {
      {"fade in", 4, ClipVideo{0.5, 0}, "fade=t=in:st=0:d=0.500:color=black"},
      {"fade out", 4, ClipVideo{0, 1}, "fade=t=out:st=3.000:d=1.000:color=black"},
      {"both longer than the clip", 2, ClipVideo{10, 10},
       "fade=t=in:st=0:d=2.000:color=black,fade=t=out:st=0.000:d=2.000:color=black"},
      {"no video record", 4, std::nullopt, ""},
      {"zero and negative fades", 4, ClipVideo{0, -1}, ""},
      {"clip without length", 0, ClipVideo{1, 1}, ""},
  };
  for (const Case& c : cases) {
    // A case without a record passes a null pointer, which must give an empty chain.
    EXPECT_EQ(buildVideoFadeFilterChain(c.duration, c.video ? &*c.video : nullptr), c.chain)
        << c.name;
  }
}

}  // namespace
}  // namespace dr
