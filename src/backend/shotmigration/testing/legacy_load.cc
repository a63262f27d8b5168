/*
 * Builds synthetic legacy storyboard rows for load runs and writes them in one transaction.
 * InsertLegacyLoad puts in the scenes and the two shared entities first, then the media pool if
 * asked for, then one generated row per sequence. All content is computed from the sequence and
 * panel numbers, with no randomness, so two runs with the same settings write the same rows.
 */
#include "backend/shotmigration/testing/legacy_load.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "backend/shotmigration/testing/legacy_fixture.h"

namespace dr::shotmigration::testing {
namespace {

constexpr int kPanels = 12;
constexpr int kMediaPool = 2000;

// Wraps at the pool size, so 2003 gives the same URL as 3 and a URL built here has an index entry
// whenever the pool was inserted.
std::string url(int n) { return fmt::format("https://cdn.example/media/{}.png", n % kMediaPool); }

// Six neighbouring URLs start at b: sequence 1, panel 2 gives b = 31 + 14 = 45 and uses 45 to 50.
// The approved index 1 picks the second start frame, and the board image repeats the first board
// URL.
std::string panelJSON(int seq, int p, bool dangling) {
  const int b = seq * 31 + p * 7;
  return fmt::format(
      R"({{"shot_name":"Shot {}","shot_type":"wide","shot_size":"close","duration":2.5,)"
      R"("acting":"turns to the window","action_dialogue":"Hello","shot_order":{},)"
      R"("shot_references":[{{"entity_type":"character","entity_id":"c1"}},)"
      R"({{"entity_type":"place","entity_id":"pl1"}}{}],)"
      R"("start_frame_urls":["{}","{}"],"approved_start_frame_index":1,"end_frame_url":"{}",)"
      R"("production_board_urls":["{}","{}"],"production_board_image_url":"{}",)"
      R"("clip_poster_urls":{{"a":"{}"}},"generation_model":"m1","color_tone":["warm"]}})",
      p, p + 1, dangling ? R"(,{"entity_type":"item","entity_id":"gone"})" : "", url(b), url(b + 1),
      url(b + 2), url(b + 3), url(b + 4), url(b + 3), url(b + 5));
}

LegacySequence sequence(int i, const LegacyLoad& load) {
  const int per_scene = load.per_scene > 0 ? load.per_scene : 1;
  // Counting starts at sequence 0, so a value of 3 marks 0, 3, 6 and so on. The zero test also
  // guards the modulo.
  const bool dangling = load.dangling_every > 0 && i % load.dangling_every == 0;
  LegacySequence s;
  s.id = fmt::format("seq-{:06}", i);
  s.scene_id = fmt::format("sc{:05}", i / per_scene);
  s.name = s.id;
  // One second per sequence keeps creation times distinct and in order: 90061 becomes
  // 2024-01-02T01:01:01Z.
  s.created_at = fmt::format("2024-01-{:02}T{:02}:{:02}:{:02}Z", 1 + i / 86400, i / 3600 % 24,
                             i / 60 % 60, i % 60);
  std::string panels = "[", images = "[", videos = "[";
  for (int p = 0; p < kPanels; ++p) {
    const int b = i * 17 + p * 5;
    if (p > 0) panels += ",", images += ",", videos += ",";
    panels += panelJSON(i, p, dangling);
    images += fmt::format(R"(["{}","{}"])", url(b), url(b + 1));
    videos += fmt::format(R"(["{}","{}"])", url(b + 2), url(b + 3));
    s.storyboard_urls.push_back(url(b));
    s.storyboard_videos.push_back(url(b + 3));
  }
  s.panel_metadata_json = panels + "]";
  s.storyboard_image_urls_json = images + "]";
  s.storyboard_video_urls_json = videos + "]";
  return s;
}

}  // namespace

Status InsertLegacyLoad(const db::Handle& db, const LegacyLoad& load) {
  return db.Transaction([&](const db::Handle& tx) -> Status {
    const int per_scene = load.per_scene > 0 ? load.per_scene : 1;
    std::vector<std::string> scenes;
    // Rounds up so that the last, partly filled scene exists: 25 sequences at 10 to a scene give
    // sc00000 to sc00002, matching i / per_scene in sequence().
    for (int s = 0; s * per_scene < load.sequences; ++s)
      scenes.push_back(fmt::format("sc{:05}", s));
    if (Status s = InsertOwners(tx, scenes); !s) return s;
    if (Status s = InsertEntity(tx, "characters", "c1"); !s) return s;
    if (Status s = InsertEntity(tx, "places", "pl1"); !s) return s;
    for (int m = 0; load.media_index && m < kMediaPool; ++m) {
      if (Status s = InsertMedia(tx, url(m), fmt::format("media-{}", m)); !s) return s;
    }
    for (int i = 0; i < load.sequences; ++i) {
      if (Status s = InsertSequence(tx, sequence(i, load)); !s) return s;
    }
    return {};
  });
}

}  // namespace dr::shotmigration::testing
