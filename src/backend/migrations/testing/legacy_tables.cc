#include "backend/migrations/testing/legacy_tables.h"

#include <fmt/format.h>

namespace dr::migrations::testing {
namespace {

struct Types {
  std::string_view array, json, time;
};

Types typesOf(const db::Handle& db) {
  if (db.IsPostgres()) return {"TEXT[]", "JSONB", "TIMESTAMPTZ"};
  return {"TEXT", "TEXT", "TIMESTAMP"};
}

Status execAll(const db::Handle& db, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    auto done = db.Exec(sql);
    if (!done) return Fail(done.error());
  }
  return {};
}

std::string galleries(const Types& t) {
  return fmt::format("gallery_images {0}, gallery_videos {0}, gallery_audios {0}", t.array);
}

std::string cell(const ColumnValue& value) {
  struct Visitor {
    std::string operator()(const ColumnNull&) const { return "NULL"; }
    std::string operator()(const ColumnBytes& b) const { return b.data; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return fmt::format("{}", d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const Timestamp& t) const { return FormatRFC3339(t); }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace

Status CreateLegacyEntityTables(const db::Handle& db) {
  const Types t = typesOf(db);
  const std::string g = galleries(t);
  return execAll(
      db,
      {"CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL DEFAULT '', "
       "\"plan\" TEXT, storage_limit_bytes BIGINT NOT NULL DEFAULT 0)",
       fmt::format("CREATE TABLE IF NOT EXISTS universes (id TEXT PRIMARY KEY, user_id TEXT "
                   "NOT NULL, name TEXT NOT NULL DEFAULT '', {}, profile_image TEXT, "
                   "deleted_at {})",
                   g, t.time),
       fmt::format("CREATE TABLE IF NOT EXISTS projects (id TEXT PRIMARY KEY, user_id TEXT NOT "
                   "NULL, universe_id TEXT, name TEXT NOT NULL DEFAULT '', format TEXT, shelf "
                   "TEXT NOT NULL DEFAULT 'movie', {}, profile_image TEXT, profile_video TEXT, "
                   "deleted_at {})",
                   g, t.time),
       fmt::format("CREATE TABLE IF NOT EXISTS characters (id TEXT PRIMARY KEY, user_id TEXT "
                   "NOT NULL, universe_id TEXT, name TEXT NOT NULL DEFAULT '', {}, "
                   "profile_image TEXT, profile_video TEXT, gallery_3d {}, deleted_at {})",
                   g, t.json, t.time),
       fmt::format("CREATE TABLE IF NOT EXISTS places (id TEXT PRIMARY KEY, user_id TEXT NOT "
                   "NULL, universe_id TEXT, name TEXT NOT NULL DEFAULT '', {}, profile_image "
                   "TEXT, gallery_3d {}, deleted_at {})",
                   g, t.json, t.time),
       fmt::format("CREATE TABLE IF NOT EXISTS items (id TEXT PRIMARY KEY, user_id TEXT NOT "
                   "NULL, universe_id TEXT, name TEXT NOT NULL DEFAULT '', {}, profile_image "
                   "TEXT, gallery_3d {}, deleted_at {})",
                   g, t.json, t.time),
       fmt::format("CREATE TABLE IF NOT EXISTS scenes (id TEXT PRIMARY KEY, user_id TEXT NOT "
                   "NULL, project_id TEXT NOT NULL, content TEXT, {0}, storyboard_urls {1}, "
                   "storyboard_videos {1}, deleted_at {2})",
                   g, t.array, t.time),
       fmt::format("CREATE TABLE IF NOT EXISTS chapters (id TEXT PRIMARY KEY, project_id TEXT "
                   "NOT NULL, \"order\" INTEGER NOT NULL DEFAULT 0, pages {}, created_at {} "
                   "NOT NULL, deleted_at {})",
                   t.json, t.time, t.time),
       fmt::format("CREATE TABLE IF NOT EXISTS token_usages (id TEXT PRIMARY KEY, result_url "
                   "TEXT, created_at {} NOT NULL)",
                   t.time)});
}

Status CreateMediaTables(const db::Handle& db) {
  const Types t = typesOf(db);
  return execAll(
      db,
      {fmt::format("CREATE TABLE IF NOT EXISTS media_assets (id VARCHAR(64) PRIMARY KEY, "
                   "user_id TEXT NOT NULL, universe_id TEXT NOT NULL DEFAULT '', type TEXT NOT "
                   "NULL, role TEXT NOT NULL DEFAULT 'concept', status TEXT NOT NULL DEFAULT "
                   "'draft', source TEXT NOT NULL DEFAULT 'uploaded', favorite BOOLEAN NOT NULL "
                   "DEFAULT false, canonical_url TEXT NOT NULL, variants {0} NOT NULL DEFAULT "
                   "'[]', generation_id TEXT, parent_media_id TEXT, metadata {0} NOT NULL "
                   "DEFAULT '{{}}', created_at {1} NOT NULL, updated_at {1} NOT NULL, "
                   "deleted_at {1})",
                   t.json, t.time),
       fmt::format("CREATE TABLE IF NOT EXISTS media_variant_index (url VARCHAR(1024) PRIMARY "
                   "KEY, media_id TEXT NOT NULL, kind TEXT NOT NULL DEFAULT 'original', "
                   "added_at {} NOT NULL)",
                   t.time),
       fmt::format("CREATE TABLE IF NOT EXISTS media_asset_entity_links (media_id TEXT NOT "
                   "NULL, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, link_kind TEXT "
                   "NOT NULL DEFAULT 'owned', position INTEGER NOT NULL DEFAULT 0, created_at "
                   "{} NOT NULL, PRIMARY KEY (media_id, entity_type, entity_id, link_kind))",
                   t.time),
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_media_links_one_profile ON "
       "media_asset_entity_links (entity_type, entity_id) WHERE link_kind = 'profile'"});
}

std::expected<std::vector<std::string>, Error> Rows(const db::Handle& db, std::string_view sql,
                                                    const db::Args& args) {
  auto rows = db.Query(sql, args);
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  for (const auto& row : rows->values) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += '|';
      line += cell(row[c]);
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace dr::migrations::testing
