// backend-admin migrate up over one legacy database that holds, at once, every kind of row that
// upgrades have stumbled over (backend/migrations/testing/legacy_database.h), built on a SQLite
// file and on a PostgreSQL database. On each: the first up stops at 087 on the one panel list that
// cannot be read, naming it, and keeps what it applied before; once an operator has repaired that
// row, up applies the rest. Each run says on standard error what it counted and skipped. Afterwards
// both engines hold the same rows, and a further up applies and changes nothing.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "backend/admin/testing/admin_tool.h"
#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/runner.h"
#include "backend/migrations/testing/engine_rows.h"
#include "backend/migrations/testing/legacy_database.h"
#include "backend/migrations/testing/legacy_tables.h"
#include "backend/migrations/testing/schema_dump.h"
#include "base/timestamp.h"
#include "process/testing/run_tool.h"

namespace dr {
namespace {

namespace mt = migrations::testing;
using db::Engine;

constexpr std::string_view kRetire = "087_retire_legacy_storyboard_sequences";

// A line of standard error other than the runner's "applied" lines: the whole line, or its
// start when `prefix`.
struct Said {
  std::string text;
  bool prefix = false;
};

bool matches(const std::string& line, const Said& said) {
  return said.prefix ? line.starts_with(said.text) : line == said.text;
}

// The backend's standard log puts the date and time first ("2006/01/02 15:04:05 ").
std::string withoutLogTime(const std::string& line) {
  constexpr std::size_t kTime = std::string_view("2006/01/02 15:04:05 ").size();
  if (line.size() > kTime && line[4] == '/' && line[7] == '/' && line[13] == ':') {
    return line.substr(kTime);
  }
  return line;
}

// Splits a run's standard error into the IDs of its "applied <ID> in <N> ms" lines and the
// other lines, in order.
void splitErr(const std::string& err, std::vector<std::string>& applied,
              std::vector<std::string>& said) {
  for (const std::string& line : testing::OutputLines(err)) {
    if (line.starts_with("applied ") && line.ends_with(" ms")) {
      applied.push_back(line.substr(8, line.rfind(" in ") - 8));
    } else {
      said.push_back(withoutLogTime(line));
    }
  }
}

void expectSaid(const std::vector<std::string>& said, const std::vector<Said>& want,
                const std::string& err) {
  ASSERT_EQ(said.size(), want.size()) << err;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(matches(said[i], want[i])) << said[i] << "\nwanted: " << want[i].text;
  }
}

// The registry's IDs from `first` (included) to `last` (excluded; empty: to the end).
std::vector<std::string> registryIds(std::string_view first, std::string_view last) {
  std::vector<std::string> ids;
  bool in = false;
  for (const migrations::Migration& m : migrations::Registry()) {
    if (m.ID == first) in = true;
    if (m.ID == last) break;
    if (in) ids.push_back(m.ID);
  }
  return ids;
}

class LegacyUpgrade {
 public:
  LegacyUpgrade(Engine engine, db::testing::ScratchDatabase database)
      : engine_(engine), database_(std::move(database)) {}

  const db::Handle& db() const { return database_.handle(); }
  bool sqlite() const { return engine_ == Engine::kSqlite; }
  std::string name() const { return sqlite() ? "SQLite" : "PostgreSQL"; }

  testing::ToolOutcome up() const {
    testing::ToolRun run =
        admin::testing::AdminTool(BACKEND_ADMIN_PATH, {"migrate", "up"}, database_, engine_);
    run.timeout = std::chrono::seconds(120);
    return testing::RunTool(run);
  }

  std::string rawDump() const {
    auto schema = mt::DumpSchema(db());
    auto rows = mt::DumpRows(db());
    EXPECT_TRUE(schema && rows) << name();
    return schema.value_or("") + rows.value_or("");
  }

