// The shot model's migrations, one function per body (the group function collects them).
#pragma once

#include "backend/migrations/migration.h"

namespace dr::migrations::internal {

Migration Migration068();
Migration Migration069();
Migration Migration070();
Migration Migration071();

}  // namespace dr::migrations::internal
