/*
 * Runs 044 over data it has to repair and checks what is left: duplicate active connections,
 * duplicate active social accounts, and OAuth tables that lack columns. The rows go in before the
 * migration under test, and their creation times are fixed so that which one counts as newest is
 * known. Two of the tests then try to insert one more active duplicate, to show that the database
 * itself now refuses it.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/migrations/testing/base_schema_fixture.h"
#include "base/timestamp.h"

namespace dr::migrations::internal {
namespace {

class McpOauthTest : public testing::BaseSchemaTest {};

// A connections table made before the one-active rule: the newest active connection of each
// user and client stays active, older ones are revoked, other rows keep their state.
TEST_P(McpOauthTest, KeepsOneActiveConnectionPerUserAndClient) {
  // This first run is only there to make the OAuth tables; the second one, further down, is the
  // one tested.
  ASSERT_TRUE(McpOauth().Migrate(db()));
  // Without this the index would refuse the duplicate active rows inserted below.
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
  // `new` beats `old` by date although its id sorts first, so the date decides before the id.
  // `tie-a` and `tie-b` share a time, so the greater id wins. `was-revoked` is the latest of all
  // for u1 and c1, but as it is not active it does not supersede `new`.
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
  // The status is left to its default, `active`, which clashes with the row `new`.
  EXPECT_FALSE(db().Exec("INSERT INTO oauth_connections (id, user_id, client_id) "
                         "VALUES ('second', 'u1', 'c1')"))
      << "a second active connection of u1 and c1";
}

// Social accounts connected more than once for the same provider identity keep the newest
// active; every inactive account loses its stored tokens.
TEST_P(McpOauthTest, OneActiveSocialAccountPerIdentityAndNoTokensWhenInactive) {
  struct Account {
    const char* id;
    const char* provider;
    const char* account;
    bool active;
    const char* created;
    bool want_active;
  };
  // `inactive` is newer than `other-provider` for the same identity, y/1, but only an active
  // account can supersede another, so `other-provider` stays active. Every row starts with tokens,
  // so any that are missing afterwards were cleared by the migration.
  const Account accounts[] = {
      {"old", "x", "1", true, "2026-01-01T00:00:00Z", false},
      {"new", "x", "1", true, "2026-02-01T00:00:00Z", true},
      {"other-account", "x", "2", true, "2026-01-01T00:00:00Z", true},
      {"other-provider", "y", "1", true, "2026-01-01T00:00:00Z", true},
      {"inactive", "y", "1", false, "2026-03-01T00:00:00Z", false},
  };
  for (const Account& a : accounts) {
    ASSERT_TRUE(db().Exec(
        "INSERT INTO social_accounts (id, user_id, provider, provider_account_id, access_token, "
        "refresh_token, token_expires_at, is_active, created_at) "
        "VALUES (?, 'u1', ?, ?, 'access', 'refresh', ?, ?, ?)",
        {std::string(a.id), std::string(a.provider), std::string(a.account),
         *ParseRFC3339("2027-01-01T00:00:00Z"), a.active, *ParseRFC3339(a.created)}));
  }

  ASSERT_TRUE(McpOauth().Migrate(db()));
  for (const Account& a : accounts) {
    auto got = db().Query(
        "SELECT is_active, access_token, refresh_token, token_expires_at FROM social_accounts "
        "WHERE id = ?",
        {std::string(a.id)});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->Flag(0, "is_active"), a.want_active) << a.id;
    // True if even one of the three values is left, so an inactive account passes only when all
    // three are null. The expiry is a time, not text, so it is tested for null through its
    // variant.
    const bool tokens_kept = got->Text(0, "access_token").has_value() ||
                             got->Text(0, "refresh_token").has_value() ||
                             !std::holds_alternative<ColumnNull>(*got->Get(0, "token_expires_at"));
    EXPECT_EQ(tokens_kept, a.want_active) << a.id;
  }
  // The row belongs to another user, u2, which shows that the rule holds across users. It relies
  // on is_active being true by default.
  EXPECT_FALSE(db().Exec("INSERT INTO social_accounts (id, user_id, provider, provider_account_id) "
                         "VALUES ('again', 'u2', 'x', '1')"))
      << "a second active account of x/1";
}

// OAuth tables an older release made, without the columns added since: 044 adds them (the
// timestamps stamped on the rows already there) before its clean-up, on both engines.
TEST_P(McpOauthTest, TablesMadeBeforeItGetTheirMissingColumns) {
  // With these tables in place, CREATE TABLE IF NOT EXISTS does nothing for them on PostgreSQL,
  // and the missing columns have to come from the later step.
  ASSERT_TRUE(db().Exec("CREATE TABLE oauth_clients (id TEXT PRIMARY KEY, name TEXT NOT NULL)"));
  ASSERT_TRUE(db().Exec(
      "CREATE TABLE oauth_connections (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
      "client_id TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active', created_at TIMESTAMP)"));
  ASSERT_TRUE(db().Exec("INSERT INTO oauth_clients (id, name) VALUES ('c1', 'one')"));
  // Both connections are active by default, so the clean-up must revoke `old`, writing to
  // revoked_at and updated_at, which this table does not have yet.
  ASSERT_TRUE(db().Exec(
      "INSERT INTO oauth_connections (id, user_id, client_id, created_at) VALUES "
      "('old', 'u1', 'c1', ?), ('new', 'u1', 'c1', ?)",
      {*ParseRFC3339("2024-01-01T00:00:00Z"), *ParseRFC3339("2024-02-01T00:00:00Z")}));

  auto migrated = McpOauth().Migrate(db());
  ASSERT_TRUE(migrated) << migrated.error().message;
  for (const char* column : {"redirect_uris", "client_secret_hash", "scopes", "registered_by",
                             "updated_at", "revoked_at"}) {
    EXPECT_TRUE(*db().HasColumn("oauth_clients", column)) << "oauth_clients." << column;
  }
  for (const char* column : {"scopes", "last_used_at", "revoked_at", "updated_at"}) {
    EXPECT_TRUE(*db().HasColumn("oauth_connections", column)) << "oauth_connections." << column;
  }
  // Sorting by id puts `new` in row 0 and `old` in row 1. The null tests are done in SQL, so the
  // checks need not read timestamps.
  auto rows = db().Query(
      "SELECT id, status, revoked_at IS NOT NULL AS revoked, updated_at IS NOT NULL AS stamped "
      "FROM oauth_connections ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(rows->Text(0, "id"), "new");
  EXPECT_EQ(rows->Text(0, "status"), "active");
  EXPECT_EQ(rows->Text(1, "status"), "revoked");
  EXPECT_EQ(rows->Flag(1, "revoked"), true);
  // The clean-up does not touch `new`, so its updated_at can only have been filled when the column
  // was added.
  EXPECT_EQ(rows->Flag(0, "stamped"), true);
}

DR_INSTANTIATE_ENGINE_TESTS(McpOauthTest);

}  // namespace
}  // namespace dr::migrations::internal
