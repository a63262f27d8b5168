#include "render/segments.h"

#include <gtest/gtest.h>

#include "render/progress_merge.h"

namespace dr {
namespace {

VideoPiece clip(std::int64_t from, std::int64_t to) { return {from, to, true}; }
VideoPiece black(std::int64_t from, std::int64_t to) { return {from, to, false}; }

TEST(ChooseWindows, CutsAtPieceBoundariesWithBoundedClipsAndLength) {
  SegmentBounds bounds;
  bounds.maxWindowClips = 2;
  bounds.windowSeconds = 1;  // 30 frames at 30 fps
  struct Case {
    std::vector<VideoPiece> pieces;
    std::vector<FrameWindow> windows;
  };
  const std::vector<Case> cases = {
      // Three clips, two per window at most.
      {{clip(0, 10), clip(10, 20), clip(20, 25)}, {{0, 20}, {20, 25}}},
      // A window closes once it reaches its length, never inside a clip.
      {{clip(0, 45), black(45, 50), clip(50, 55)}, {{0, 45}, {45, 55}}},
      // Black pieces count for length, not for clips.
      {{black(0, 5), clip(5, 10), black(10, 12), clip(12, 20), black(20, 90)}, {{0, 90}}},
      {{clip(0, 1)}, {{0, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseWindows(c.pieces, 30, bounds), c.windows);
}

TEST(ChooseWindows, ManyShortClipsKeepTheClipBound) {
  SegmentBounds bounds;
  std::vector<VideoPiece> pieces;
  for (std::int64_t i = 0; i < 2000; ++i) pieces.push_back(clip(i * 3, i * 3 + 3));
  const std::vector<FrameWindow> windows = chooseWindows(pieces, 30, bounds);
  ASSERT_FALSE(windows.empty());
  std::int64_t cursor = 0;
  for (const FrameWindow& w : windows) {
    EXPECT_EQ(w.startFrame, cursor);
    EXPECT_LE(w.endFrame - w.startFrame, 3 * static_cast<std::int64_t>(bounds.maxWindowClips));
    cursor = w.endFrame;
  }
  EXPECT_EQ(cursor, 6000);
}

TEST(ProgressFrame, ReadsOnlyTheFrameKey) {
  EXPECT_EQ(progressFrame("frame=123"), 123);
  EXPECT_EQ(progressFrame("frame=  7"), 7);
  EXPECT_EQ(progressFrame("fps=29.97"), -1);
  EXPECT_EQ(progressFrame("frame=N/A"), -1);
  EXPECT_EQ(progressFrame("progress=end"), -1);
}

}  // namespace
}  // namespace dr
