// Throughput of the two large data conversions on both engines, at two sizes each, to show
// that their cost grows linearly with the rows:
//  - 024 (media asset backfill) over N characters with 5 gallery URLs each; URLs 0, 2 and 4
//    of a character are shared with its neighbour, so 3.5 N distinct URLs;
//  - 073 (scene script block normalisation) over N revisions of 10 legacy blocks each.
// Each case runs on a fresh database (SQLite: a file; PostgreSQL: the server named by
// DR_TEST_POSTGRES, skipped without it), inside one transaction as a migration runner applies
// a migration; seeding is not timed. Besides the wall time, each case gives the CPU time it
// took (this process, plus the server process of the connection when it runs on this machine),
// which a loaded machine disturbs less, and the part of it this process spent. After 073 the
// database's own rate is measured in the same run, as the peer: its identity and block rows
// copied by two INSERT ... SELECT statements into empty copies of their tables (same checks,
// keys, indexes and references, all checked row by row), the rate that no writer of those rows
// that has the rules checked per row can pass.
//
// "024 floor" writes the rows 024 writes for the same N (3.5 N assets with their index entries,
// 5 N links) with three plain INSERT ... SELECT statements from generated values, the tables'
// keys and indexes in place: what writing those rows costs without reading any source.
// "024 bulk floor" (PostgreSQL) writes them as a bulk load does: every index, key and reference
// of the three tables dropped, the rows inserted by the same statements, and then each index
// built and each key and reference added again from its own definition, in one transaction.
// It is what those rows with all of those in place cost at best on this server.
//
//   conversions_bench [scale [024|floor|073 [sqlite|postgres]]]
//   (scale 1: 10,000 / 100,000 characters and 2,000 / 20,000 revisions; scale k divides every
//   size by k; the other two arguments pick one conversion (024 runs its floor too) and one
//   engine)
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/testing/apply.h"
#include "backend/migrations/testing/legacy_tables.h"
#include "backend/records/string_array.h"

