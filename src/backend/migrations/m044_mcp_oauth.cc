// 044: OAuth for outside tool clients, generation quotes, studio operations and the API access
// log. Grants are cleaned up on the way: one active connection per user and client, one active
// social account per provider identity, and inactive social accounts keep no stored tokens.
#include <array>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/mcp_oauth.h"

namespace dr::migrations::internal {
namespace {

// The index is partial: a user and client may have many revoked connections but one active one.
// PostgreSQL cannot build it while two active rows share a pair, so kRevokeSupersededConnections
// has to run before it. On SQLite the index comes from the table's record instead of this
// statement.
constexpr std::string_view kActiveConnectionIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS uniq_oauth_connections_active "
    "ON oauth_connections (user_id, client_id) WHERE status = 'active'";

// Every active connection that has a newer active one for the same user and client is revoked.
constexpr std::string_view kRevokeSupersededConnections =
    "UPDATE oauth_connections SET status = 'revoked', "
    "revoked_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP "
    "WHERE status = 'active' AND EXISTS (SELECT 1 FROM oauth_connections newer "
    "WHERE newer.status = 'active' AND newer.user_id = oauth_connections.user_id "
    "AND newer.client_id = oauth_connections.client_id "
    "AND (newer.created_at > oauth_connections.created_at "
    "OR (newer.created_at = oauth_connections.created_at AND newer.id > oauth_connections.id)))";

// Every active social account that has a newer active one for the same provider identity is
// deactivated; then one active account per identity is a rule.
constexpr std::string_view kDeactivateSupersededSocialAccounts =
    "UPDATE social_accounts SET is_active = FALSE, updated_at = CURRENT_TIMESTAMP "
    "WHERE is_active AND EXISTS (SELECT 1 FROM social_accounts newer "
    "WHERE newer.is_active AND newer.provider = social_accounts.provider "
    "AND newer.provider_account_id = social_accounts.provider_account_id "
    "AND (newer.created_at > social_accounts.created_at "
    "OR (newer.created_at = social_accounts.created_at AND newer.id > social_accounts.id)))";
// The key leaves out the user: once one user has an identity active, another user's active row for
// it is refused. Inactive rows are not counted. Both engines run this statement, since
// social_accounts is not among the tables of kTables.
constexpr std::string_view kActiveSocialAccountIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS uniq_social_accounts_active_identity "
    "ON social_accounts (provider, provider_account_id) WHERE is_active";
// An inactive account can post nothing: it keeps no tokens that could leak.
constexpr std::string_view kClearInactiveSocialTokens =
    "UPDATE social_accounts SET access_token = NULL, refresh_token = NULL, "
    "token_expires_at = NULL WHERE NOT is_active AND (access_token IS NOT NULL "
    "OR refresh_token IS NOT NULL OR token_expires_at IS NOT NULL)";

// The declaration without its unique indexes: a table made before they existed may hold rows
// that break them until the clean-up has run.
schema::RecordTable withoutUniqueIndexes(const schema::RecordTable& table) {
  // Works on a copy because the declared record is shared, and the last sync in createSqliteTables
  // still needs its unique indexes.
  schema::RecordTable copy = table;
  std::erase_if(copy.indexes, [](const db::IndexDef& index) { return index.unique; });
  return copy;
}

// The tables of 044, in the order they are made.
const std::array<const schema::RecordTable*, 7> kTables = {
    &schema::OauthClientsTable(),      &schema::OauthConnectionsTable(),
    &schema::OauthRefreshTokensTable(), &schema::OauthAccessJtisTable(),
    &schema::GenerationQuotesTable(),  &schema::StudioOperationsTable(),
    &schema::ApiAccessLogsTable()};

// Goes over the tables twice with the clean-up in between. The first pass supplies missing tables
// and columns without the unique indexes, so duplicate rows cannot stop it; the second adds those
// indexes once the duplicates are gone.
Status createSqliteTables(const db::Handle& db) {
  for (const schema::RecordTable* table : kTables) {
    if (Status st = schema::Sync(db, withoutUniqueIndexes(*table)); !st) return st;
  }
  // Needs the first pass, because it reads status and created_at and writes revoked_at and
  // updated_at, which an older table may lack. With active connections of one user and client from
  // January, February and March, the first two each have a newer one and are revoked, and March
  // stays. On equal times the greater id stays.
  if (Status st = ExecAll(db, {kRevokeSupersededConnections}); !st) return st;
  // The full declarations this time, unique indexes included.
  return schema::SyncAll(db, kTables);
}

// The CREATE statements of the PostgreSQL path, one table each, with their indexes after them.
Status createPostgresTables(const db::Handle& db) {
  // The order follows the foreign keys: clients, then connections, then the tokens that hang on
  // them, and quotes before operations. Deleting a client takes its connections, and through them
  // its refresh tokens and access jtis; deleting a quote only empties quote_id in its operations.
  // The access log references nothing, so its rows outlive what they name. NUMERIC(10,3) holds
  // credits up to 9999999.999. The index for one active connection is absent here because
  // setUpPostgresTables must clean up first.
  return ExecAll(
      db,
      {"CREATE TABLE IF NOT EXISTS oauth_clients ("
       "id TEXT PRIMARY KEY, "
       "name TEXT NOT NULL, "
       "redirect_uris JSONB NOT NULL DEFAULT '[]'::jsonb, "
       "client_secret_hash TEXT NOT NULL DEFAULT '', "
       "scopes JSONB NOT NULL DEFAULT '[]'::jsonb, "
       "registered_by TEXT, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "revoked_at TIMESTAMPTZ)",
       "CREATE TABLE IF NOT EXISTS oauth_connections ("
       "id TEXT PRIMARY KEY, "
       "user_id TEXT NOT NULL, "
       "client_id TEXT NOT NULL REFERENCES oauth_clients (id) ON DELETE CASCADE, "
       "scopes JSONB NOT NULL DEFAULT '[]'::jsonb, "
       "status TEXT NOT NULL DEFAULT 'active', "
       "last_used_at TIMESTAMPTZ, "
       "revoked_at TIMESTAMPTZ, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_oauth_connections_client ON oauth_connections (client_id)",
       "CREATE TABLE IF NOT EXISTS oauth_refresh_tokens ("
       "id TEXT PRIMARY KEY, "
       "token_hash TEXT NOT NULL, "
       "connection_id TEXT NOT NULL REFERENCES oauth_connections (id) ON DELETE CASCADE, "
       "user_id TEXT NOT NULL, "
       "client_id TEXT NOT NULL, "
       "scopes JSONB NOT NULL DEFAULT '[]'::jsonb, "
       "expires_at TIMESTAMPTZ NOT NULL, "
       "revoked_at TIMESTAMPTZ, "
       "replaced_by_id TEXT, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE UNIQUE INDEX IF NOT EXISTS uniq_oauth_refresh_tokens_hash "
       "ON oauth_refresh_tokens (token_hash)",
       "CREATE INDEX IF NOT EXISTS idx_oauth_refresh_tokens_connection "
       "ON oauth_refresh_tokens (connection_id)",
       "CREATE TABLE IF NOT EXISTS oauth_access_jtis ("
       "jti TEXT PRIMARY KEY, "
       "connection_id TEXT NOT NULL REFERENCES oauth_connections (id) ON DELETE CASCADE, "
       "user_id TEXT NOT NULL, "
       "client_id TEXT NOT NULL, "
       "expires_at TIMESTAMPTZ NOT NULL, "
       "revoked_at TIMESTAMPTZ, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_oauth_access_jtis_connection "
       "ON oauth_access_jtis (connection_id)",
       "CREATE INDEX IF NOT EXISTS idx_oauth_access_jtis_expires ON oauth_access_jtis (expires_at)",
       "CREATE TABLE IF NOT EXISTS generation_quotes ("
       "id TEXT PRIMARY KEY, "
       "user_id TEXT NOT NULL, "
       "operation TEXT NOT NULL, "
       "model TEXT NOT NULL DEFAULT '', "
       "params JSONB NOT NULL DEFAULT '{}'::jsonb, "
       "credits NUMERIC(10,3) NOT NULL DEFAULT 0, "
       "status TEXT NOT NULL DEFAULT 'open', "
       "expires_at TIMESTAMPTZ NOT NULL, "
       "consumed_at TIMESTAMPTZ, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_generation_quotes_owner_created "
       "ON generation_quotes (user_id, created_at)",
       "CREATE TABLE IF NOT EXISTS studio_operations ("
       "id TEXT PRIMARY KEY, "
       "user_id TEXT NOT NULL, "
       "client_id TEXT, "
       "quote_id TEXT REFERENCES generation_quotes (id) ON DELETE SET NULL, "
       "kind TEXT NOT NULL, "
       "status TEXT NOT NULL DEFAULT 'queued', "
       "input JSONB NOT NULL DEFAULT '{}'::jsonb, "
       "result JSONB NOT NULL DEFAULT '{}'::jsonb, "
       "error TEXT NOT NULL DEFAULT '', "
       "credits_charged NUMERIC(10,3) NOT NULL DEFAULT 0, "
       "started_at TIMESTAMPTZ, "
       "finished_at TIMESTAMPTZ, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_studio_operations_owner_created "
       "ON studio_operations (user_id, created_at)",
       "CREATE INDEX IF NOT EXISTS idx_studio_operations_status ON studio_operations (status)",
       "CREATE TABLE IF NOT EXISTS api_access_logs ("
       "id TEXT PRIMARY KEY, "
       "user_id TEXT, "
       "client_id TEXT, "
       "connection_id TEXT, "
       "method TEXT NOT NULL, "
       "path TEXT NOT NULL, "
       "status_code INTEGER NOT NULL DEFAULT 0, "
       "duration_ms BIGINT NOT NULL DEFAULT 0, "
       "ip_address TEXT NOT NULL DEFAULT '', "
       "user_agent TEXT NOT NULL DEFAULT '', "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_api_access_logs_owner_created "
       "ON api_access_logs (user_id, created_at)",
       "CREATE INDEX IF NOT EXISTS idx_api_access_logs_client_created "
       "ON api_access_logs (client_id, created_at)"});
}

// A table made before 044 keeps its rows: the columns it lacks are added as declared (the
// SQLite path's sync does the same), before the clean-up reads them.
Status addMissingPostgresColumns(const db::Handle& db) {
  // CREATE TABLE IF NOT EXISTS skips a table that is there, whatever its columns, so every
  // declared column is checked here. For a table just created this finds nothing to add.
  for (const schema::RecordTable* table : kTables) {
    for (const schema::Column& column : table->columns) {
      // The first column that cannot be added ends the migration, before any connection is
      // revoked.
      if (Status st = schema::AddColumnsFromRecord(db, *table, {column.name}); !st) return st;
    }
  }
  return {};
}

Status setUpPostgresTables(const db::Handle& db) {
  if (Status st = createPostgresTables(db); !st) return st;
  if (Status st = addMissingPostgresColumns(db); !st) return st;
  // These two must stay in this order: the index cannot be built until each user and client is
  // down to one active connection.
  return ExecAll(db, {kRevokeSupersededConnections, kActiveConnectionIndex});
}

Status migrate(const db::Handle& db) {
  // The engines part only for the OAuth tables; the social account statements below are the same
  // for both.
  Status tables = db.IsSqlite() ? createSqliteTables(db) : setUpPostgresTables(db);
  // If the tables could not be set up, the social accounts are left as they were.
  if (!tables) return tables;
  // Deactivating comes first, or the unique index would fail on identities with two active
  // accounts. Clearing tokens comes last so that it also reaches the accounts just deactivated: of
  // two active rows for one identity, the older turns inactive in the first statement and loses
  // its tokens in the third.
  return ExecAll(db, {kDeactivateSupersededSocialAccounts, kActiveSocialAccountIndex,
                      kClearInactiveSocialTokens});
}

Status rollback(const db::Handle& db) {
  // The social index is dropped by name because its table stays. The tables go in reverse of their
  // making, so that nothing is dropped while a foreign key still points at it. Revoked connections
  // are lost with their table, but accounts that were deactivated stay so and their cleared tokens
  // do not come back.
  return ExecAll(db, {"DROP INDEX IF EXISTS uniq_social_accounts_active_identity",
                      "DROP TABLE IF EXISTS api_access_logs",
                      "DROP TABLE IF EXISTS studio_operations",
                      "DROP TABLE IF EXISTS generation_quotes",
                      "DROP TABLE IF EXISTS oauth_access_jtis",
                      "DROP TABLE IF EXISTS oauth_refresh_tokens",
                      "DROP TABLE IF EXISTS oauth_connections",
                      "DROP TABLE IF EXISTS oauth_clients"});
}

}  // namespace

// Can run again on a database that has it: existing tables and indexes are skipped, and the
// updates find no rows left to change.
Migration McpOauth() {
  return {.ID = "044_mcp_oauth", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
