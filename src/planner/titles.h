// Pre-rendered motion titles: which drawn text clips the title runner renders instead, the
// record it is given, and the overlay that lays the rendered clip over the video.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cut/cut.h"
#include "planner/motion_title.h"
#include "planner/text_clip.h"

namespace dr {

// What the decision needs beyond the clip.
struct MotionTitleContext {
  const MotionPass* titles = nullptr;  // absent: no title runner configured
  bool has_path = false;               // the clip has pose keyframes
  std::int64_t fps = 0;
  std::int64_t width = 0;  // output frame
  std::int64_t height = 0;
};

// True when the clip fits the envelope the title runner can render: a "rise" or "slide"
// entrance without a keyframe path, room in the list (at most 4 titles), 30 fps, 0.5 to 5 s,
// one line of 1 to 120 bytes, a frame of at most 1920x1080 pixels, bold Inter in a "#rrggbb"
// colour without shadow or outline, a size of 10 to 512 and fades that fit the clip.
bool qualifiesAsMotionTitle(const TextClipFields& clip, const MotionTitleContext& context);

// The runner's record for a qualifying clip.
MotionTitle makeMotionTitle(const TextClipFields& clip, std::int64_t width, std::int64_t height);

// The title input (encoder input `inputIndex`) delayed to the clip's start and laid over
// `videoLabel` while t is in [start, start + duration), written to "outv_text_<overlayIndex>".
std::string titleOverlayFilter(int inputIndex, const TextClipFields& clip, int overlayIndex,
                               std::string_view videoLabel);

}  // namespace dr