 private:
  Engine engine_;
  db::testing::ScratchDatabase database_;
};

// The upgrade of one engine's legacy database, through its repair, to the end; then one more up.
void upgrade(const LegacyUpgrade& legacy) {
  SCOPED_TRACE(legacy.name());
  const Status built = mt::BuildLegacyDatabase(legacy.db());
  ASSERT_TRUE(built) << built.error().message;
  // The rows only SQLite holds: neither an array literal nor JSON.
  const std::string not_json = "first: invalid character 'h' looking for beginning of value";
  const std::string skipped_024 =
      "024_backfill_media_assets: skipped 2 unreadable rows: characters.gallery_images row "
      "ch-unreadable, scenes.storyboard_urls row sc-unreadable; " +
      not_json;
  const std::string skipped_017 =
      "017_add_scene_storyboard_image_urls: skipped 1 unreadable row: scenes.storyboard_urls row "
      "sc-unreadable; " +
      not_json;

  // The first run stops on the panel list it cannot read and names it; what came before stays.
  const testing::ToolOutcome first = legacy.up();
  EXPECT_EQ(first.status, 1) << first.err;
  std::vector<std::string> applied, said;
  splitErr(first.err, applied, said);
  EXPECT_EQ(applied, registryIds("023_create_media_assets", kRetire)) << first.err;
  std::vector<Said> want;
  if (legacy.sqlite()) want.push_back({skipped_024});
  want.push_back(
      {"024_backfill_media_assets: 2 URLs longer than 1024 characters left out of "
       "media_variant_index (assets and links written)"});
  want.push_back(
      {"029_backfill_gallery_3d_media_assets: 1 URL longer than 1024 characters left "
       "out of media_variant_index (assets and links written)"});
  want.push_back(
      {"migration 073 legacy block normalization: normalized=1 skipped=2 ambiguous=1 failed=0"});
  want.push_back({fmt::format("migration {}: load sequence {}: storyboard_sequences."
                              "panel_metadata: json: cannot unmarshal string into ",
                              kRetire, mt::kBadPanelsSequence),
                  true});
  expectSaid(said, want, first.err);
  // 087 is all or nothing: the sequences it converted before the bad one are as they were.
  const auto counts =
      mt::Rows(legacy.db(),
               "SELECT (SELECT count(*) FROM storyboards) AS boards, (SELECT "
               "count(*) FROM storyboard_sequences WHERE deleted_at IS NULL) AS live");
  ASSERT_TRUE(counts) << counts.error().message;
  EXPECT_EQ(*counts, std::vector<std::string>{"0|7"});

  // The operator repairs the row; the next run applies the rest.
  const Status repaired = mt::RepairLegacyPanels(legacy.db());
  ASSERT_TRUE(repaired) << repaired.error().message;
  const testing::ToolOutcome second = legacy.up();
  ASSERT_EQ(second.status, 0) << second.err;
  applied.clear();
  said.clear();
  splitErr(second.err, applied, said);
  EXPECT_EQ(applied, registryIds(kRetire, "")) << second.err;
  want = {{"Legacy sequence retirement: 5 canonical, 2 unverified sequences retired"}};
  if (legacy.sqlite()) want.push_back({skipped_017});
  expectSaid(said, want, second.err);

  // A further run finds nothing to do and changes nothing.
  const std::string before = legacy.rawDump();
  const testing::ToolOutcome again = legacy.up();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "") << "a further up applies nothing";
  EXPECT_EQ(legacy.rawDump(), before);
}

// Lines of `a` that `b` lacks.
std::vector<std::string> missingFrom(const std::vector<std::string>& a,
                                     const std::vector<std::string>& b) {
  std::vector<std::string> out;
  std::ranges::set_difference(a, b, std::back_inserter(out));
  return out;
}

// What the converted rows must hold, on both engines: how many dumped lines have all the parts
// (" column=value |" pins a whole value). Ids and URLs are those of testing/legacy_database.h.
struct RowCheck {
  std::string what;
  std::vector<std::string> parts;
  std::size_t lines;
};

