/*
 * Declares the tables behind client access: who may connect, which tokens were issued, and what
 * work was quoted, started and logged. A client and a user meet in a connection, and both token
 * tables carry that connection's id, so the tokens of one grant can be found together. An
 * operation can name the quote it was started from. Each table is built on first use and then
 * shared; keeping rows consistent across tables is left to the code that writes them, as no column
 * here declares a foreign key.
 */
#include "backend/schema/mcp_oauth.h"

namespace dr::schema {
namespace {

// Gives each table its own copy of the column, filled by the database at insert.
Column createdAt() {
  return {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"};
}
// The default sets the time at insert only; it does not advance when the row changes.
Column updatedAt() {
  return {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"};
}

}  // namespace

// Clients are found by primary key alone, as there is no other index. The secret hash may stay ''
// for a client without a secret, so code that compares secrets must treat '' as "none" and not as
// a hash to match. A revoked client keeps its row and gets a revoked_at time.
const RecordTable& OauthClientsTable() {
  static const RecordTable table{
      .name = "oauth_clients",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"name", Of(Type::kText), "NOT NULL"},
                  {"redirect_uris", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                  {"client_secret_hash", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"scopes", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                  {"registered_by", Of(Type::kText), ""},
                  createdAt(),
                  updatedAt(),
                  {"revoked_at", Of(Type::kTimestamp), ""}},
      .primary_key = {"id"},
      .indexes = {}};
  return table;
}

// The unique index covers only rows whose status is 'active'. If a user has a revoked connection
// to a client, a new active one can be added beside it, but a second active one is rejected. Since
// 'active' is also the default, the old row must leave that status before a replacement is
// inserted. The separate client index is needed because the unique one leads with user_id and
// leaves out inactive rows.
const RecordTable& OauthConnectionsTable() {
  static const RecordTable table{
      .name = "oauth_connections",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"client_id", Of(Type::kText), "NOT NULL"},
                  {"scopes", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                  {"status", Of(Type::kText), "NOT NULL DEFAULT 'active'"},
                  {"last_used_at", Of(Type::kTimestamp), ""},
                  {"revoked_at", Of(Type::kTimestamp), ""},
                  createdAt(),
                  updatedAt()},
      .primary_key = {"id"},
      .indexes = {{.name = "uniq_oauth_connections_active",
                   .columns = {"user_id", "client_id"},
                   .unique = true,
                   .where = "status = 'active'"},
                  {.name = "idx_oauth_connections_client",
                   .columns = {"client_id"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

// A presented token is found by hashing it the same way as when it was stored; the unique index
// then yields at most one row. When token A is exchanged for token B, A's row can stay and hold
// B's id in replaced_by_id, so a later use of A can be recognised. The user and client are
// repeated from the connection, which saves a join but means they must be written to agree with
// it.
const RecordTable& OauthRefreshTokensTable() {
  static const RecordTable table{
      .name = "oauth_refresh_tokens",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"token_hash", Of(Type::kText), "NOT NULL"},
                  {"connection_id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"client_id", Of(Type::kText), "NOT NULL"},
                  {"scopes", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
                  {"expires_at", Of(Type::kTimestamp), "NOT NULL"},
                  {"revoked_at", Of(Type::kTimestamp), ""},
                  {"replaced_by_id", Of(Type::kText), ""},
                  createdAt()},
      .primary_key = {"id"},
      .indexes = {{.name = "uniq_oauth_refresh_tokens_hash",
                   .columns = {"token_hash"},
                   .unique = true,
                   .where = ""},
                  {.name = "idx_oauth_refresh_tokens_connection",
                   .columns = {"connection_id"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

// The token id is itself the primary key, so recording the same id twice fails. The connection
// index finds every access token of a grant, for example to mark them revoked together. The expiry
// index serves range scans, such as finding rows whose time has passed.
const RecordTable& OauthAccessJtisTable() {
  static const RecordTable table{
      .name = "oauth_access_jtis",
      .columns = {{"jti", Of(Type::kText), "NOT NULL"},
                  {"connection_id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"client_id", Of(Type::kText), "NOT NULL"},
                  {"expires_at", Of(Type::kTimestamp), "NOT NULL"},
                  {"revoked_at", Of(Type::kTimestamp), ""},
                  createdAt()},
      .primary_key = {"jti"},
      .indexes = {{.name = "idx_oauth_access_jtis_connection",
                   .columns = {"connection_id"},
                   .unique = false,
                   .where = ""},
                  {.name = "idx_oauth_access_jtis_expires",
                   .columns = {"expires_at"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

// Expiry is a time and not a status: a quote can still read 'open' after expires_at, so both must
// be tested before it is used. consumed_at stays null until the quote is spent. Numeric(10, 3)
// holds at most 9999999.999 credits.
const RecordTable& GenerationQuotesTable() {
  static const RecordTable table{
      .name = "generation_quotes",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"operation", Of(Type::kText), "NOT NULL"},
                  {"model", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"params", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"credits", Numeric(10, 3), "NOT NULL DEFAULT 0"},
                  {"status", Of(Type::kText), "NOT NULL DEFAULT 'open'"},
                  {"expires_at", Of(Type::kTimestamp), "NOT NULL"},
                  {"consumed_at", Of(Type::kTimestamp), ""},
                  createdAt()},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_generation_quotes_owner_created",
                   .columns = {"user_id", "created_at"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

// Client and quote accept null, so work can be recorded that had neither. credits_charged has the
// same precision as a quote's credits, so a quoted price such as 12.345 is carried over without
// rounding. A new row is 'queued' with null start and finish times, and the status index lets such
// rows be found without reading the whole table.
const RecordTable& StudioOperationsTable() {
  static const RecordTable table{
      .name = "studio_operations",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"client_id", Of(Type::kText), ""},
                  {"quote_id", Of(Type::kText), ""},
                  {"kind", Of(Type::kText), "NOT NULL"},
                  {"status", Of(Type::kText), "NOT NULL DEFAULT 'queued'"},
                  {"input", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"result", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"error", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"credits_charged", Numeric(10, 3), "NOT NULL DEFAULT 0"},
                  {"started_at", Of(Type::kTimestamp), ""},
                  {"finished_at", Of(Type::kTimestamp), ""},
                  // The production run, task and agent role an operation ran for (055).
                  {"production_run_id", Of(Type::kText), ""},
                  {"production_task_id", Of(Type::kText), ""},
                  {"agent_role", Varchar(64), ""},
                  createdAt(),
                  updatedAt()},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_studio_operations_owner_created",
                   .columns = {"user_id", "created_at"},
                   .unique = false,
                   .where = ""},
                  {.name = "idx_studio_operations_status",
                   .columns = {"status"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

// User, client and connection accept null, so a request can be logged even when its caller is
// unknown. A status_code of 0 lies outside the HTTP range and marks a row whose status was not
// given.
const RecordTable& ApiAccessLogsTable() {
  static const RecordTable table{
      .name = "api_access_logs",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), ""},
                  {"client_id", Of(Type::kText), ""},
                  {"connection_id", Of(Type::kText), ""},
                  {"method", Of(Type::kText), "NOT NULL"},
                  {"path", Of(Type::kText), "NOT NULL"},
                  {"status_code", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  {"duration_ms", Of(Type::kBigint), "NOT NULL DEFAULT 0"},
                  {"ip_address", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"user_agent", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  createdAt()},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_api_access_logs_owner_created",
                   .columns = {"user_id", "created_at"},
                   .unique = false,
                   .where = ""},
                  {.name = "idx_api_access_logs_client_created",
                   .columns = {"client_id", "created_at"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

}  // namespace dr::schema
