// The migration bodies, by group: each group returns its migrations in any order; the registry
// places them in registration order.
#pragma once

#include <vector>

#include "backend/migrations/migration.h"

namespace dr::migrations::internal {

// 001 to 003, 007 to 022, 023, 025 to 028, 030 to 045, 047 to 049.
std::vector<Migration> SchemaMigrations001To049();
// 050 to 114 without 063, 073 to 075, 087 and 092.
std::vector<Migration> SchemaMigrations050To114();
// The data conversions: 024, 029, 046, 063, 092 and the scene script migrations 073 to 075.
std::vector<Migration> DataConversionMigrations();
// 087: the retirement of legacy storyboard sequences through the shot backfill.
std::vector<Migration> LegacySequenceRetirementMigrations();

}  // namespace dr::migrations::internal
