#include <gtest/gtest.h>

#include <string>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/migrations/testing/apply.h"
#include "base/timestamp.h"

namespace dr::migrations::internal {
namespace {

class McpOauthTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(testing::SyncBaseSchema(db()));
  }
};

// A connections table made before the one-active rule: the newest active connection of each
// user and client stays active, older ones are revoked, other rows keep their state.
TEST_P(McpOauthTest, KeepsOneActiveConnectionPerUserAndClient) {
  ASSERT_TRUE(McpOauth().Migrate(db()));
  ASSERT_TRUE(db().Exec("DROP INDEX uniq_oauth_connections_active"));
  ASSERT_TRUE(db().Exec("INSERT INTO oauth_clients (id, name) VALUES ('c1', 'one'), ('c2', 'two')"));
  struct Row {
    const char* id;
    const char* user;
    const char* client;
    const char* status;
    const char* created;
    const char* want;
  };
  const Row rows[] = {
      {"old", "u1", "c1", "active", "2026-01-01T00:00:00Z", "revoked"},
      {"new", "u1", "c1", "active", "2026-03-01T00:00:00Z", "active"},
      {"tie-a", "u2", "c1", "active", "2026-02-01T00:00:00Z", "revoked"},
      {"tie-b", "u2", "c1", "active", "2026-02-01T00:00:00Z", "active"},
      {"other-client", "u1", "c2", "active", "2026-01-01T00:00:00Z", "active"},
      {"was-revoked", "u1", "c1", "revoked", "2026-04-01T00:00:00Z", "revoked"},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(db().Exec(
        "INSERT INTO oauth_connections (id, user_id, client_id, status, created_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {std::string(r.id), std::string(r.user), std::string(r.client), std::string(r.status),
         *ParseRFC3339(r.created)}));
  }

  ASSERT_TRUE(McpOauth().Migrate(db()));
  for (const Row& r : rows) {
    auto got = db().Query("SELECT status, revoked_at FROM oauth_connections WHERE id = ?",
                          {std::string(r.id)});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->Text(0, "status"), r.want) << r.id;
  }
  EXPECT_TRUE(*IndexExists(db(), "uniq_oauth_connections_active"));
  EXPECT_FALSE(db().Exec("INSERT INTO oauth_connections (id, user_id, client_id) "
                         "VALUES ('second', 'u1', 'c1')"))
      << "a second active connection of u1 and c1";
}

DR_INSTANTIATE_ENGINE_TESTS(McpOauthTest);

}  // namespace
}  // namespace dr::migrations::internal
