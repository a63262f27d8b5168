// Columns added to tables other groups create: the generation constraint deliveries (075), the
// shot generation preferences (071) and the shot media (068). None of these has a rollback. The
// definitions are those of the tables' current record declarations, so a database brought up
// from before these migrations ends with the columns a fresh one gets.
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/column_shorthands.h"

namespace dr::migrations {

using namespace schema::shorthand;
using internal::AddColumns;

Migration M077AddGenerationRealization() {
  return {"077_add_generation_realization",
          [](const db::Handle& db) {
            return AddColumns(
                db, "generation_constraint_deliveries",
                {{"realization_mode", schema::Varchar(32),
                  "CHECK (realization_mode IS NULL OR realization_mode IN ('structural', "
                  "'prompt_only', 'approximate', 'none'))"},
                 Short("resolution_route")});
          },
          {}};
}

Migration M078AddShotGenerationDuration() {
  return {"078_add_shot_generation_duration",
          [](const db::Handle& db) {
            return AddColumns(db, "shot_generation_preferences",
                              {Int("generation_duration_sec", "")});
          },
          {}};
}

Migration M097AddShotGenerationAudio() {
  return {"097_add_shot_generation_audio",
          [](const db::Handle& db) {
            return AddColumns(db, "shot_generation_preferences",
                              {Flag("generation_audio_enabled")});
          },
          {}};
}

Migration M099AddShotAudioPrompt() {
  return {"099_add_shot_audio_prompt",
          [](const db::Handle& db) {
            return AddColumns(db, "shot_generation_preferences",
                              {EmptyText("generation_audio_prompt")});
          },
          {}};
}

Migration M100AddTakeQualityReview() {
  return {
      "100_add_take_quality_review",
      [](const db::Handle& db) { return AddColumns(db, "shot_media", {Json("quality_review")}); },
      {}};
}

Migration M108ShotGenerationTier() {
  return {"108_shot_generation_tier",
          [](const db::Handle& db) {
            return AddColumns(db, "shot_generation_preferences",
                              {{"generation_tier", schema::Varchar(32), "NOT NULL DEFAULT ''"}});
          },
          {}};
}

}  // namespace dr::migrations
