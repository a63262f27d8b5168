/*
 * Builds the tables that conversion tests run against and reads query results back as plain text.
 * CreateLegacyEntityTables gets the engine's type names from LegacyTypesOf, puts them into its
 * CREATE TABLE statements and hands the list to execAll, while CreateMediaTables runs a migration
 * by name. Rows turns each result row into one line with CellText, so an expectation can be a list
 * of strings. The first database error ends the call and goes back to the caller.
 */
#include "backend/migrations/testing/legacy_tables.h"

#include <fmt/format.h>

#include "backend/migrations/testing/apply.h"

namespace dr::migrations::testing {
namespace {

// Runs the statements in order and stops at the first failure. Nothing is rolled back here, so
// tables created before the failure stay unless the caller runs this inside a transaction.
[[nodiscard]] Status execAll(const db::Handle& db, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    auto done = db.Exec(sql);
    if (!done) return Fail(done.error());
  }
  return {};
}

}  // namespace

// One argument fills all three places. There is no comma at the end, so each statement that uses
// the fragment adds its own.
std::string LegacyGalleryColumns(const LegacyTypes& t) {
  return fmt::format("gallery_images {0}, gallery_videos {0}, gallery_audios {0}", t.array);
}

// Text is written without quotes, so a null and the text "NULL" look the same, as do bytes and
// text with equal content.
std::string CellText(const ColumnValue& value) {
  struct Visitor {
    std::string operator()(const ColumnNull&) const { return "NULL"; }
    std::string operator()(const ColumnBytes& b) const { return b.data; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    // The default format gives the shortest text that reads back as the same number: 0.1 becomes
    // "0.1", where std::to_string would give "0.100000".
    std::string operator()(double d) const { return fmt::format("{}", d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const Timestamp& t) const { return FormatRFC3339(t); }
  };
  return std::visit(Visitor{}, value);
}

LegacyTypes LegacyTypesOf(const db::Handle& db) {
  // The values follow the field order array, json, time. All three fields have the same type, so a
  // swapped pair would still compile.
  if (db.IsPostgres()) return {"TEXT[]", "JSONB", "TIMESTAMPTZ"};
  return {"TEXT", "TEXT", "TIMESTAMP"};
}

[[nodiscard]] Status CreateLegacyEntityTables(const db::Handle& db) {
  const LegacyTypes t = LegacyTypesOf(db);
  const std::string g = LegacyGalleryColumns(t);
  // An existing table of the same name is kept as it is, even if its columns differ. No statement
  // has a foreign key, so their order is free. The scenes format uses the array type twice and
  // therefore numbers all its placeholders, since fmt does not allow numbered and automatic ones
  // in one string.
  return execAll(
      db,
      {"CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL DEFAULT '', "
       "storage_plan TEXT, storage_limit_bytes BIGINT NOT NULL DEFAULT 0)",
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
       fmt::format("CREATE TABLE IF NOT EXISTS token_usages (id TEXT PRIMARY KEY, result_url "
                   "TEXT, created_at {} NOT NULL)",
                   t.time)});
}

[[nodiscard]] Status CreateMediaTables(const db::Handle& db) {
  return ApplyMigration(db, "023_create_media_assets");
}

// Lines come in the order the query gives them, so a query with several rows needs ORDER BY for a
// stable expectation. No rows is an empty list, not an error. A '|' inside a value is not escaped.
[[nodiscard]] std::expected<std::vector<std::string>, Error> Rows(const db::Handle& db, std::string_view sql,
                                                    const db::Args& args) {
  auto rows = db.Query(sql, args);
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  for (const auto& row : rows->values) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The separator goes only between cells: 7, null and true become "7|NULL|true".
      if (c > 0) line += '|';
      line += CellText(row[c]);
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace dr::migrations::testing
