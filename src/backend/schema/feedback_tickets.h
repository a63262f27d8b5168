// Feedback tickets (`feedback_tickets`): a user's bug report or suggestion with the page and
// browser it came from, and the fields an administrator fills while reviewing it.
//
// The function returns the record type's table declaration, built once and never changed;
// nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& FeedbackTicketsTable();

}  // namespace dr::schema
