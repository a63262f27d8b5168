// Record types of smaller studio features: temporary uploads, cut edit plans, character rig
// jobs, generated media deliveries, social publish attempts, and admission control (the one
// capacity row and the checkout holds).
//
// Each function returns its table's declaration, built once and never changed; nothing here
// fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& TempUploadsTable();
const RecordTable& CutEditPlansTable();              // CutEditPlan
const RecordTable& CharacterRigJobsTable();          // CharacterRigJob
const RecordTable& GeneratedMediaDeliveriesTable();  // GeneratedMediaDelivery
const RecordTable& SocialPublishAttemptsTable();     // SocialPublishAttempt
const RecordTable& StudioCapacityTable();
const RecordTable& StudioCheckoutHoldsTable();

}  // namespace dr::schema
