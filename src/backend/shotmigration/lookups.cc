#include "backend/shotmigration/lookups.h"

#include <string>

#include "base/strings.h"

namespace dr::shotmigration {
namespace {

// The count query of each entity type; nullptr for an unknown type.
const char* entityCountSql(std::string_view type) {
  if (type == "character") return "SELECT COUNT(*) AS n FROM characters WHERE id = ? AND deleted_at IS NULL";
  if (type == "place") return "SELECT COUNT(*) AS n FROM places WHERE id = ? AND deleted_at IS NULL";
  if (type == "item") return "SELECT COUNT(*) AS n FROM items WHERE id = ? AND deleted_at IS NULL";
  return nullptr;
}

}  // namespace

URLResolver mediaResolver(const db::Handle& tx) {
  return [tx](std::string_view raw) -> std::optional<std::string> {
    const std::string_view url = TrimSpace(raw);
    if (url.empty()) return std::nullopt;
    auto rows = tx.Query("SELECT media_id FROM media_variant_index WHERE url = ? LIMIT 1",
                         {std::string(url)});
    if (!rows || rows->empty()) return std::nullopt;
    return rows->Text(0, "media_id");
  };
}

EntityExistsChecker entityExistsChecker(const db::Handle& tx) {
  return [tx](std::string_view type, std::string_view id) {
    const char* sql = entityCountSql(type);
    if (sql == nullptr) return false;
    auto rows = tx.Query(sql, {std::string(id)});
    if (!rows) return false;
    return rows->Int(0, "n").value_or(0) > 0;
  };
}

}  // namespace dr::shotmigration
