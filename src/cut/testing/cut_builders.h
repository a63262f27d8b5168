// Builders of small Cuts for tests: clips, tracks, media and the cut around them, with every
// member that a builder does not name left at its default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cut/cut.h"

namespace dr::testing {

// A clip playing `media_id` from `in` seconds, placed at `start` for `duration` seconds.
Clip mediaClip(std::string id, std::string media_id, double start, double in, double duration);

// A text clip whose text map holds only "content".
Clip textClip(std::string id, double start, double duration, std::string content);

// A track of `kind`; its id is `id`, or the kind when `id` is empty.
Track trackOf(std::string kind, std::vector<Clip> clips, std::string id = "");

// A cut with a timeline at `fps` and a height of 1080 (width unset), the tracks and the media.
Cut cutOf(std::vector<Track> tracks, std::vector<MediaSource> media, std::int64_t fps = 30);

// A media source; its URL is `url`, or the id when `url` is empty.
MediaSource mediaOf(std::string id, std::string url = "", std::string type = "");

VideoFormat formatOf(std::int64_t width, std::int64_t height);

}  // namespace dr::testing
