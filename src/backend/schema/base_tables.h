// The base tables: the backend's record types whose tables no migration creates (the registry
// only alters them). Each declaration holds the record's current shape, including the columns
// that migrations add, so a fresh database synchronised from BaseTables() already has them and
// those migrations find nothing to do. Columns that migrations drop or convert away are absent
// (universes.is_public), and social_accounts.scopes is JSON.
//
// Every function returns a declaration built once; nothing here fails.
#pragma once

#include <span>

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& UsersTable();
const RecordTable& UniversesTable();
const RecordTable& ProjectsTable();
const RecordTable& CharactersTable();
const RecordTable& PlacesTable();
const RecordTable& ItemsTable();
const RecordTable& ScenesTable();
const RecordTable& StoryboardSequencesTable();
const RecordTable& SocialAccountsTable();
const RecordTable& CutsTable();
const RecordTable& FinalCutsTable();
const RecordTable& AgentConversationsTable();
const RecordTable& CutExportJobsTable();
const RecordTable& TokenUsagesTable();
const RecordTable& PricingCatalogEntriesTable();

// Every base table, in the order the backend synchronises them at start.
std::span<const RecordTable* const> BaseTables();

}  // namespace dr::schema
