// Record types of narrative anchors (a named point of a scene script revision block: its start,
// its end or a moment inside it) and of shot coverages (the stretch of a revision between two
// anchors that a shot covers).
//
// The declarations hold the records' current shape; nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& NarrativeAnchorsTable();
const RecordTable& ShotCoveragesTable();

}  // namespace dr::schema
