/*
 * Builds small cuts from the inside out: clips go into tracks, and tracks and media go into a cut.
 * Arguments are taken by value and moved into the result, so where one argument also serves as
 * another's default, the copy has to be made before the move.
 */
#include "cut/testing/cut_builders.h"

#include <utility>

namespace dr::testing {

Clip mediaClip(std::string id, std::string media_id, double start, double in, double duration) {
  Clip clip;
  clip.id = std::move(id);
  clip.media_id = std::move(media_id);
  clip.start = start;
  clip.in = in;
  // The clip's out point stays at its default; it is not worked out from in and duration.
  clip.duration = duration;
  return clip;
}

Clip textClip(std::string id, double start, double duration, std::string content) {
  Clip clip;
  clip.id = std::move(id);
  clip.start = start;
  clip.duration = duration;
  clip.text = json::Object{{"content", std::move(content)}};
  return clip;
}

Track trackOf(std::string kind, std::vector<Clip> clips, std::string id) {
  Track track;
  // Has to run before kind is moved from, or an empty id would take the moved-from text.
  track.id = id.empty() ? kind : std::move(id);
  track.kind = std::move(kind);
  track.clips = std::move(clips);
  return track;
}

Cut cutOf(std::vector<Track> tracks, std::vector<MediaSource> media, std::int64_t fps) {
  Cut cut;
  Timeline timeline;
  timeline.fps = fps;
  timeline.height = kDefaultFrameHeight;
  timeline.tracks = std::move(tracks);
  cut.data.timeline = std::move(timeline);
  cut.data.media = std::move(media);
  return cut;
}

MediaSource mediaOf(std::string id, std::string url, std::string type) {
  MediaSource source;
  // Reads id, so it must stay ahead of the move on the next line.
  source.url = url.empty() ? id : std::move(url);
  source.id = std::move(id);
  source.type = std::move(type);
  return source;
}

VideoFormat formatOf(std::int64_t width, std::int64_t height) {
  VideoFormat format;
  format.width = width;
  format.height = height;
  return format;
}

}  // namespace dr::testing
