// Record-type tables of the shot model: the canonical storyboards of shots that replace the
// legacy storyboard sequences, with their memberships, media, entity references, performance
// intents, generation preferences, the scene's directing intent and the per-sequence migration
// audit. Each declaration holds the table's current shape; the SQLite side of the shot
// migrations syncs them, the PostgreSQL side creates the same columns with explicit DDL.
//
// Portable constraints only: the checks on the value sets and the cascades from a shot (and a
// storyboard) to the rows that hang off it hold on both engines; the owner and scene foreign
// keys and the JSON and array checks exist only on PostgreSQL.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& DirectingIntentsTable();
const RecordTable& StoryboardsTable();
const RecordTable& ShotsTable();
const RecordTable& StoryboardShotsTable();
const RecordTable& ShotMediaTable();
const RecordTable& ShotEntityReferencesTable();
const RecordTable& ShotPerformanceIntentsTable();
const RecordTable& ShotMigrationAuditsTable();
const RecordTable& ShotGenerationPreferencesTable();

}  // namespace dr::schema
