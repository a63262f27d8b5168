#include "backend/shotmigration/lookups.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "backend/db/placeholders.h"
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

constexpr std::size_t kPrefetchBatch = 500;

using MediaIndex = std::map<std::string, std::string, std::less<>>;

// The media ids of `urls` (trimmed, non-blank, distinct), or nullopt when a read fails.
std::optional<MediaIndex> readMediaIndex(const db::Handle& tx, const std::set<std::string>& urls) {
  MediaIndex index;
  std::vector<std::string> batch;
  const auto flush = [&]() -> bool {
    if (batch.empty()) return true;
    auto rows = tx.Query("SELECT url, media_id FROM media_variant_index WHERE url IN " +
                             db::PlaceholderList(batch.size()),
                         db::Args(batch.begin(), batch.end()));
    if (!rows) return false;
    for (std::size_t r = 0; r < rows->size(); ++r) {
      index.emplace(rows->Text(r, "url").value_or(""), rows->Text(r, "media_id").value_or(""));
    }
    batch.clear();
    return true;
  };
  for (const std::string& url : urls) {
    batch.push_back(url);
    if (batch.size() == kPrefetchBatch && !flush()) return std::nullopt;
  }
  if (!flush()) return std::nullopt;
  return index;
}

}  // namespace

URLResolver prefetchedMediaResolver(const db::Handle& tx, const std::vector<std::string>& urls) {
  std::set<std::string> wanted;
  for (const std::string& raw : urls) {
    const std::string_view url = TrimSpace(raw);
    if (!url.empty()) wanted.emplace(url);
  }
  URLResolver fallback = mediaResolver(tx);
  std::optional<MediaIndex> index = readMediaIndex(tx, wanted);
  if (!index) return fallback;
  return [index = std::move(*index), wanted = std::move(wanted),
          fallback = std::move(fallback)](std::string_view raw) -> std::optional<std::string> {
    const std::string_view url = TrimSpace(raw);
    if (url.empty()) return std::nullopt;
    if (!wanted.contains(std::string(url))) return fallback(url);
    const auto it = index.find(url);
    if (it == index.end()) return std::nullopt;
    return it->second;
  };
}

EntityExistsChecker memoised(EntityExistsChecker check) {
  auto known = std::make_shared<std::map<std::pair<std::string, std::string>, bool>>();
  return [check = std::move(check), known](std::string_view type, std::string_view id) {
    auto key = std::make_pair(std::string(type), std::string(id));
    if (auto it = known->find(key); it != known->end()) return it->second;
    const bool exists = check(type, id);
    known->emplace(std::move(key), exists);
    return exists;
  };
}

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
