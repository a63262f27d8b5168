// Backfills N legacy sequences of 12 panels (each panel with entity references and media URLs
// in every role) and reports sequences per second and memory: the resident set before the run,
// its peak during the run, and the size of the report's JSON, so a run of 1,000 and one of
// 10,000 show whether memory grows beyond the report. The client's CPU time tells its own work
// from waiting on the database ("seeded N sequences" on standard error marks the run's start,
// for a profiler to attach).
//
//   shotmigration_bench [--sequences N] [--per-scene K] [--jobs J] [--engine sqlite|postgres|both]
//
// K sequences share a scene (default 10); the sequences of a scene share its directing intent.
// J connections at once on PostgreSQL (SQLite runs one).
//
// PostgreSQL needs DR_TEST_POSTGRES (scripts/postgres.sh start_test_postgres).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/shotmigration/backfill.h"
#include "backend/shotmigration/testing/legacy_fixture.h"
#include "backend/shotmigration/testing/legacy_load.h"

namespace {

using namespace dr;
namespace fx = shotmigration::testing;

Status seed(const db::Handle& db, const fx::LegacyLoad& load) {
  if (Status s = fx::PrepareShotSchema(db); !s) return s;
  return fx::InsertLegacyLoad(db, load);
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

// User and system CPU seconds of this process so far.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resets the peak resident set to the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int runOne(db::Engine engine, const fx::LegacyLoad& load, int jobs) {
  const int sequences = load.sequences;
  auto scratch = db::testing::ScratchDatabase::Create(engine);
  if (!scratch) {
    std::fprintf(stderr, "%s\n", scratch.error().message.c_str());
    return 1;
  }
  const db::Handle& db = scratch->handle();
  if (Status s = seed(db, load); !s) {
    std::fprintf(stderr, "seed: %s\n", s.error().message.c_str());
    return 1;
  }
  std::fprintf(stderr, "seeded %d sequences\n", sequences);
  resetPeak();
  const long before = statusKB("VmRSS");
  const double cpu_start = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const std::string target = scratch->target();
  const shotmigration::ConnectFn connect = [engine, target] {
    return db::Handle::Open(engine, target);
  };
  auto report =
      shotmigration::RunBackfill(CancelToken::Background(), db,
                                 {.DryRun = false, .SequenceIDs = {}, .Jobs = jobs}, {}, connect);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpuSeconds() - cpu_start;
  const long peak = statusKB("VmHWM");
  if (!report) {
    std::fprintf(stderr, "backfill: %s\n", report.error().message.c_str());
    return 1;
  }
  const std::size_t report_bytes = shotmigration::ReportJSON(*report).value_or("").size();
  std::printf(
      "| %-8s | %4d | %6d | %7.1f s | %8.0f | %6.1f s | %7.1f MB | %7.1f MB | %6.1f MB | %lld "
      "shots, %lld media, %lld verified, %lld review, %lld failed |\n",
      std::string(db::DialectName(engine)).c_str(), engine == db::Engine::kSqlite ? 1 : jobs,
      sequences, seconds, sequences / seconds, cpu, before / 1024.0, peak / 1024.0,
      report_bytes / 1048576.0, static_cast<long long>(report->totals.shots_created),
      static_cast<long long>(report->totals.media_associations_made),
      static_cast<long long>(report->verified), static_cast<long long>(report->needs_manual_review),
      static_cast<long long>(report->failed));
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fx::LegacyLoad load{.sequences = 10000, .per_scene = 10, .dangling_every = 1, .media_index = true};
  std::string engines = "both";
  int jobs = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--sequences") == 0) load.sequences = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--per-scene") == 0) load.per_scene = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--engine") == 0) engines = argv[i + 1];
    if (std::strcmp(argv[i], "--jobs") == 0) jobs = std::atoi(argv[i + 1]);
  }
  std::printf(
      "| engine | jobs | sequences | time | sequences/s | client CPU | RSS before | peak RSS | "
      "report JSON | result |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  int status = 0;
  if (engines == "sqlite" || engines == "both") status |= runOne(db::Engine::kSqlite, load, jobs);
  if (engines == "postgres" || engines == "both")
    status |= runOne(db::Engine::kPostgres, load, jobs);
  return status;
}
