// 008: live rows without a focal point get the centre (50, 50); a row with one coordinate
// keeps it and gets 50 for the other. The rollback clears every point that is exactly
// (50, 50), which also clears such points set by hand since.
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "backend/migrations/internal/migrations_001_022.h"

namespace dr::migrations::internal {
namespace {

constexpr std::array<std::string_view, 6> kTables = {"characters", "universes", "items",
                                                     "places",     "projects",  "users"};

[[nodiscard]] Status forEachTable(const db::Handle& db, std::string_view statement) {
  for (std::string_view table : kTables) {
    auto done = db.Exec(fmt::format(fmt::runtime(statement), table));
    if (!done) return Fail(done.error());
  }
  return {};
}

[[nodiscard]] Status migrate(const db::Handle& db) {
  return forEachTable(
      db,
      "UPDATE {} SET focal_point_x = COALESCE(focal_point_x, 50), "
      "focal_point_y = COALESCE(focal_point_y, 50) "
      "WHERE deleted_at IS NULL AND (focal_point_x IS NULL OR focal_point_y IS NULL)");
}

[[nodiscard]] Status rollback(const db::Handle& db) {
  return forEachTable(db,
                      "UPDATE {} SET focal_point_x = NULL, focal_point_y = NULL "
                      "WHERE focal_point_x = 50 AND focal_point_y = 50");
}

}  // namespace

Migration SetDefaultFocalPoints() {
  return Migration{.ID = "008_set_default_focal_points", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
