/*
 * Checks the window cutter, the choice of mix rate and the reading of progress lines against small
 * hand-worked cases. The helpers build pieces that differ in whether they count as clips and where
 * they may be cut, and the tables compare whole window lists, so a shifted boundary fails its
 * case.
 */
#include "render/segments.h"

#include <gtest/gtest.h>

#include "render/progress_merge.h"

namespace dr {
namespace {

// With the split end at the clip's own start, no split frame can lie before it, so the clip is
// never cut.
VideoPiece clip(std::int64_t from, std::int64_t to) { return {from, to, true, from, 1}; }
// The split end is the piece's end, so any frame inside may start a window, and the piece adds
// nothing to the clip count.
VideoPiece black(std::int64_t from, std::int64_t to) { return {from, to, false, to, 1}; }
// A clip that a window may begin inside, before `splitEnd` and every `step` frames.
VideoPiece splittable(std::int64_t from, std::int64_t to, std::int64_t splitEnd,
                      std::int64_t step) {
  return {from, to, true, splitEnd, step};
}

TEST(ChooseWindows, CutsAtPieceBoundariesWithBoundedClipsAndLength) {
  SegmentBounds bounds;
  bounds.maxWindowClips = 2;
  bounds.windowSeconds = 1;  // 30 frames at 30 fps
  struct Case {
    std::vector<VideoPiece> pieces;
    std::vector<FrameWindow> windows;
  };
  // In the second case the clip runs to 45, past the 30-frame target, so the window closes only
  // when the next piece arrives.
  const std::vector<Case> cases = {
      // Three clips, two per window at most.
      {{clip(0, 10), clip(10, 20), clip(20, 25)}, {{0, 20}, {20, 25}}},
      // A window closes once it reaches its length, never inside a clip it may not cut.
      {{clip(0, 45), black(45, 50), clip(50, 55)}, {{0, 45}, {45, 55}}},
      // Black pieces count for length, not for clips, and are cut anywhere.
      {{black(0, 5), clip(5, 10), black(10, 12), clip(12, 20), black(20, 90)},
       {{0, 30}, {30, 60}, {60, 90}}},
      {{clip(0, 1)}, {{0, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseWindows(c.pieces, 30, bounds), c.windows);
}

TEST(ChooseWindows, SplitsClipsWhereAWindowMayBeginInside) {
  SegmentBounds bounds;
  bounds.windowSeconds = 1;  // 30 frames at 30 fps
  struct Case {
    std::string name;
    std::vector<VideoPiece> pieces;
    std::vector<FrameWindow> windows;
  };
  // In the stepped case the cuts fall on 5 + 4n: the targets 30, 59 and 87 round down to 29, 57
  // and 85. In the last case a cut at 60 would leave 5 frames, under the quarter of 30 / 4 = 7, so
  // the window runs on to 65.
  const std::vector<Case> cases = {
      {"anywhere", {splittable(0, 100, 100, 1)}, {{0, 30}, {30, 60}, {60, 90}, {90, 100}}},
      {"on the clip's steps, before its split end",
       {black(0, 5), splittable(5, 100, 90, 4)},
       {{0, 29}, {29, 57}, {57, 85}, {85, 100}}},
      {"not past its split end", {splittable(0, 100, 40, 1)}, {{0, 30}, {30, 100}}},
      {"not for less than a quarter of a window", {splittable(0, 65, 65, 1)}, {{0, 30}, {30, 65}}},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseWindows(c.pieces, 30, bounds), c.windows) << c.name;
}

TEST(MixSampleRate, IsTheRateTheOneRunGraphSettles) {
  const auto sound = [](std::int64_t rate, std::string format) {
    return std::optional<SoundFormat>(SoundFormat{rate, std::move(format)});
  };
  struct Case {
    std::string name;
    std::vector<std::optional<SoundFormat>> sounds;
    std::int64_t rate;
  };
  // 37800 is 5800 from 32000 but 6300 from 44100, so it goes down; 46050 is 1950 from both 44100
  // and 48000, and the rate listed first wins.
  const std::vector<Case> cases = {
      {"planar float fixes the mix", {sound(44100, "fltp"), sound(48000, "fltp")}, 44100},
      {"the first planar float one, past converted ones",
       {sound(44100, "s16"), sound(48000, "fltp")},
       48000},
      {"without one, the last converted one", {sound(37800, "s16"), sound(48000, "s16")}, 48000},
      {"the encoder's nearest rate", {sound(37800, "s16")}, 32000},
      {"of two equally near, the higher", {sound(46050, "fltp")}, 48000},
      {"an unknown file is passed over", {std::nullopt, sound(22050, "s16")}, 22050},
      {"nothing known", {std::nullopt}, 48000},
  };
  for (const Case& c : cases) EXPECT_EQ(mixSampleRate(c.sounds), c.rate) << c.name;
}

// Eight clips of 3 frames make 24 frames, far below the default target of 600, so only the clip
// bound can close these windows.
TEST(ChooseWindows, ManyShortClipsKeepTheClipBound) {
  SegmentBounds bounds;
  std::vector<VideoPiece> pieces;
  for (std::int64_t i = 0; i < 2000; ++i) pieces.push_back(clip(i * 3, i * 3 + 3));
  const std::vector<FrameWindow> windows = chooseWindows(pieces, 30, bounds);
  ASSERT_FALSE(windows.empty());
  // Each window must start where the one before ended, which rules out gaps and overlaps; the
  // check after the loop rules out a missing tail.
  std::int64_t cursor = 0;
  for (const FrameWindow& w : windows) {
    EXPECT_EQ(w.startFrame, cursor);
    EXPECT_LE(w.endFrame - w.startFrame, 3 * static_cast<std::int64_t>(bounds.maxWindowClips));
    cursor = w.endFrame;
  }
  EXPECT_EQ(cursor, 6000);
}

// Padding before the number is accepted, while another key or a value that is no number gives -1,
// which cannot be confused with a real frame count.
TEST(ProgressFrame, ReadsOnlyTheFrameKey) {
  EXPECT_EQ(progressFrame("frame=123"), 123);
  EXPECT_EQ(progressFrame("frame=  7"), 7);
  EXPECT_EQ(progressFrame("fps=29.97"), -1);
  EXPECT_EQ(progressFrame("frame=N/A"), -1);
  EXPECT_EQ(progressFrame("progress=end"), -1);
}

}  // namespace
}  // namespace dr
