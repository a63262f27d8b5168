// A payment provider's webhook event, kept once per provider event id so that a repeated
// delivery is recognised (created by migration 014).
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& PaymentEventsTable();

}  // namespace dr::schema
