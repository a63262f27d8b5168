// Every migration of 023 to 049 built here, on both engines: applied after everything
// registered before it, a second run leaves the schema as the first did; up then down after a
// down leaves what the first down left; and a migration that creates tables leaves, after up
// and down, the schema it started from.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/testing/apply.h"
#include "backend/migrations/testing/schema_dump.h"

namespace dr::migrations {
namespace {

struct Case {
  std::string_view id;
  bool creates_tables;
};

constexpr Case kCases[] = {
    {"023_create_media_assets", true},
    {"025_add_character_params", false},
    {"026_create_media_tags", true},
    {"027_create_collections", true},
    {"028_create_media_ai_labels", true},
    {"030_add_scene_profile_image", false},
    {"031_add_storyboard_sequence_panel_metadata", false},
    {"032_add_entity_reference_image", false},
    {"033_add_item_place_params", false},
    {"034_add_universe_params", false},
    {"035_add_project_params", false},
    {"036_add_character_voice_id", false},
    {"037_add_character_profile_audio", false},
    {"038_create_chapters", true},
    {"039_split_project_shelves", false},
    {"040_add_chapter_context", false},
    {"041_create_feedback_tickets", true},
    {"042_create_media_export_jobs", true},
    {"043_user_studio_guides", false},
    {"044_mcp_oauth", true},
    {"045_user_custom_picture", false},
    {"047_add_character_kling_voice_id", false},
    {"048_add_character_gender_openai_voice", false},
    {"049_add_storyboard_sequence_art_direction", false},
};

std::string dump(const db::Handle& db) {
  auto text = testing::DumpSchema(db);
  EXPECT_TRUE(text) << text.error().message;
  return text.value_or("");
}

const Case* findCase(std::string_view id) {
  for (const Case& c : kCases) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Up twice, down, up, down on a database that has everything registered before `c`; leaves
// `c` applied.
void checkRerunAndRollback(const db::Handle& db, const Case& c) {
  SCOPED_TRACE(c.id);
  const std::string before = dump(db);
  ASSERT_TRUE(testing::ApplyMigration(db, c.id));
  const std::string once = dump(db);
  ASSERT_TRUE(testing::ApplyMigration(db, c.id));
  EXPECT_EQ(dump(db), once) << "second run changed the schema";

  ASSERT_TRUE(testing::RollbackMigration(db, c.id));
  const std::string down = dump(db);
  if (c.creates_tables) {
    EXPECT_EQ(down, before) << "up and down is not a no-op";
  }
  ASSERT_TRUE(testing::ApplyMigration(db, c.id));
  // A re-added column lands at the end of a SQLite table, so only created tables compare.
  if (c.creates_tables) {
    EXPECT_EQ(dump(db), once) << "up after down differs from the first up";
  }
  ASSERT_TRUE(testing::RollbackMigration(db, c.id));
  EXPECT_EQ(dump(db), down) << "second down differs from the first";
  ASSERT_TRUE(testing::ApplyMigration(db, c.id));
}

class Migrations023To049Test : public ::testing::TestWithParam<db::Engine> {};

// One database walks the registry: each migration of the table is checked when its turn
// comes, the others are simply applied.
TEST_P(Migrations023To049Test, RerunAndRollbackLeaveTheSchemaAsBefore) {
  if (GetParam() == db::Engine::kPostgres && !db::testing::TestPostgresConninfo()) {
    GTEST_SKIP() << "DR_TEST_POSTGRES is not set";
  }
  auto scratch = db::testing::ScratchDatabase::Create(GetParam());
  ASSERT_TRUE(scratch) << scratch.error().message;
  const db::Handle& db = scratch->handle();
  ASSERT_TRUE(testing::SyncBaseSchema(db));
  std::size_t checked = 0;
  for (const Migration& m : Registry()) {
    if (checked == std::size(kCases)) break;
    const Case* c = findCase(m.ID);
    if (c == nullptr) {
      ASSERT_TRUE(testing::ApplyMigration(db, m.ID)) << m.ID;
      continue;
    }
    checkRerunAndRollback(db, *c);
    if (HasFatalFailure()) return;
    ++checked;
  }
  EXPECT_EQ(checked, std::size(kCases)) << "a migration of the table is not built";
}

INSTANTIATE_TEST_SUITE_P(Engines, Migrations023To049Test,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         db::testing::EngineName);

}  // namespace
}  // namespace dr::migrations
