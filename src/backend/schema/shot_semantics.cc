/*
 * Declares three child tables of shots that share one parent column, so a shot's purposes,
 * objectives and events follow the same deletion rule. Purposes and objectives are ordered by
 * position, events by semantic version.
 */
#include "backend/schema/shot_semantics.h"

#include "backend/schema/column_shorthands.h"

namespace dr::schema {
using namespace shorthand;
namespace {

// PostgreSQL needs the shots table to exist before a table with this column is created. SQLite
// enforces the reference and the cascade only while its foreign_keys setting is on.
Column shotReference() {
  return Text("shot_id", "NOT NULL REFERENCES shots(id) ON DELETE CASCADE");
}

}  // namespace

// The index is not unique, so two purposes of a shot may share a position.
const RecordTable& ShotPurposesTable() {
  static const RecordTable table{"shot_purposes",
                                 {Id(), shotReference(), Short("purpose", "NOT NULL"),
                                  EmptyText("detail"), Int("position"), CreatedAt(), UpdatedAt()},
                                 {"id"},
                                 {Index("idx_shot_purposes_shot", {"shot_id", "position"})}};
  return table;
}

const RecordTable& ShotDirectingObjectivesTable() {
  static const RecordTable table{
      "shot_directing_objectives",
      {Id(), shotReference(), Short("kind", "NOT NULL DEFAULT ''"), NotNullText("objective"),
       Int("priority"), Int("position"), CreatedAt(), UpdatedAt()},
      {"id"},
      {Index("idx_shot_directing_objectives_shot", {"shot_id", "position"})}};
  return table;
}

// A shot has at most one event per version, and the lowest version is 1. If two writers both
// record version 5, the second insert fails.
const RecordTable& ShotSemanticEventsTable() {
  static const RecordTable table{
      "shot_semantic_events",
      {Id(), shotReference(), Big("semantic_version", "NOT NULL CHECK (semantic_version > 0)"),
       Short("event_type", "NOT NULL"), Text("actor_id"), Json("payload"), CreatedAt()},
      {"id"},
      {Unique("idx_shot_semantic_events_shot_version", {"shot_id", "semantic_version"})}};
  return table;
}

}  // namespace dr::schema
