// Media export jobs (`media_export_jobs`): a user's request to pack media assets (the scope and
// its filters) into a downloadable archive, with the worker's status and progress, the stored
// archive's key and when it expires.
//
// The function returns the record type's table declaration, built once and never changed;
// nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& MediaExportJobsTable();

}  // namespace dr::schema
