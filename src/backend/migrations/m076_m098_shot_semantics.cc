// 076 gives shots their canonical cinematic intent and creates the tables of a shot's meaning,
// with the immutable history of semantic events; 098 lets that history go with its shot.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/immutability.h"
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/shot_semantics.h"
#include "backend/schema/shots.h"

namespace dr::migrations {
namespace {

constexpr const char* kIntents[] = {"camera_intent",      "lens_intent",     "movement_intent",
                                    "composition_intent", "lighting_intent", "atmosphere_intent",
                                    "temporal_intent"};

// The shots table is created by 068; these columns are this migration's, declared with the
// shot record (their own rules, the positive version and the custom size, come along).
Status addShotColumns(const db::Handle& db) {
  if (Status st = schema::AddColumnsFromRecord(
          db, schema::ShotsTable(),
          {"semantic_version", "shot_size_custom", "normalized_directing_fields"});
      !st) {
    return st;
  }
  for (const char* intent : kIntents) {
    if (Status st = schema::AddColumnsFromRecord(db, schema::ShotsTable(), {intent}); !st) {
      return st;
    }
  }
  return {};
}

// The rules the record cannot carry on both engines: the field list and the intent objects,
// PostgreSQL only (SQLite cannot add constraints to a table). The names are those PostgreSQL
// gives the same checks written inline by 068's CREATE TABLE, so nothing is added twice.
struct Check {
  std::string name;
  std::string definition;
};

std::vector<Check> shotChecks() {
  std::vector<Check> checks = {
      {"shots_normalized_directing_fields_check",
       "CHECK (normalized_directing_fields <@ ARRAY['camera', 'lens', 'movement', 'composition', "
       "'lighting', 'atmosphere', 'temporal']::text[])"}};
  for (const char* intent : kIntents) {
    checks.push_back({fmt::format("shots_{}_check", intent),
                      fmt::format("CHECK (jsonb_typeof({}) = 'object')", intent)});
  }
  return checks;
}

Status addShotChecks(const db::Handle& db) {
  for (const Check& check : shotChecks()) {
    if (Status st = AddConstraintIfMissing(db, "shots", check.name, check.definition); !st) {
      return st;
    }
  }
  return {};
}

Status dropShotChecksAndColumns(const db::Handle& db) {
  if (db.IsPostgres()) {
    for (const Check& check : shotChecks()) {
      auto done =
          db.Exec(fmt::format("ALTER TABLE shots DROP CONSTRAINT IF EXISTS {}", check.name));
      if (!done) return Fail(done.error());
    }
  }
  for (const char* intent : kIntents) {
    if (Status st = internal::DropColumns(db, "shots", {intent}); !st) return st;
  }
  return internal::DropColumns(
      db, "shots", {"normalized_directing_fields", "shot_size_custom", "semantic_version"});
}

constexpr std::string_view kEventsImmutable = "shot_semantic_events are immutable";

// Before 098: no update and no delete, ever.
internal::ImmutableRule strictEventsRule() {
  return {.table = "shot_semantic_events", .message = kEventsImmutable, .guard_deletes = true};
}

// From 098: a delete passes once the event's shot is gone (the cascade of a shot's delete).
internal::ImmutableRule cascadingEventsRule() {
  internal::ImmutableRule rule = strictEventsRule();
  rule.delete_when = "EXISTS (SELECT 1 FROM shots WHERE shots.id = OLD.shot_id)";
  return rule;
}

Status migrate076(const db::Handle& db) {
  if (Status st = addShotColumns(db); !st) return st;
  if (Status st = addShotChecks(db); !st) return st;
  if (Status st = internal::SyncTables(
          db, {&schema::ShotPurposesTable(), &schema::ShotDirectingObjectivesTable(),
               &schema::ShotSemanticEventsTable()});
      !st) {
    return st;
  }
  // A second run keeps the rule the history has (098 may have relaxed it since).
  auto guarded = TriggerExists(db, "shot_semantic_events", "trg_shot_semantic_events_immutable");
  if (!guarded) return Fail(guarded.error());
  if (*guarded) return {};
  return internal::InstallImmutability(db, strictEventsRule());
}

Status rollback076(const db::Handle& db) {
  if (Status st = internal::RemoveImmutability(db, strictEventsRule()); !st) return st;
  if (Status st = internal::DropTables(
          db, {"shot_semantic_events", "shot_directing_objectives", "shot_purposes"});
      !st) {
    return st;
  }
  return dropShotChecksAndColumns(db);
}

}  // namespace

// Both directions need the shot model (068); a registry without it has no shots to describe.
Migration M076AddCanonicalCinematicIntent() {
  return {"076_add_canonical_cinematic_intent", internal::WhenTableExists("shots", migrate076),
          internal::WhenTableExists("shots", rollback076)};
}

Migration M098AllowShotHistoryCascade() {
  return {"098_allow_shot_history_cascade",
          internal::WhenTableExists("shot_semantic_events",
                                    [](const db::Handle& db) {
                                      return internal::InstallImmutability(db,
                                                                           cascadingEventsRule());
                                    }),
          internal::WhenTableExists("shot_semantic_events", [](const db::Handle& db) {
            return internal::InstallImmutability(db, strictEventsRule());
          })};
}

}  // namespace dr::migrations
