// Record type of the saved versions of a project laid out as a book: one row per project and
// version number, with the design and pages of that version as JSON.
//
// The declaration holds the record's current shape; nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& BookVersionsTable();

}  // namespace dr::schema
