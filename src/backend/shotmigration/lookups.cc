/*
 * Answers two questions for the backfill: which media id a URL has, and whether an entity is live.
 * The prefetched versions read all expected keys in batches up front and answer from memory. Keys
 * outside that list go to the one-query-per-call versions, which also take over completely when
 * the prefetch fails.
 */
#include "backend/shotmigration/lookups.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "backend/db/placeholders.h"
#include "base/strings.h"

namespace dr::shotmigration {
namespace {

// Keys per IN list; 1200 ids of one type are read as 500, 500 and 200.
constexpr std::size_t kPrefetchBatch = 500;

// The table of each entity type; nullptr for an unknown type.
const char* entityTable(std::string_view type) {
  // These names are put into the SQL text itself, where a placeholder cannot stand, so they come
  // from this fixed list and not from the caller's type.
  if (type == "character") return "characters";
  if (type == "place") return "places";
  if (type == "item") return "items";
  return nullptr;
}

using EntityKey = std::pair<std::string, std::string>;  // type, id

// The live entities among `keys` (known types only), or nullopt when a read fails.
std::optional<std::set<EntityKey>> readEntities(const db::Handle& tx,
                                                const std::set<EntityKey>& keys) {
  // Each type has its own table and so needs its own queries.
  std::map<std::string, std::vector<std::string>> ids_by_type;
  for (const auto& [type, id] : keys) {
    if (entityTable(type) != nullptr) ids_by_type[type].push_back(id);
  }
  std::set<EntityKey> live;
  for (const auto& [type, ids] : ids_by_type) {
    for (std::size_t first = 0; first < ids.size(); first += kPrefetchBatch) {
      const std::size_t n = std::min(kPrefetchBatch, ids.size() - first);
      auto rows = tx.Query(fmt::format("SELECT id FROM {} WHERE deleted_at IS NULL AND id IN {}",
                                       entityTable(type), db::PlaceholderList(n)),
                           db::Args(ids.begin() + first, ids.begin() + first + n));
      // A partial set is dropped, since it would report unread entities as missing.
      if (!rows) return std::nullopt;
      for (std::size_t r = 0; r < rows->size(); ++r) {
        live.emplace(type, rows->Text(r, "id").value_or(""));
      }
    }
  }
  return live;
}

using MediaIndex = std::map<std::string, std::string, std::less<>>;

// The media ids of `urls` (trimmed, non-blank, distinct), or nullopt when a read fails.
std::optional<MediaIndex> readMediaIndex(const db::Handle& tx, const std::set<std::string>& urls) {
  MediaIndex index;
  std::vector<std::string> batch;
  // Reads the current batch and empties it; false means the read failed. An empty batch succeeds
  // without a query, which avoids an empty IN list.
  const auto flush = [&]() -> bool {
    if (batch.empty()) return true;
    auto rows = tx.Query("SELECT url, media_id FROM media_variant_index WHERE url IN " +
                             db::PlaceholderList(batch.size()),
                         db::Args(batch.begin(), batch.end()));
    if (!rows) return false;
    for (std::size_t r = 0; r < rows->size(); ++r) {
      // emplace keeps the first media id if a URL comes back twice.
      index.emplace(rows->Text(r, "url").value_or(""), rows->Text(r, "media_id").value_or(""));
    }
    batch.clear();
    return true;
  };
  for (const std::string& url : urls) {
    batch.push_back(url);
    if (batch.size() == kPrefetchBatch && !flush()) return std::nullopt;
  }
  // Reads the last batch, which the loop leaves when it holds fewer than 500 URLs.
  if (!flush()) return std::nullopt;
  return index;
}

}  // namespace

// The answers for listed URLs are those of the moment of this call; later changes to the index
// table are not seen.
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
    // Absence from the index proves something only for a URL that was asked for, so others are
    // looked up now.
    if (!wanted.contains(std::string(url))) return fallback(url);
    const auto it = index.find(url);
    if (it == index.end()) return std::nullopt;
    return it->second;
  };
}

EntityExistsChecker memoised(EntityExistsChecker check) {
  // Shared, so that copies of the returned checker use one cache, and so that the lambda can add
  // to it although its call operator is const. The map has no lock.
  auto known = std::make_shared<std::map<std::pair<std::string, std::string>, bool>>();
  return [check = std::move(check), known](std::string_view type, std::string_view id) {
    auto key = std::make_pair(std::string(type), std::string(id));
    if (auto it = known->find(key); it != known->end()) return it->second;
    const bool exists = check(type, id);
    // A negative answer is remembered too, so an entity added later stays absent for this checker.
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
    // A failed query and an unknown URL give the same result, nullopt.
    if (!rows || rows->empty()) return std::nullopt;
    return rows->Text(0, "media_id");
  };
}

EntityExistsChecker entityExistsChecker(const db::Handle& tx) {
  return [tx](std::string_view type, std::string_view id) {
    const char* table = entityTable(type);
    // An unknown type is answered without a query. Soft-deleted entities and failed reads also
    // count as not existing.
    if (table == nullptr) return false;
    auto rows = tx.Query(
        fmt::format("SELECT COUNT(*) AS n FROM {} WHERE id = ? AND deleted_at IS NULL", table),
        {std::string(id)});
    if (!rows) return false;
    return rows->Int(0, "n").value_or(0) > 0;
  };
}

EntityExistsChecker prefetchedEntityChecker(const db::Handle& tx,
                                            const std::vector<EntityKey>& references) {
  std::set<EntityKey> wanted(references.begin(), references.end());
  // Remembers its answers, so repeated references cost one query each when the prefetch fails.
  EntityExistsChecker fallback = memoised(entityExistsChecker(tx));
  std::optional<std::set<EntityKey>> live = readEntities(tx, wanted);
  if (!live) return fallback;
  return [live = std::move(*live), wanted = std::move(wanted), fallback = std::move(fallback)](
             std::string_view type, std::string_view id) {
    EntityKey key{std::string(type), std::string(id)};
    if (!wanted.contains(key)) return fallback(type, id);
    // A listed key of unknown type was never read, so it is not in `live` and gives false.
    return live.contains(key);
  };
}

}  // namespace dr::shotmigration
