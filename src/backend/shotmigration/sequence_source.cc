/*
 * Reads legacy storyboard sequences out of the database, in a light form for listing and in full
 * for processing. Every query here shares one clause that leaves deleted rows out, so a sequence
 * deleted after it was listed turns up as not found when it is loaded. In a full read, one row
 * becomes one sequence: scalar columns fall back to blank or zero, while a list or JSON column
 * that does not decode fails that sequence and names the column. Errors stay with the sequence
 * they belong to, so one bad row does not spoil the others in a batch.
 */
#include "backend/shotmigration/sequence_source.h"

#include <map>

#include "backend/db/placeholders.h"
#include "backend/records/string_array.h"
#include "json/decoder.h"
#include "json/scanner.h"
#include "json/writer.h"

namespace dr::shotmigration {
namespace {

// Ends inside the WHERE clause, so callers narrow it further with AND or go straight on to ORDER
// BY.
constexpr std::string_view kLiveSequences =
    "FROM storyboard_sequences WHERE deleted_at IS NULL";

// The trailing space matters, since the FROM clause is appended directly. The column order is
// quoted because ORDER is an SQL keyword.
constexpr std::string_view kFullColumns =
    "SELECT id, scene_id, project_id, user_id, name, description, art_direction, geo_layout, "
    "style_reference_url, \"order\", storyboard_urls, storyboard_image_urls, storyboard_videos, "
    "storyboard_video_urls, thumbnail, duration, panel_metadata ";

std::string textOf(const db::Rows& rows, std::size_t r, std::string_view column) {
  return rows.Text(r, column).value_or("");
}

constexpr std::string_view kJsonSpace = " \t\n\r";

// A JSON column read as text: a JSON string gives its value, a JSON or SQL null gives blank, any
// other JSON value its compact text (object keys sorted, so that PostgreSQL's jsonb key order
// does not show). Text that is not one JSON value (a plain text column on SQLite) is kept as it
// is.
std::string jsonColumnText(const db::Rows& rows, std::size_t r, std::string_view column) {
  const std::optional<std::string> text = rows.Text(r, column);
  if (!text) return "";
  // Checks that nothing but white space follows the first value. In {"a":1} x the value ends after
  // 7 characters and an x remains, so the whole text is kept as a plain note.
  const std::expected<std::size_t, Error> length = json::FirstValueLength(*text);
  const bool one_value = length && std::string_view(*text).substr(*length).find_first_not_of(
                                       kJsonSpace) == std::string_view::npos;
  if (!one_value) return *text;
  json::Value value;
  // Text that passed the length check but still fails to decode is also kept unchanged rather than
  // reported, so a note never fails a sequence.
  if (!json::Unmarshal(*text, value)) return *text;
  if (value.is_null()) return "";
  if (const std::string* s = value.as_string()) return *s;
  // HTML escaping is off so that the note's characters are not rewritten on the way through.
  json::Writer w(json::WriterOptions{.escape_html = false});
  w.Write(value);
  return std::move(w).Finish().value_or(*text);
}

// Puts the table and column in front of the cause's message and wraps the cause, so the reader of
// an error can tell which column to look at.
Status columnError(std::string_view column, const Error& cause) {
  return Fail(Wrap(cause, fmt::format("storyboard_sequences.{}: {}", column, cause.message)));
}

// Reads a text-array column. A column the row does not have gives an empty list, and `out` is
// replaced only once the scan has succeeded.
Status scanStrings(const db::Rows& rows, std::size_t r, std::string_view column,
                   std::vector<std::string>& out) {
  const ColumnValue* value = rows.Get(r, column);
  StringArray array;
  if (value != nullptr) {
    if (Status s = array.Scan(*value); !s) return columnError(column, s.error());
  }
  out = std::move(array.items);
  return {};
}

// A JSON column: null or empty text leaves `out` empty.
template <typename T>
Status scanJSON(const db::Rows& rows, std::size_t r, std::string_view column, T& out) {
  const std::optional<std::string> text = rows.Text(r, column);
  if (!text || text->empty()) return {};
  if (Status s = json::Unmarshal(*text, out); !s) return columnError(column, s.error());
  return {};
}

// Builds the full sequence from row `r`. A null order or duration becomes 0 and a null text
// becomes blank; the five list and JSON columns are the only ones that can fail, and the first
// failure ends the read.
std::expected<StoryboardSequence, Error> readSequence(const db::Rows& rows, std::size_t r) {
  StoryboardSequence s;
  s.id = textOf(rows, r, "id");
  s.scene_id = textOf(rows, r, "scene_id");
  s.project_id = textOf(rows, r, "project_id");
  s.user_id = textOf(rows, r, "user_id");
  s.name = textOf(rows, r, "name");
  s.description = textOf(rows, r, "description");
  s.art_direction = textOf(rows, r, "art_direction");
  s.geo_layout = jsonColumnText(rows, r, "geo_layout");
  s.style_reference_url = textOf(rows, r, "style_reference_url");
  s.order = rows.Int(r, "order").value_or(0);
  s.thumbnail = textOf(rows, r, "thumbnail");
  s.duration = rows.Number(r, "duration").value_or(0);
  if (Status st = scanStrings(rows, r, "storyboard_urls", s.storyboard_urls); !st) {
    return Fail(st.error());
  }
  if (Status st = scanStrings(rows, r, "storyboard_videos", s.storyboard_videos); !st) {
    return Fail(st.error());
  }
  if (Status st = scanJSON(rows, r, "storyboard_image_urls", s.storyboard_image_urls); !st) {
    return Fail(st.error());
  }
  if (Status st = scanJSON(rows, r, "storyboard_video_urls", s.storyboard_video_urls); !st) {
    return Fail(st.error());
  }
  if (Status st = scanJSON(rows, r, "panel_metadata", s.panel_metadata); !st) {
    return Fail(st.error());
  }
  return s;
}

}  // namespace

std::expected<std::vector<ListedSequence>, Error> discoverSequences(
    const db::Handle& db, const std::vector<std::string>& ids) {
  std::string sql = fmt::format(
      "SELECT id, scene_id, project_id, user_id, geo_layout, art_direction {}", kLiveSequences);
  db::Args args;
  // An empty `ids` means no restriction, so the IN clause is added only when there is something to
  // list.
  if (!ids.empty()) {
    sql += " AND id IN " + db::PlaceholderList(ids.size());
    args.assign(ids.begin(), ids.end());
  }
  // Sequences of one scene come out next to each other, and the id makes the order the same on
  // each run.
  sql += " ORDER BY scene_id, id";
  auto rows = db.Query(sql, args);
  if (!rows) return Fail(rows.error());
  std::vector<ListedSequence> out;
  out.reserve(rows->size());
  for (std::size_t r = 0; r < rows->size(); ++r) {
    out.push_back(ListedSequence{.id = textOf(*rows, r, "id"),
                                 .scene_id = textOf(*rows, r, "scene_id"),
                                 .project_id = textOf(*rows, r, "project_id"),
                                 .user_id = textOf(*rows, r, "user_id"),
                                 .geo_layout = jsonColumnText(*rows, r, "geo_layout"),
                                 .art_direction = textOf(*rows, r, "art_direction")});
  }
  return out;
}

// loadSequences returns exactly one entry per id asked for, even when the query fails, so front()
// exists here.
std::expected<StoryboardSequence, Error> loadSequence(const db::Handle& db,
                                                      const std::string& id) {
  return std::move(loadSequences(db, {id}).front());
}

std::vector<std::expected<StoryboardSequence, Error>> loadSequences(
    const db::Handle& db, const std::vector<std::string>& ids) {
  auto rows = db.Query(fmt::format("{}{} AND id IN {}", kFullColumns, kLiveSequences,
                                   db::PlaceholderList(ids.size())),
                       db::Args(ids.begin(), ids.end()));
  std::vector<std::expected<StoryboardSequence, Error>> out;
  out.reserve(ids.size());
  if (!rows) {
    // A failed query is reported once for each id, which keeps the result the same length as `ids`
    // and lets callers match entries by position.
    for (std::size_t i = 0; i < ids.size(); ++i) out.emplace_back(std::unexpected(rows.error()));
    return out;
  }
  // The query has no ORDER BY, so rows are looked up by id to restore the caller's order. For ids
  // b, a and rows a, b the map holds a at 0 and b at 1, and the loop below reads row 1, then row
  // 0. An id given twice is read twice from the same row.
  std::map<std::string, std::size_t, std::less<>> row_of;
  for (std::size_t r = 0; r < rows->size(); ++r) row_of.emplace(textOf(*rows, r, "id"), r);
  for (const std::string& id : ids) {
    const auto it = row_of.find(id);
    // Also reached by a sequence that exists but is marked deleted, because the query filters it
    // out.
    if (it == row_of.end()) {
      out.emplace_back(std::unexpected(Errorf("storyboard sequence {} not found", id)));
      continue;
    }
    // A decoding error is stored as this entry's value, and the loop goes on with the remaining
    // ids.
    out.push_back(readSequence(*rows, it->second));
  }
  return out;
}

// The id breaks ties between sequences created at the same moment, so the order is repeatable.
std::expected<std::vector<std::string>, Error> liveSequenceIDsByAge(const db::Handle& db) {
  auto rows = db.Query(fmt::format("SELECT id {} ORDER BY created_at ASC, id", kLiveSequences));
  if (!rows) return Fail(rows.error());
  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (std::size_t r = 0; r < rows->size(); ++r) ids.push_back(textOf(*rows, r, "id"));
  return ids;
}

}  // namespace dr::shotmigration
