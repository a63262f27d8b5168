/*
 * Sets up a database with legacy storyboard data for tests and renders query results as comparable
 * text. The calls build on each other: the schema first, then the owners, then entities, media and
 * sequences that refer to them by id. Rows are owned by the fixed user u1, except sequences, which
 * carry the owner ids given in their struct. TableRows goes the other way and flattens each row
 * into one line, evening out differences in how JSON and arrays are stored.
 */
#include "backend/shotmigration/testing/legacy_fixture.h"

#include <algorithm>

#include <fmt/format.h>

#include "backend/migrations/testing/apply.h"
#include "backend/records/string_array.h"
#include "json/decoder.h"
#include "json/writer.h"

namespace dr::shotmigration::testing {
namespace {

// Drops the result of a statement and keeps only success or the engine's error, so the inserts
// below can be chained.
Status exec(const db::Handle& db, std::string_view sql, const db::Args& args) {
  if (auto r = db.Exec(sql, args); !r) return Fail(r.error());
  return {};
}

// Encodes a list the way the records code stores text arrays, with {} as the fallback if encoding
// fails.
ColumnValue arrayValue(const std::vector<std::string>& items) {
  return StringArray{items}.Value().value_or(ColumnValue{std::string("{}")});
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Decodes and rewrites the text so that two spellings of one document, differing for instance in
// spacing, compare equal. Bad JSON becomes a marked string instead of an error, so it shows up in
// the compared line.
std::string normalisedJSON(const std::string& text) {
  json::Value value;
  if (!json::Unmarshal(text, value)) return "invalid json: " + text;
  json::Writer w;
  w.Write(value);
  return std::move(w).Finish().value_or("unwritable json");
}

// Goes through the array's items, so the output does not depend on the stored encoding: items a
// and b give [a,b]. Items are not quoted, so one containing a comma looks like two.
std::string arrayText(const ColumnValue& value) {
  StringArray array;
  if (!array.Scan(value)) return "invalid array";
  return "[" + fmt::format("{}", fmt::join(array.items, ",")) + "]";
}

// Renders one value. Null is tested first, so a null JSON or array column prints NULL rather than
// a parse failure; the named columns come next, and only then does the stored type decide.
std::string cell(const db::Rows& rows, std::size_t r, std::size_t c,
                 const std::vector<std::string>& json_columns,
                 const std::vector<std::string>& array_columns) {
  const ColumnValue& v = rows.values[r][c];
  const std::string& name = rows.columns[c];
  if (std::holds_alternative<ColumnNull>(v)) return "NULL";
  if (contains(array_columns, name)) return arrayText(v);
  if (contains(json_columns, name)) return normalisedJSON(rows.Text(r, name).value_or(""));
  // Follows the type actually held: a flag stored as a bool prints true, while one stored as an
  // integer prints its number.
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
  return rows.Text(r, name).value_or("?");
}

}  // namespace

Status PrepareShotSchema(const db::Handle& db) {
  // Brings the schema to the state just before the first shot migration, so that the migrations
  // listed below run on top of it.
  if (Status s = migrations::testing::ApplyRegistryBefore(db, "068_add_direct_shot_foundation");
      !s) {
    return s;
  }
  // Applied in the order listed, stopping at the first that fails.
  for (const char* id :
       {"068_add_direct_shot_foundation", "069_add_shot_migration_audit",
        "070_add_shot_approved_take_constraints",
        "071_add_cutover_state_and_generation_preferences"}) {
    if (Status s = migrations::testing::ApplyMigration(db, id); !s) return s;
  }
  return {};
}

// Inserts the user, then the project, then the scenes, since each refers to ids from the step
// before. The user and project inserts have no conflict clause, so call this once per database.
Status InsertOwners(const db::Handle& db, const std::vector<std::string>& scene_ids) {
  if (Status s = exec(db, "INSERT INTO users (id) VALUES (?)", {std::string("u1")}); !s) return s;
  if (Status s = exec(db, "INSERT INTO projects (id, user_id) VALUES (?, ?)",
                      {std::string("p1"), std::string("u1")});
      !s) {
    return s;
  }
  for (const std::string& scene : scene_ids) {
    if (Status s = exec(db, "INSERT INTO scenes (id, project_id, user_id) VALUES (?, ?, ?)",
                        {scene, std::string("p1"), std::string("u1")});
        !s) {
      return s;
    }
  }
  return {};
}

Status InsertEntity(const db::Handle& db, const std::string& table, const std::string& id,
                    bool deleted) {
  // The table name is put into the SQL as text because a placeholder cannot stand for a table, so
  // only these three names are let through.
  if (table != "characters" && table != "places" && table != "items") {
    return Failf("not an entity table: {}", table);
  }
  // A live entity has a null here; a deleted one gets a fixed time, which keeps the rows the same
  // on each run.
  ColumnValue deleted_at = ColumnNull{};
  if (deleted) deleted_at = ParseRFC3339("2024-02-01T00:00:00Z").value_or(Timestamp{});
  return exec(db, fmt::format("INSERT INTO {} (id, user_id, deleted_at) VALUES (?, ?, ?)", table),
              {id, std::string("u1"), deleted_at});
}

Status InsertMedia(const db::Handle& db, const std::string& url, const std::string& media_id) {
  // The conflict clause lets several URLs share one asset: a second call with the same media id
  // leaves the asset alone and only adds the URL below.
  if (Status s = exec(db,
                      "INSERT INTO media_assets (id, user_id, type) VALUES (?, ?, ?) "
                      "ON CONFLICT (id) DO NOTHING",
                      {media_id, std::string("u1"), std::string("image")});
      !s) {
    return s;
  }
  return exec(db, "INSERT INTO media_variant_index (url, media_id) VALUES (?, ?)", {url, media_id});
}

Status InsertSequence(const db::Handle& db, const LegacySequence& s) {
  // Parsed before anything is written, so a malformed time is reported as such and inserts
  // nothing.
  auto created = ParseRFC3339(s.created_at);
  if (!created) return Fail(created.error());
  // An empty string stands for SQL null, which lets a test tell a missing layout from one holding
  // JSON.
  const ColumnValue geo = s.geo_layout_json.empty() ? ColumnValue{ColumnNull{}}
                                                    : ColumnValue{s.geo_layout_json};
  // The values must keep the order of the column list. The JSON fields are passed on as raw text,
  // so a test can also store malformed documents where the column accepts them, and the creation
  // time serves as the update time too.
  return exec(db,
              "INSERT INTO storyboard_sequences (id, scene_id, project_id, user_id, name, "
              "art_direction, geo_layout, style_reference_url, \"order\", storyboard_urls, "
              "storyboard_image_urls, storyboard_videos, storyboard_video_urls, thumbnail, "
              "duration, panel_metadata, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {s.id, s.scene_id, s.project_id, s.user_id, s.name, s.art_direction, geo,
               s.style_reference_url, s.order, arrayValue(s.storyboard_urls),
               s.storyboard_image_urls_json, arrayValue(s.storyboard_videos),
               s.storyboard_video_urls_json, s.thumbnail, s.duration, s.panel_metadata_json,
               *created, *created});
}

// Gives one line per row, with cells joined by " | " in the column order of the query. Rows keep
// the order the database returns, so `sql` needs its own ORDER BY for a stable comparison. Columns
// not named in either list print as their stored type.
std::expected<std::vector<std::string>, Error> TableRows(
    const db::Handle& db, const std::string& sql, const std::vector<std::string>& json_columns,
    const std::vector<std::string>& array_columns) {
  auto rows = db.Query(sql);
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  for (std::size_t r = 0; r < rows->size(); ++r) {
    std::string line;
    for (std::size_t c = 0; c < rows->columns.size(); ++c) {
      if (c > 0) line += " | ";
      line += cell(*rows, r, c, json_columns, array_columns);
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace dr::shotmigration::testing
