#include "backend/migrations/internal/groups.h"
#include "backend/migrations/internal/migrations_023_049.h"

namespace dr::migrations::internal {

std::vector<Migration> Migrations023To049() {
  return {CreateMediaAssets()};
}

}  // namespace dr::migrations::internal
