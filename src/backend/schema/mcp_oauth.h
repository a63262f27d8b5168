// Access for outside tool clients and the studio operations they start.
//
// OAuth: `oauth_clients` (registered clients and their redirect URIs), `oauth_connections` (a
// user's grant to a client: at most one `active` connection per user and client),
// `oauth_refresh_tokens` and `oauth_access_jtis` (issued tokens, stored by hash and by token id
// only, so a leaked table holds no usable token). Work: `generation_quotes` (a priced offer for a
// generation, valid until it expires), `studio_operations` (a started piece of work, its status
// and result) and `api_access_logs` (one row per API request of a client).
//
// Each function returns the record type's table declaration, built once and never changed;
// nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& OauthClientsTable();
const RecordTable& OauthConnectionsTable();
const RecordTable& OauthRefreshTokensTable();
const RecordTable& OauthAccessJtisTable();
const RecordTable& GenerationQuotesTable();
const RecordTable& StudioOperationsTable();
const RecordTable& ApiAccessLogsTable();

}  // namespace dr::schema
