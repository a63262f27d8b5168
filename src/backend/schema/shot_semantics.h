// Record types of a shot's cinematic meaning: its purposes, its directing objectives and the
// immutable history of its semantic changes (one event per semantic version). Rows reference
// shots(id) and go with their shot.
//
// Each function returns its table's declaration, built once and never changed; nothing here
// fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& ShotPurposesTable();
const RecordTable& ShotDirectingObjectivesTable();
const RecordTable& ShotSemanticEventsTable();

}  // namespace dr::schema
