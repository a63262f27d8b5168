// Backfills N legacy sequences of 12 panels (each panel with entity references and media URLs
// in every role) and reports sequences per second and memory: the resident set before the run,
// its peak during the run, and the size of the report's JSON, so a run of 1,000 and one of
// 10,000 show whether memory grows beyond the report.
//
//   shotmigration_bench [--sequences N] [--engine sqlite|postgres|both]
//
// PostgreSQL needs DR_TEST_POSTGRES (scripts/postgres.sh start_test_postgres).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/shotmigration/backfill.h"
#include "backend/shotmigration/testing/legacy_fixture.h"

namespace {

using namespace dr;
namespace fx = shotmigration::testing;

constexpr int kPanels = 12;
constexpr int kMediaPool = 2000;

std::string url(int n) { return fmt::format("https://cdn.example/media/{}.png", n % kMediaPool); }

std::string panelJSON(int seq, int p) {
  const int b = seq * 31 + p * 7;
  return fmt::format(
      R"({{"shot_name":"Shot {}","shot_type":"wide","shot_size":"close","duration":2.5,)"
      R"("acting":"turns to the window","action_dialogue":"Hello","shot_order":{},)"
      R"("shot_references":[{{"entity_type":"character","entity_id":"c1"}},)"
      R"({{"entity_type":"place","entity_id":"pl1"}},{{"entity_type":"item","entity_id":"gone"}}],)"
      R"("start_frame_urls":["{}","{}"],"approved_start_frame_index":1,"end_frame_url":"{}",)"
      R"("production_board_urls":["{}","{}"],"production_board_image_url":"{}",)"
      R"("clip_poster_urls":{{"a":"{}"}},"generation_model":"m1","color_tone":["warm"]}})",
      p, p + 1, url(b), url(b + 1), url(b + 2), url(b + 3), url(b + 4), url(b + 3), url(b + 5));
}

Status seed(const db::Handle& db, int sequences) {
  if (Status s = fx::PrepareShotSchema(db); !s) return s;
  if (Status s = fx::InsertOwners(db, {"sc1"}); !s) return s;
  if (Status s = fx::InsertEntity(db, "characters", "c1"); !s) return s;
  if (Status s = fx::InsertEntity(db, "places", "pl1"); !s) return s;
  return db.Transaction([&](const db::Handle& tx) -> Status {
    for (int m = 0; m < kMediaPool; ++m) {
      if (Status s = fx::InsertMedia(tx, url(m), fmt::format("media-{}", m)); !s) return s;
    }
    for (int i = 0; i < sequences; ++i) {
      fx::LegacySequence s;
      s.id = fmt::format("seq-{:06}", i);
      s.scene_id = "sc1";
      s.name = s.id;
      std::string panels = "[", images = "[", videos = "[";
      for (int p = 0; p < kPanels; ++p) {
        const int b = i * 17 + p * 5;
        if (p > 0) panels += ",", images += ",", videos += ",";
        panels += panelJSON(i, p);
        images += fmt::format(R"(["{}","{}"])", url(b), url(b + 1));
        videos += fmt::format(R"(["{}","{}"])", url(b + 2), url(b + 3));
        s.storyboard_urls.push_back(url(b));
        s.storyboard_videos.push_back(url(b + 3));
      }
      s.panel_metadata_json = panels + "]";
      s.storyboard_image_urls_json = images + "]";
      s.storyboard_video_urls_json = videos + "]";
      if (Status st = fx::InsertSequence(tx, s); !st) return st;
    }
    return {};
  });
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Resets the peak resident set to the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int runOne(db::Engine engine, int sequences) {
  auto scratch = db::testing::ScratchDatabase::Create(engine);
  if (!scratch) {
    std::fprintf(stderr, "%s\n", scratch.error().message.c_str());
    return 1;
  }
  const db::Handle& db = scratch->handle();
  if (Status s = seed(db, sequences); !s) {
    std::fprintf(stderr, "seed: %s\n", s.error().message.c_str());
    return 1;
  }
  resetPeak();
  const long before = statusKB("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  auto report = shotmigration::RunBackfill(CancelToken::Background(), db, {});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = statusKB("VmHWM");
  if (!report) {
    std::fprintf(stderr, "backfill: %s\n", report.error().message.c_str());
    return 1;
  }
  const std::size_t report_bytes = shotmigration::ReportJSON(*report).value_or("").size();
  std::printf("| %-8s | %6d | %7.1f s | %8.0f | %7.1f MB | %7.1f MB | %6.1f MB | %lld shots, %lld media, %lld verified, %lld review, %lld failed |\n",
              std::string(db::DialectName(engine)).c_str(), sequences, seconds,
              sequences / seconds, before / 1024.0, peak / 1024.0, report_bytes / 1048576.0,
              static_cast<long long>(report->totals.shots_created),
              static_cast<long long>(report->totals.media_associations_made),
              static_cast<long long>(report->verified),
              static_cast<long long>(report->needs_manual_review),
              static_cast<long long>(report->failed));
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int sequences = 10000;
  std::string engines = "both";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--sequences") == 0) sequences = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--engine") == 0) engines = argv[i + 1];
  }
  std::printf("| engine | sequences | time | sequences/s | RSS before | peak RSS | report JSON | result |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  int status = 0;
  if (engines == "sqlite" || engines == "both") status |= runOne(db::Engine::kSqlite, sequences);
  if (engines == "postgres" || engines == "both") status |= runOne(db::Engine::kPostgres, sequences);
  return status;
}