std::vector<RowCheck> rowChecks() {
  const std::string cdn = "https://cdn.example.com/";
  const std::string e = "\xc3\xa9";
  const std::string euro = "\xe2\x82\xac";
  const auto times = [](std::size_t n, const std::string& unit) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  return {
      {"the 1,100-character URL of three galleries: one asset",
       {"media_assets:", " canonical_url=" + cdn + "long/"},
       1},
      {"... linked to each gallery's entity",
       {"media_asset_entity_links:", " media_id=media_assets<" + cdn + "long/",
        " link_kind=owned |"},
       3},
      {"... and not in the variant index", {"media_variant_index:", " url=" + cdn + "long/"}, 0},
      {"the 3 KB signed URL: the project's profile",
       {"media_asset_entity_links:", " media_id=media_assets<https://bucket.example.com/",
        " entity_id=p1 |", " link_kind=profile |"},
       1},
      {"... not in the variant index",
       {"media_variant_index:", " url=https://bucket.example.com/"},
       0},
      {"the 1,500-character model URL: a generated 3D asset",
       {"media_assets:", " canonical_url=" + cdn + "models/", " source=generated |",
        " type=model_3d |"},
       1},
      {"... linked to its character",
       {"media_asset_entity_links:", " media_id=media_assets<" + cdn + "models/",
        " entity_id=ch3 |"},
       1},
      {"a URL in a token usage's list [url, 5] is generated by it",
       {"media_assets:", " canonical_url=" + cdn + "a.png |", " generation_id=tu1 |",
        " source=generated |"},
       1},
      {"unquoted elements, a NULL element, a raw tab and newline: each URL its asset",
       {"media_asset_entity_links:", " entity_id=ch2 |", " link_kind=owned |"},
       4},
      {"... the tab kept", {"media_variant_index:", " url=\"" + cdn + "clip\\t1.mp4\" |"}, 1},
      {"... the newline kept", {"media_variant_index:", " url=\"" + cdn + "line\\n2.mp4\" |"}, 1},
      {"... and nothing for the NULL element", {"media_assets:", " canonical_url=NULL |"}, 0},
      {"... unquoted elements split",
       {"media_asset_entity_links:", " entity_id=ch1 |", " link_kind=owned |"},
       2},
      {"a soft-deleted item's gallery stays unconverted",
       {"media_variant_index:", " url=" + cdn + "gone.png |"},
       0},
      {"017: candidates per panel, an empty list for an empty URL",
       {"scenes:", " id=sc1 |", " storyboard_image_urls=[[\"" + cdn + "sb1.png\"],[]] |"},
       1},
      {"... and for a NULL element",
       {"scenes:", " id=sc2 |",
        " storyboard_image_urls=[[\"" + cdn + "sb2.png\"],[],[\"" + cdn + "sb3.png\"]] |"},
       1},
      {"046: a pro user's limit", {"users:", " id=u1 |", " storage_limit_bytes=26843545600 |"}, 1},
      {"... a user without plan gets the free one",
       {"users:", " id=u2 |", " storage_limit_bytes=52428800 |"},
       1},
      {"044: the older of two active connections is revoked",
       {"oauth_connections:", " id=k1 |", " status=revoked |"},
       1},
      {"... the newer stays", {"oauth_connections:", " id=k2 |", " status=active |"}, 1},
      {"073: the owned revision's blocks",
       {"scene_script_revision_blocks:", " scene_script_revision_id=rev-1 |"},
       3},
      {"... none for the owner-less one",
       {"scene_script_revision_blocks:", " scene_script_revision_id=rev-ownerless |"},
       0},
      {"... no identity without owner", {"scene_script_block_identities:", " project_id= |"}, 0},
      {"geo layouts null, \"   \", \"Harbor\" (JSON): the note is the string's value",
       {"directing_intents:", " scene_id=sc3 |", " location_note=Harbor |"},
       1},
      {"... and the scene's sequences verified",
       {"shot_migration_audits:", " scene_id=sc3 |", " status=verified |"},
       3},
      {"a shot name of 300 characters cut to 255 at a whole character",
       {"shots:", " label=" + times(48, "a") + "...(260 bytes,"},
       1},
      {"... the type cut to 64",
       {"shots:", " shot_type=" + times(60, "t") + times(4, euro) + " |"},
       1},
      {"... the lens cut to 64", {"shots:", " lens=" + times(63, "l") + e + " |"}, 1},
      {"... the lighting cut to 128", {"shots:", " lighting=" + times(127, "g") + euro + " |"}, 1},
      {"087: canonical storyboards", {"storyboards:", " cutover_state=canonical |"}, 5},
      {"... every legacy sequence retired", {"storyboard_sequences:", " deleted_at=<now> |"}, 7},
      {"... the repaired one converted",
       {"shot_migration_audits:", " source_sequence_id=seq-bad-panels |", " status=verified |"},
       1},
      {"... the one without owner leaves no audit",
       {"shot_migration_audits:", " source_sequence_id=seq-ownerless |"},
       0},
  };
}