namespace dr {
namespace {

using Clock = std::chrono::steady_clock;

Status seedCharacters(const db::Handle& db, int n) {
  return db.Transaction([&](const db::Handle& tx) -> Status {
    for (int c = 0; c < n; ++c) {
      StringArray gallery;
      for (int k = 0; k < 5; ++k) {
        gallery.items.push_back(k % 2 == 0 ? fmt::format("https://cdn/shared/{}/{}.png", c / 2, k)
                                           : fmt::format("https://cdn/own/{}/{}.png", c, k));
      }
      auto done = tx.Exec(
          "INSERT INTO characters (id, user_id, universe_id, gallery_images) VALUES (?, ?, ?, ?)",
          {fmt::format("c{}", c), std::string("u1"), std::string("un1"), *gallery.Value()});
      if (!done) return Fail(done.error());
    }
    return {};
  });
}

std::string legacyBlocks(int revision) {
  std::string out = "[";
  for (int b = 0; b < 10; ++b) {
    if (b > 0) out += ',';
    out += fmt::format(R"({{"type":"{}","content":"Line {} of revision {}.","speaker":""}})",
                       b % 3 == 0 ? "action" : (b % 3 == 1 ? "dialogue" : "heading"), b,
                       revision);
  }
  return out + "]";
}

Status seedRevisions(const db::Handle& db, int n) {
  return db.Transaction([&](const db::Handle& tx) -> Status {
    for (const char* sql : {"INSERT INTO users (id) VALUES ('u1')",
                            "INSERT INTO projects (id, user_id) VALUES ('p1', 'u1')"}) {
      auto done = tx.Exec(sql);
      if (!done) return Fail(done.error());
    }
    const int scenes = n / 20 + 1;
    for (int s = 0; s < scenes; ++s) {
      auto done = tx.Exec("INSERT INTO scenes (id, project_id, user_id) VALUES (?, 'p1', 'u1')",
                          {fmt::format("s{}", s)});
      if (!done) return Fail(done.error());
    }
    for (int r = 0; r < n; ++r) {
      auto done = tx.Exec(
          "INSERT INTO scene_script_revisions (id, scene_id, project_id, user_id, "
          "revision_number, blocks) VALUES (?, ?, 'p1', 'u1', ?, ?)",
          {fmt::format("r{}", r), fmt::format("s{}", r % scenes), std::int64_t{r / scenes + 1},
           legacyBlocks(r)});
      if (!done) return Fail(done.error());
    }
    return {};
  });
}

Status applyInTransaction(const db::Handle& db, std::string_view id) {
  return db.Transaction(
      [&](const db::Handle& tx) { return migrations::testing::ApplyMigration(tx, id); });
}

struct Result {
  double seconds = 0;
  std::int64_t rows = 0;  // source rows converted
  double cpu_seconds = -1;  // negative: not measured
  double client_cpu_seconds = 0;  // the part of cpu_seconds spent in this process
  // The database's own time to copy the same result rows under the same rules, checked per row,
  // in set-based statements (0: not measured).
  double peer_seconds = 0;
};

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU seconds of a local server process (fields 14 and 15 of /proc/<pid>/stat), or 0 when
// it cannot be read.
double serverCpuSeconds(std::int64_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (pid <= 0 || !std::getline(stat, line)) return 0;
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU time of this process and of the connection's server process, from construction.
class CpuClock {
 public:
  explicit CpuClock(const db::Handle& db) {
    if (db.IsPostgres()) {
      auto rows = db.Query("SELECT pg_backend_pid() AS pid");
      if (rows) pid_ = rows->Int(0, "pid").value_or(0);
    }
    start_ = now();
    client_start_ = processCpuSeconds();
  }
  double Elapsed() const { return now() - start_; }
  double ClientElapsed() const { return processCpuSeconds() - client_start_; }

 private:
  double now() const { return processCpuSeconds() + serverCpuSeconds(pid_); }
  std::int64_t pid_ = 0;
  double start_ = 0;
  double client_start_ = 0;
};

std::expected<std::int64_t, Error> count(const db::Handle& db, const char* sql) {
  auto rows = db.Query(sql);
  if (!rows) return Fail(rows.error());
  return rows->Int(0, "n").value_or(0);
}

std::expected<Result, Error> runMediaBackfill(db::Engine engine, int n) {
  auto scratch = db::testing::ScratchDatabase::Create(engine);
  if (!scratch) return Fail(scratch.error());
  const db::Handle& db = scratch->handle();
  if (Status s = migrations::testing::CreateLegacyEntityTables(db); !s) return Fail(s.error());
  if (Status s = migrations::testing::CreateMediaTables(db); !s) return Fail(s.error());
  if (Status s = seedCharacters(db, n); !s) return Fail(s.error());
  const CpuClock cpu(db);
  const auto start = Clock::now();
  if (Status s = applyInTransaction(db, "024_backfill_media_assets"); !s) return Fail(s.error());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu_seconds = cpu.Elapsed();
  const double client_seconds = cpu.ClientElapsed();
  auto assets = count(db, "SELECT count(*) AS n FROM media_assets");
  auto links = count(db, "SELECT count(*) AS n FROM media_asset_entity_links");
  if (!assets || !links) return Fail(MakeError("count failed"));
  if (*assets != n / 2 * 3 + (n % 2) * 3 + 2 * n || *links != 5 * n) {
    return Failf("unexpected result: {} assets, {} links", *assets, *links);
  }
  return Result{seconds, 5 * std::int64_t{n}, cpu_seconds, client_seconds};
}

// Every index, key and reference of the three media tables, as (drop, restore) statements in
// the order they are dropped: references, then keys, then the other indexes.
std::expected<std::vector<std::pair<std::string, std::string>>, Error> mediaUpkeep(
    const db::Handle& db) {
  constexpr const char* kTables =
      "(to_regclass('media_assets'), to_regclass('media_variant_index'), "
      "to_regclass('media_asset_entity_links'))";
  auto rows = db.Query(fmt::format(
      "SELECT drop_sql, restore_sql FROM (SELECT CASE k.contype WHEN 'f' THEN 0 ELSE 1 END AS "
      "stage, k.conname::text AS name, format('ALTER TABLE %s DROP CONSTRAINT %I', "
      "k.conrelid::regclass, k.conname) AS drop_sql, format('ALTER TABLE %s ADD CONSTRAINT %I "
      "%s', k.conrelid::regclass, k.conname, pg_get_constraintdef(k.oid)) AS restore_sql FROM "
      "pg_constraint k WHERE k.conrelid IN {0} AND k.contype IN ('f', 'p', 'u') UNION ALL "
      "SELECT 2, c.relname::text, format('DROP INDEX %s', i.indexrelid::regclass), "
      "pg_get_indexdef(i.indexrelid) FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
      "WHERE i.indrelid IN {0} AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid "
      "= i.indexrelid)) u ORDER BY stage, name",
      kTables));
  if (!rows) return Fail(rows.error());
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t r = 0; r < rows->size(); ++r) {
    out.emplace_back(rows->Text(r, "drop_sql").value_or(""),
                     rows->Text(r, "restore_sql").value_or(""));
  }
  return out;
}

// The floor: 024's rows for n characters written by plain inserts of generated values; `bulk`
// (PostgreSQL only) puts every index, key and reference off to the end.
std::expected<Result, Error> runInsertFloor(db::Engine engine, int n, bool bulk) {
  auto scratch = db::testing::ScratchDatabase::Create(engine);
  if (!scratch) return Fail(scratch.error());
  const db::Handle& db = scratch->handle();
  if (Status s = migrations::testing::CreateMediaTables(db); !s) return Fail(s.error());
  std::vector<std::pair<std::string, std::string>> upkeep;
  if (bulk) {
    auto found = mediaUpkeep(db);
    if (!found) return Fail(found.error());
    upkeep = std::move(*found);
  }
  const bool pg = db.IsPostgres();
  const std::string id = pg ? "md5(g::text)" : "lower(hex(randomblob(16)))";
  const std::string series =
      pg ? fmt::format("generate_series(1, {}) g", n / 2 * 3 + (n % 2) * 3 + 2 * n)
         : fmt::format(
               "(WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE "
               "g < {}) SELECT g FROM s)",
               n / 2 * 3 + (n % 2) * 3 + 2 * n);
  const std::string now = pg ? "now()" : "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
  const std::string variants =
      pg ? "jsonb_build_array(jsonb_build_object('kind', 'original', 'url', 'https://cdn/f/' || g))"
         : "json_array(json_object('kind', 'original', 'url', 'https://cdn/f/' || g))";
  // Every asset gets one link, the first 1.5 n a second: 5 n links.
  const std::string statements[] = {
      fmt::format("INSERT INTO media_assets (id, user_id, universe_id, type, canonical_url, "
                  "variants, created_at, updated_at) SELECT {0}, 'u1', 'un1', 'image', "
                  "'https://cdn/f/' || g, {1}, {2}, {2} FROM {3} ORDER BY 1",
                  id, variants, now, series),
      fmt::format("INSERT INTO media_variant_index (url, media_id, added_at) SELECT "
                  "canonical_url, id, {} FROM media_assets ORDER BY 1",
                  now),
      fmt::format("INSERT INTO media_asset_entity_links (media_id, entity_type, entity_id, "
                  "created_at) SELECT id, 'character', 'c' || canonical_url, {0} FROM "
                  "media_assets UNION ALL SELECT id, 'character', 'd' || canonical_url, {0} "
                  "FROM media_assets WHERE length(canonical_url) % 7 < 3 ORDER BY 1",
                  now),
  };
  const CpuClock cpu(db);
  const auto start = Clock::now();
  Status done = db.Transaction([&](const db::Handle& tx) -> Status {
    for (const auto& [drop, restore] : upkeep) {
      if (auto d = tx.Exec(drop); !d) return Fail(d.error());
    }
    for (const std::string& sql : statements) {
      if (auto d = tx.Exec(sql); !d) return Fail(d.error());
    }
    for (auto it = upkeep.rbegin(); it != upkeep.rend(); ++it) {
      if (auto d = tx.Exec(it->second); !d) return Fail(d.error());
    }
    return {};
  });
  if (!done) return Fail(done.error());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return Result{seconds, 5 * std::int64_t{n}, cpu.Elapsed(), cpu.ClientElapsed()};
}

// An empty copy `clone` of `table` with its columns, checks, keys, indexes and references;
// references to `renamed` point at `renamed_clone`.
Status cloneTable(const db::Handle& db, const std::string& table, const std::string& clone,
                  const std::string& renamed, const std::string& renamed_clone) {
  auto swap = [](std::string sql, const std::string& from, const std::string& to) {
    for (auto at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size())) {
      sql.replace(at, from.size(), to);
    }
    return sql;
  };
  const bool pg = db.IsPostgres();
  auto ddl = db.Query(pg ? "SELECT 'ALTER TABLE " + clone +
                               " ADD ' || pg_get_constraintdef(oid) AS sql "
                               "FROM pg_constraint WHERE conrelid = '" +
                               table + "'::regclass AND contype = 'f'"
                         : "SELECT sql FROM sqlite_master WHERE tbl_name = '" + table +
                               "' AND sql IS NOT NULL "
                               "ORDER BY type = 'table' DESC");
  if (!ddl) return Fail(ddl.error());
  if (pg) {
    auto made = db.Exec("CREATE TABLE " + clone + " (LIKE " + table + " INCLUDING ALL)");
    if (!made) return Fail(made.error());
  }
  for (std::size_t r = 0; r < ddl->size(); ++r) {
    std::string sql = ddl->Text(r, "sql").value_or("");
    if (!pg) sql = swap(swap(sql, table, clone), "idx_" + clone, "idx_" + clone + "_peer");
    if (!renamed.empty()) sql = swap(sql, renamed + "(", renamed_clone + "(");
    auto done = db.Exec(sql);
    if (!done) return Fail(done.error());
  }
  return {};
}

// The peer of 073: its identity and block rows copied into empty copies of their tables.
std::expected<double, Error> normalisationPeer(const db::Handle& db) {
  double seconds = 0;
  Status done = db.Transaction([&](const db::Handle& tx) -> Status {
    if (Status s = cloneTable(tx, "scene_script_block_identities", "peer_identities", "", "");
        !s) {
      return s;
    }
    if (Status s = cloneTable(tx, "scene_script_revision_blocks", "peer_blocks",
                              "scene_script_block_identities", "peer_identities");
        !s) {
      return s;
    }
    const auto start = Clock::now();
    for (const char* sql :
         {"INSERT INTO peer_identities SELECT * FROM scene_script_block_identities",
          "INSERT INTO peer_blocks SELECT * FROM scene_script_revision_blocks"}) {
      auto copied = tx.Exec(sql);
      if (!copied) return Fail(copied.error());
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return Fail(MakeError("rolled back"));
  });
  if (done.error().message != "rolled back") return Fail(done.error());
  return seconds;
}

std::expected<Result, Error> runNormalisation(db::Engine engine, int n) {
  auto scratch = db::testing::ScratchDatabase::Create(engine);
  if (!scratch) return Fail(scratch.error());
  const db::Handle& db = scratch->handle();
  if (Status s = migrations::testing::ApplyRegistryBefore(db, "073_add_scene_script_block_identity");
      !s) {
    return Fail(s.error());
  }
  if (Status s = seedRevisions(db, n); !s) return Fail(s.error());
  const CpuClock cpu(db);
  const auto start = Clock::now();
  if (Status s = applyInTransaction(db, "073_add_scene_script_block_identity"); !s) {
    return Fail(s.error());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu_seconds = cpu.Elapsed();
  const double client_seconds = cpu.ClientElapsed();
  auto blocks = count(db, "SELECT count(*) AS n FROM scene_script_revision_blocks");
  if (!blocks || *blocks != 10 * std::int64_t{n}) return Fail(MakeError("unexpected block count"));
  auto peer = normalisationPeer(db);
  if (!peer) return Fail(peer.error());
  return Result{.seconds = seconds,
                .rows = *blocks,
                .cpu_seconds = cpu_seconds,
                .client_cpu_seconds = client_seconds,
                .peer_seconds = *peer};
}

void report(const char* what, db::Engine engine, int n, const std::expected<Result, Error>& r) {
  if (!r) {
    std::printf("%-28s %-9s %8d  error: %s\n", what, std::string(db::DialectName(engine)).c_str(), n,
                r.error().message.c_str());
    return;
  }
  std::printf("%-28s %-9s %8d  %9lld rows  %8.2f s  %10.0f rows/s", what,
              std::string(db::DialectName(engine)).c_str(), n, static_cast<long long>(r->rows),
              r->seconds, r->rows / r->seconds);
  if (r->cpu_seconds >= 0) {
    std::printf("  cpu %7.2f s (client %5.2f s)", r->cpu_seconds, r->client_cpu_seconds);
  }
  if (r->peer_seconds > 0) {
    std::printf("  (peer copy %.2f s, %.0f rows/s)", r->peer_seconds, r->rows / r->peer_seconds);
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace
}  // namespace dr

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const std::string only = argc > 2 ? argv[2] : "";
  const std::string engine_name = argc > 3 ? argv[3] : "";
  std::vector<dr::db::Engine> engines;
  if (engine_name != "postgres") engines.push_back(dr::db::Engine::kSqlite);
  if (engine_name != "sqlite") {
    if (dr::db::testing::TestPostgresConninfo()) engines.push_back(dr::db::Engine::kPostgres);
    else std::printf("DR_TEST_POSTGRES unset: PostgreSQL skipped\n");
  }
  for (dr::db::Engine engine : engines) {
    if (only.empty() || only == "024") {
      for (int n : {10000 / scale, 100000 / scale}) {
        dr::report("024 characters (5 URLs)", engine, n, dr::runMediaBackfill(engine, n));
      }
    }
    if (only.empty() || only == "024" || only == "floor") {
      for (int n : {10000 / scale, 100000 / scale}) {
        dr::report("024 floor (plain inserts)", engine, n, dr::runInsertFloor(engine, n, false));
      }
      for (int n : {10000 / scale, 100000 / scale}) {
        if (engine != dr::db::Engine::kPostgres) break;
        dr::report("024 bulk floor", engine, n, dr::runInsertFloor(engine, n, true));
      }
    }
    if (only.empty() || only == "073") {
      for (int n : {2000 / scale, 20000 / scale}) {
        dr::report("073 revisions (10 blocks)", engine, n, dr::runNormalisation(engine, n));
      }
    }
  }
  return 0;
}
