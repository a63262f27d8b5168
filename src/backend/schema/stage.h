// Record types of the stage: jobs of the Radiz stage service, camera setups on a scene's stage,
// and the Vidavo scene revisions those jobs produce.
//
// Each function returns its table's declaration, built once and never changed; nothing here
// fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& RadizStageJobsTable();        // RadizStageJob
const RecordTable& StageCameraSetupsTable();     // StageCameraSetup
const RecordTable& VidavoSceneRevisionsTable();  // VidavoSceneRevision

}  // namespace dr::schema
