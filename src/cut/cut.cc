/*
 * Builds the timeline a new cut starts with, from the default frame constants.
 */
#include "cut/cut.h"

namespace dr {

namespace {
constexpr std::int64_t kDefaultSchemaVersion = 2;
}  // namespace

Timeline DefaultTimeline() {
  Timeline timeline;
  timeline.schema_version = kDefaultSchemaVersion;
  timeline.fps = kDefaultFrameFps;
  timeline.width = kDefaultFrameWidth;
  timeline.height = kDefaultFrameHeight;
  timeline.aspect_ratio = kDefaultFrameName;
  // Makes the track list present but empty, which differs from absent.
  timeline.tracks.emplace();
  return timeline;
}

}  // namespace dr
