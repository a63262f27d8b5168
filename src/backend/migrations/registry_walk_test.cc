// Every built migration of the registry, on both engines, walked in registration order from
// the base schema: each is applied twice and must leave the schema as after the first time;
// each with a rollback must leave the same schema after up and down as after down alone.
#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/migration.h"
#include "backend/migrations/testing/apply.h"
#include "backend/migrations/testing/schema_dump.h"

namespace dr::migrations {
namespace {

class RegistryWalkTest : public db::testing::EngineTest {
 protected:
  std::string dump() {
    auto text = testing::DumpSchema(db());
    EXPECT_TRUE(text) << text.error().message;
    return text.value_or("");
  }
  void run(const Migration& m, const Operation& op, std::string_view what) {
    Status st = op(db());
    ASSERT_TRUE(st) << m.ID << " " << what << ": " << st.error().message;
  }
};

TEST_P(RegistryWalkTest, EveryMigrationIsIdempotentAndItsRollbackRepeatable) {
  ASSERT_TRUE(testing::SyncBaseSchema(db()));
  for (const Migration& m : Registry()) {
    SCOPED_TRACE(m.ID);
    run(m, m.Migrate, "migrate");
    const std::string once = dump();
    run(m, m.Migrate, "migrate again");
    EXPECT_EQ(dump(), once) << m.ID << ": a second run changed the schema";
    if (!m.Rollback) continue;
    run(m, m.Rollback, "rollback");
    const std::string down = dump();
    run(m, m.Migrate, "migrate after rollback");
    run(m, m.Rollback, "rollback again");
    EXPECT_EQ(dump(), down) << m.ID << ": up and down did not restore the schema";
    run(m, m.Migrate, "migrate to go on");
    if (::testing::Test::HasFatalFailure()) return;
  }
}

DR_INSTANTIATE_ENGINE_TESTS(RegistryWalkTest);

}  // namespace
}  // namespace dr::migrations
