// Columns added to tables other groups create: the generation constraint deliveries (075, from
// its declaration), the shot generation preferences (071) and the shot media (068). None of these
// has a rollback. The definitions are those of the tables' current record declarations, so a
// database brought up from before these migrations ends with the columns a fresh one gets.
#include <string>
#include <vector>

#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/column_shorthands.h"
#include "backend/schema/generation_evidence.h"

namespace dr::migrations {
namespace {

using namespace schema::shorthand;

Migration columnsMigration(std::string id, std::string table, std::vector<schema::Column> columns) {
  Operation add = [table, columns](const db::Handle& db) -> Status {
    for (const schema::Column& column : columns) {
      if (Status st = internal::AddColumns(db, table, {column}); !st) return st;
    }
    return {};
  };
  return {std::move(id), internal::WhenTableExists(table, std::move(add)), {}};
}

}  // namespace

Migration M077AddGenerationRealization() {
  return {"077_add_generation_realization",
          internal::WhenTableExists("generation_constraint_deliveries",
                                    [](const db::Handle& db) {
                                      return schema::AddColumnsFromRecord(
                                          db, schema::GenerationConstraintDeliveriesTable(),
                                          {"realization_mode", "resolution_route"});
                                    }),
          {}};
}

Migration M078AddShotGenerationDuration() {
  return columnsMigration("078_add_shot_generation_duration", "shot_generation_preferences",
                          {Int("generation_duration_sec", "")});
}

Migration M097AddShotGenerationAudio() {
  return columnsMigration("097_add_shot_generation_audio", "shot_generation_preferences",
                          {Flag("generation_audio_enabled")});
}

Migration M099AddShotAudioPrompt() {
  return columnsMigration("099_add_shot_audio_prompt", "shot_generation_preferences",
                          {EmptyText("generation_audio_prompt")});
}

Migration M100AddTakeQualityReview() {
  return columnsMigration("100_add_take_quality_review", "shot_media", {Json("quality_review")});
}

Migration M108ShotGenerationTier() {
  return columnsMigration("108_shot_generation_tier", "shot_generation_preferences",
                          {{"generation_tier", schema::Varchar(32), "NOT NULL DEFAULT ''"}});
}

}  // namespace dr::migrations
