// The shot tables (068 to 071) and the retirement of the legacy storyboard sequences (087).
#include "backend/migrations/internal/groups.h"
#include "backend/migrations/internal/shot_migrations.h"

namespace dr::migrations::internal {

std::vector<Migration> ShotMigrations() {
  return {Migration068(), Migration069(), Migration070(), Migration071(), Migration087()};
}

}  // namespace dr::migrations::internal
