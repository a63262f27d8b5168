// Times the migration runner and two data steps on fresh databases of both engines:
//   registry  base schema + every built migration through migrations::Up (5 runs: min, median)
//   008       setting default focal points on 100,000 characters without one (rows/s)
//   017       filling storyboard candidates of 100,000 scenes with four panels each (rows/s)
// Each run gets a database of its own (a new SQLite file; a new PostgreSQL database on the
// server of DR_TEST_POSTGRES, dropped afterwards).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/runner.h"
#include "backend/migrations/testing/apply.h"

namespace {

using dr::Status;
using dr::db::Engine;
using dr::db::Handle;
using Clock = std::chrono::steady_clock;

// Shared by the generated inserts, the printed row counts and the rows/s figures, so all of them
// change together.
constexpr int kRows = 100'000;
// An odd count gives a true middle run: after sorting, index 5 / 2 = 2 has two runs on either
// side.
constexpr int kRegistryRuns = 5;

// Does not return, so callers may use a result right after testing it for an error.
[[noreturn]] void die(const std::string& what, const dr::Error& error) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), error.message.c_str());
  std::exit(1);
}

void check(const std::string& what, const Status& st) {
  if (!st) die(what, st.error());
}

// Only the first 60 characters of a failed statement label the error, which keeps generated SQL
// from flooding the message.
void exec(const Handle& db, const std::string& sql) {
  if (auto done = db.Exec(sql); !done) die(sql.substr(0, 60), done.error());
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds of `body` on a fresh database prepared by `setup`.
double timed(Engine engine, const std::function<void(const Handle&)>& setup,
             const std::function<Status(const Handle&)>& body) {
  auto scratch = dr::db::testing::ScratchDatabase::Create(engine);
  if (!scratch) die("scratch database", scratch.error());
  // Setup ends before the clock starts, so creating the database, applying earlier migrations and
  // seeding rows stay out of the result.
  setup(scratch->handle());
  const auto start = Clock::now();
  check("timed step", body(scratch->handle()));
  // The elapsed time is computed before the scratch database goes out of scope, so its clean-up is
  // not counted.
  return seconds(Clock::now() - start);
}

// "WITH RECURSIVE n(i) ..." producing 1..kRows, the same on both engines.
std::string numbers() {
  // The recursion stops adding at i = 99,999, whose successor 100,000 is the last row. The
  // trailing space matters because callers append their INSERT directly to this prefix.
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) ", kRows);
}

void registryBench(Engine engine, const char* name) {
  std::vector<double> runs;
  for (int i = 0; i < kRegistryRuns; ++i) {
    // The setup is empty, so creating the base schema falls inside the timed call to Up.
    runs.push_back(timed(
        engine, [](const Handle&) {},
        [](const Handle& db) -> Status {
          auto steps = dr::migrations::Up(db, dr::migrations::Registry(), std::nullopt, {});
          // The body must return a Status, so a failure is passed on as one and the successful
          // result is dropped.
          if (!steps) return dr::Fail(steps.error());
          return {};
        }));
  }
  // Sorting makes the first element the minimum and the middle one the median.
  std::sort(runs.begin(), runs.end());
  std::printf("| %-8s | registry (%zu migrations + base schema) | min %.1f ms, median %.1f ms |\n",
              name, dr::migrations::Registry().size(), runs.front() * 1e3,
              runs[runs.size() / 2] * 1e3);
}

void focalPointBench(Engine engine, const char* name) {
  const double s = timed(
      engine,
      [](const Handle& db) {
        check("prepare 008",
              dr::migrations::testing::ApplyRegistryBefore(db, "008_set_default_focal_points"));
        // The ids run from c1 to c100000 and so stay distinct. No focal point is given, which
        // leaves every row for the timed step to fill.
        exec(db, numbers() +
                     "INSERT INTO characters (id, user_id, name) "
                     "SELECT 'c' || CAST(i AS TEXT), 'u', 'Character' FROM n");
      },
      [](const Handle& db) {
        // The step runs in a single transaction, whose cost is part of the measured time.
        return db.Transaction([](const Handle& tx) {
          return dr::migrations::testing::ApplyMigration(tx, "008_set_default_focal_points");
        });
      });
  std::printf("| %-8s | 008 default focal points, %d rows | %.2f s, %.0f rows/s |\n", name, kRows,
              s, kRows / s);
}

void storyboardBench(Engine engine, const char* name) {
  const double s = timed(
      engine,
      [engine](const Handle& db) {
        check("prepare 017", dr::migrations::testing::ApplyRegistryBefore(
                                 db, "017_add_scene_storyboard_image_urls"));
        // The rollback of 017 runs before any scene is inserted, so the rows go into the legacy
        // form of the schema and the timed step starts from there.
        check("legacy 017", dr::migrations::testing::RollbackMigration(
                                db, "017_add_scene_storyboard_image_urls"));
        // Both engines get the same four panels in different forms: SQLite a text value in braces
        // with quoted entries, PostgreSQL a real array. Scene 7 gets files ending in 7-1.png,
        // 7-3.png and 7-4.png, with an empty string as its second entry, so the step also meets a
        // panel without an image.
        const std::string urls = engine == Engine::kSqlite
                                     ? "'{\"https://cdn.example/p/' || i || '-1.png\",\"\","
                                       "\"https://cdn.example/p/' || i || '-3.png\","
                                       "\"https://cdn.example/p/' || i || '-4.png\"}'"
                                     : "ARRAY['https://cdn.example/p/' || i || '-1.png', '', "
                                       "'https://cdn.example/p/' || i || '-3.png', "
                                       "'https://cdn.example/p/' || i || '-4.png']";
        exec(db, numbers() +
                     "INSERT INTO scenes (id, project_id, user_id, storyboard_urls) "
                     "SELECT 's' || CAST(i AS TEXT), 'p', 'u', " +
                     urls + " FROM n");
      },
      [](const Handle& db) {
        return db.Transaction([](const Handle& tx) {
          return dr::migrations::testing::ApplyMigration(tx, "017_add_scene_storyboard_image_urls");
        });
      });
  // The rate counts scenes, not panels: 100,000 scenes in 2 s print as 50,000 rows/s.
  std::printf("| %-8s | 017 storyboard candidates, %d rows x 4 panels | %.2f s, %.0f rows/s |\n",
              name, kRows, s, kRows / s);
}

}  // namespace

int main() {
  std::printf("| engine   | step | time |\n|---|---|---|\n");
  std::vector<std::pair<Engine, const char*>> engines = {{Engine::kSqlite, "SQLite"}};
  // SQLite needs no server and is always measured. The notice about a skipped PostgreSQL goes to
  // standard error, so standard output holds nothing but the table.
  if (dr::db::testing::TestPostgresConninfo())
    engines.emplace_back(Engine::kPostgres, "Postgres");
  else
    std::fprintf(stderr, "DR_TEST_POSTGRES is not set: PostgreSQL skipped\n");
  for (const auto& [engine, name] : engines) {
    registryBench(engine, name);
    focalPointBench(engine, name);
    storyboardBench(engine, name);
  }
  return 0;
}
