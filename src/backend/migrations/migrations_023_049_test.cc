// Every migration of 023 to 049 built here, on both engines: applied after everything
// registered before it, a second run leaves the schema as the first did; up then down after a
// down leaves what the first down left; and a migration that creates tables leaves, after up
// and down, the schema it started from.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/testing/schema_dump.h"

namespace dr::migrations {
namespace {

struct Case {
  std::string_view id;
  bool creates_tables;
};

constexpr Case kCases[] = {
    {"023_create_media_assets", true},
    {"026_create_media_tags", true},
    {"027_create_collections", true},
    {"028_create_media_ai_labels", true},
    {"038_create_chapters", true},
    {"040_add_chapter_context", false},
    {"041_create_feedback_tickets", true},
    {"042_create_media_export_jobs", true},
    {"044_mcp_oauth", true},
};

const Migration* find(std::string_view id) {
  for (const Migration& m : Registry()) {
    if (m.ID == id) return &m;
  }
  return nullptr;
}

Status applyBefore(const db::Handle& db, std::string_view id) {
  for (const Migration& m : Registry()) {
    if (m.ID == id) return {};
    if (Status st = m.Migrate(db); !st) return Fail(Wrap(st.error(), m.ID + ": " + st.error().message));
  }
  return Failf("{} is not in the registry", id);
}

std::string dump(const db::Handle& db) {
  auto text = testing::DumpSchema(db);
  EXPECT_TRUE(text) << text.error().message;
  return text.value_or("");
}

class Migrations023To049Test : public ::testing::TestWithParam<db::Engine> {};

TEST_P(Migrations023To049Test, RerunAndRollbackLeaveTheSchemaAsBefore) {
  if (GetParam() == db::Engine::kPostgres && !db::testing::TestPostgresConninfo()) {
    GTEST_SKIP() << "DR_TEST_POSTGRES is not set";
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    const Migration* m = find(c.id);
    ASSERT_NE(m, nullptr) << "not built";
    auto scratch = db::testing::ScratchDatabase::Create(GetParam());
    ASSERT_TRUE(scratch) << scratch.error().message;
    const db::Handle& db = scratch->handle();
    ASSERT_TRUE(applyBefore(db, c.id));
    const std::string before = dump(db);

    ASSERT_TRUE(m->Migrate(db));
    const std::string once = dump(db);
    ASSERT_TRUE(m->Migrate(db));
    EXPECT_EQ(dump(db), once) << "second run changed the schema";

    ASSERT_TRUE(m->Rollback(db));
    const std::string down = dump(db);
    if (c.creates_tables) {
      EXPECT_EQ(down, before) << "up and down is not a no-op";
    }
    ASSERT_TRUE(m->Migrate(db));
    EXPECT_EQ(dump(db), once) << "up after down differs from the first up";
    ASSERT_TRUE(m->Rollback(db));
    EXPECT_EQ(dump(db), down) << "second down differs from the first";
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Migrations023To049Test,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         db::testing::EngineName);

}  // namespace
}  // namespace dr::migrations
