// Placeholder until the group's bodies are built: the registry holds none of them yet.
#include "backend/migrations/internal/groups.h"

namespace dr::migrations::internal {

std::vector<Migration> Migrations001To022() { return {}; }

}  // namespace dr::migrations::internal
