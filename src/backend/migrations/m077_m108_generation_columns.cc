// Columns added to tables other groups create: the generation constraint deliveries (075), the
// shot generation preferences (071) and the shot media (068). None of these has a rollback. The
// definitions come from the tables' record declarations, so a database brought up from before
// these migrations ends with the columns a fresh one gets.
#include <string>
#include <vector>

#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/generation_evidence.h"
#include "backend/schema/shots.h"

namespace dr::migrations {
namespace {

// The named columns of `table`'s declaration, once that table exists (it is another group's).
Migration columnsMigration(std::string id, const schema::RecordTable& table,
                           std::vector<std::string> columns) {
  Operation add = [&table, columns](const db::Handle& db) {
    return internal::AddRecordColumns(db, {{&table, columns}});
  };
  return {std::move(id), internal::WhenTableExists(table.name, std::move(add)), {}};
}

}  // namespace

Migration M077AddGenerationRealization() {
  return columnsMigration("077_add_generation_realization",
                          schema::GenerationConstraintDeliveriesTable(),
                          {"realization_mode", "resolution_route"});
}

Migration M078AddShotGenerationDuration() {
  return columnsMigration("078_add_shot_generation_duration",
                          schema::ShotGenerationPreferencesTable(), {"generation_duration_sec"});
}

Migration M097AddShotGenerationAudio() {
  return columnsMigration("097_add_shot_generation_audio", schema::ShotGenerationPreferencesTable(),
                          {"generation_audio_enabled"});
}

Migration M099AddShotAudioPrompt() {
  return columnsMigration("099_add_shot_audio_prompt", schema::ShotGenerationPreferencesTable(),
                          {"generation_audio_prompt"});
}

Migration M100AddTakeQualityReview() {
  return columnsMigration("100_add_take_quality_review", schema::ShotMediaTable(),
                          {"quality_review"});
}

Migration M108ShotGenerationTier() {
  return columnsMigration("108_shot_generation_tier", schema::ShotGenerationPreferencesTable(),
                          {"generation_tier"});
}

}  // namespace dr::migrations
