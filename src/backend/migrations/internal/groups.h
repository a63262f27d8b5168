// The migration bodies, by group: each group returns its migrations in any order; the registry
// places them in registration order.
#pragma once

#include <vector>

#include "backend/migrations/migration.h"

namespace dr::migrations::internal {

// 001 to 003, 007 to 022.
std::vector<Migration> Migrations001To022();
// 023, 025 to 028, 030 to 045, 047 to 049.
std::vector<Migration> Migrations023To049();
// 050 to 114 without 063, 068 to 071, 073 to 075, 087, 089, 091 and 092.
std::vector<Migration> Migrations050To114();
// 115 and later.
std::vector<Migration> Migrations115On();
// The data conversions 024, 029, 046, 063, 092 with the book tables 089 and 091, and the scene
// script migrations 073 to 075.
std::vector<Migration> DataConversionMigrations();
// The shot tables 068 to 071 and 087, the retirement of legacy storyboard sequences.
std::vector<Migration> ShotMigrations();

}  // namespace dr::migrations::internal
