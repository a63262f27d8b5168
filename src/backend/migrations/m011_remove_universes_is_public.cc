// 011: universes lose their is_public flag, and the indexes over it go with it. The rollback
// brings the column back (false for every row) with its index.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/drop_columns.h"
#include "backend/migrations/internal/migrations_001_022.h"

namespace dr::migrations::internal {
namespace {

[[nodiscard]] Status migrate(const db::Handle& db) {
  const std::string column[] = {"is_public"};
  return DropColumnsIfPresent(db, "universes", column);
}

[[nodiscard]] Status rollback(const db::Handle& db) {
  if (Status st =
          AddColumnIfMissing(db, "universes", "is_public", "BOOLEAN NOT NULL DEFAULT FALSE");
      !st) {
    return st;
  }
  return ExecAll(db,
                 {"CREATE INDEX IF NOT EXISTS idx_universes_is_public ON universes (is_public)"});
}

}  // namespace

Migration RemoveUniversesIsPublic() {
  return Migration{
      .ID = "011_remove_universes_is_public", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