void checkRows(const std::string& engine, const std::vector<std::string>& rows) {
  for (const RowCheck& check : rowChecks()) {
    const auto n =
        static_cast<std::size_t>(std::ranges::count_if(rows, [&](const std::string& line) {
          return std::ranges::all_of(check.parts, [&](const std::string& part) {
            return line.find(part) != std::string::npos;
          });
        }));
    EXPECT_EQ(n, check.lines) << engine << ": " << check.what;
  }
}

TEST(LegacyUpgradeE2eTest, EveryLegacyShapeAtOnceUpgradesToTheSameRowsOnBothEngines) {
  if (!db::testing::TestPostgresConninfo()) {
    GTEST_SKIP() << "needs PostgreSQL: DR_TEST_POSTGRES is not set";
  }
  const Timestamp started = NowUTC();
  std::vector<LegacyUpgrade> engines;
  for (Engine engine : {Engine::kSqlite, Engine::kPostgres}) {
    auto database = db::testing::ScratchDatabase::Create(engine);
    ASSERT_TRUE(database) << database.error().message;
    engines.emplace_back(engine, std::move(*database));
  }
  for (const LegacyUpgrade& legacy : engines) upgrade(legacy);
  if (HasFatalFailure()) return;

  // Stamps of "now" differ between runs (a day each way allows for a zone on either side; the
  // legacy rows are from 2024). Random ids (the media assets' and the seeded drafts') stand for
  // their URL or scene. The rows only SQLite can hold are left out of its side.
  auto kinds = mt::PostgresColumnKinds(engines[1].db());
  ASSERT_TRUE(kinds) << kinds.error().message;
  mt::EngineRowsOptions options{
      .kinds = *kinds,
      .now_from = {.utc = started.utc - std::chrono::hours(24), .offset_seconds = 0},
      .now_to = {.utc = NowUTC().utc + std::chrono::hours(24), .offset_seconds = 0},
      .random_ids = {{"media_assets", "id", "canonical_url"},
                     {"scene_script_drafts", "id", "scene_id"}},
      .skip_tables = {std::string(migrations::kAppliedTable)},
      .skip_rows = mt::SqliteOnlyLegacyRows(),
  };
  auto sqlite = mt::EngineRows(engines[0].db(), options);
  ASSERT_TRUE(sqlite) << sqlite.error().message;
  auto postgres = mt::EngineRows(engines[1].db(), options);
  ASSERT_TRUE(postgres) << postgres.error().message;

  checkRows("SQLite", *sqlite);
  checkRows("PostgreSQL", *postgres);
  const std::vector<std::string> only_sqlite = missingFrom(*sqlite, *postgres);
  const std::vector<std::string> only_postgres = missingFrom(*postgres, *sqlite);
  EXPECT_TRUE(only_sqlite.empty() && only_postgres.empty())
      << "SQLite only:\n  " << fmt::format("{}", fmt::join(only_sqlite, "\n  "))
      << "\nPostgreSQL only:\n  " << fmt::format("{}", fmt::join(only_postgres, "\n  "));
}

}  // namespace
}  // namespace dr
