// Times 087 (the retirement of the legacy storyboard sequences) over N live sequences of the
// shot backfill's legacy load (12 panels each, every other one sent to review by a missing
// entity, so half convert and half are retired), at each N given, on fresh databases:
//
//   087         the registry applied up to 087, the load seeded, then 087 in one transaction as
//               the runner applies it: seconds and milliseconds per sequence, so runs of 1,000
//               and 10,000 show whether it stays linear;
//   migrate up  the load seeded into the base schema of an empty database, then the whole
//               registry through migrations::Up (087 included; no media index, so every
//               sequence is retired).
//
//   retire_bench [--sequences 1000,10000] [--per-scene K] [--engine sqlite|postgres|both]
//                [--skip-up]
//
// K sequences share a scene (default 10), and so its directing intent.
//
// PostgreSQL needs DR_TEST_POSTGRES (scripts/postgres.sh start_test_postgres).
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/runner.h"
#include "backend/migrations/testing/apply.h"
#include "backend/shotmigration/testing/legacy_load.h"

namespace {

using namespace dr;
namespace fx = shotmigration::testing;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kRetire = "087_retire_legacy_storyboard_sequences";

bool report(const char* what, const Status& st) {
  if (st) return true;
  std::fprintf(stderr, "%s: %s\n", what, st.error().message.c_str());
  return false;
}

// A fresh database prepared by `prepare` and seeded with `load`, or nullopt after a failure.
std::optional<db::testing::ScratchDatabase> seeded(
    db::Engine engine, const std::function<Status(const db::Handle&)>& prepare,
    const fx::LegacyLoad& load) {
  auto scratch = db::testing::ScratchDatabase::Create(engine);
  if (!scratch) {
    report("scratch database", Fail(scratch.error()));
    return std::nullopt;
  }
  if (!report("prepare", prepare(scratch->handle()))) return std::nullopt;
  if (!report("seed", fx::InsertLegacyLoad(scratch->handle(), load))) return std::nullopt;
  std::fprintf(stderr, "seeded %d sequences\n", load.sequences);  // for a profiler to attach
  return std::move(*scratch);
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of 087 over `sequences` live sequences, or a negative number after a failure.
double retire(db::Engine engine, int sequences, int per_scene) {
  auto scratch = seeded(
      engine,
      [](const db::Handle& db) { return migrations::testing::ApplyRegistryBefore(db, kRetire); },
      {.sequences = sequences, .per_scene = per_scene, .dangling_every = 2, .media_index = true});
  if (!scratch) return -1;
  const auto start = Clock::now();
  const Status st = scratch->handle().Transaction(
      [](const db::Handle& tx) { return migrations::testing::ApplyMigration(tx, kRetire); });
  const double seconds = since(start);
  return report("087", st) ? seconds : -1;
}

// Seconds of migrations::Up over a base schema holding `sequences` legacy sequences.
double migrateUp(db::Engine engine, int sequences, int per_scene) {
  auto scratch = seeded(
      engine, [](const db::Handle& db) { return migrations::SyncBaseSchema(db); },
      {.sequences = sequences, .per_scene = per_scene, .dangling_every = 2, .media_index = false});
  if (!scratch) return -1;
  const auto start = Clock::now();
  auto steps = migrations::Up(scratch->handle(), migrations::Registry(), std::nullopt, {});
  const double seconds = since(start);
  if (!steps) {
    report("migrate up", Fail(steps.error()));
    return -1;
  }
  return seconds;
}

std::vector<int> counts(const char* list) {
  std::vector<int> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1000, 10000};
  std::string engines = "both";
  bool up = true;
  int per_scene = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sequences") == 0 && i + 1 < argc) sizes = counts(argv[++i]);
    if (std::strcmp(argv[i], "--engine") == 0 && i + 1 < argc) engines = argv[++i];
    if (std::strcmp(argv[i], "--per-scene") == 0 && i + 1 < argc) per_scene = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--skip-up") == 0) up = false;
  }
  std::vector<db::Engine> chosen;
  if (engines != "postgres") chosen.push_back(db::Engine::kSqlite);
  if (engines != "sqlite") {
    if (db::testing::TestPostgresConninfo()) {
      chosen.push_back(db::Engine::kPostgres);
    } else {
      std::fprintf(stderr, "DR_TEST_POSTGRES is not set: PostgreSQL skipped\n");
    }
  }
  std::printf("| engine | step | sequences | time | per sequence |\n|---|---|---|---|---|\n");
  int status = 0;
  for (db::Engine engine : chosen) {
    const std::string name(db::DialectName(engine));
    for (int n : sizes) {
      const double s = retire(engine, n, per_scene);
      if (s < 0) status = 1;
      std::printf("| %s | 087 | %d | %.1f s | %.2f ms |\n", name.c_str(), n, s, s * 1e3 / n);
      std::fflush(stdout);
      if (!up) continue;
      const double u = migrateUp(engine, n, per_scene);
      if (u < 0) status = 1;
      std::printf("| %s | migrate up | %d | %.1f s | %.2f ms |\n", name.c_str(), n, u, u * 1e3 / n);
      std::fflush(stdout);
    }
  }
  return status;
}
