/*
 * Collects pointers to the static base declarations, which the first call builds, into one static
 * array behind the returned span.
 */
#include "backend/schema/base_tables.h"

#include <array>

namespace dr::schema {

std::span<const RecordTable* const> BaseTables() {
  // The size must match the list: with an entry too few, the array would end in a null pointer.
  static const std::array<const RecordTable*, 15> tables = {
      &UsersTable(),
      &UniversesTable(),
      &ProjectsTable(),
      &CharactersTable(),
      &PlacesTable(),
      &ItemsTable(),
      &ScenesTable(),
      &StoryboardSequencesTable(),
      &SocialAccountsTable(),
      &CutsTable(),
      &FinalCutsTable(),
      &AgentConversationsTable(),
      &CutExportJobsTable(),
      &TokenUsagesTable(),
      &PricingCatalogEntriesTable(),
  };
  return tables;
}

}  // namespace dr::schema
