// The share of an exported cut on a social account (created by migration 003).
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& SocialSharesTable();

}  // namespace dr::schema
