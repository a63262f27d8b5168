// Placeholder until the group's bodies are built: the registry holds none of them yet.
#include "backend/migrations/internal/groups.h"

namespace dr::migrations::internal {

std::vector<Migration> Migrations050To114() { return {}; }

}  // namespace dr::migrations::internal
