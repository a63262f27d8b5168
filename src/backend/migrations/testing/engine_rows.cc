/*
 * Turns the contents of a database into sorted text lines that a test can compare between engines.
 * EngineRows first fills a shared Context with replacements for random ids, then reads the tables
 * one by one and passes each cell to cellText, which picks a rendering by the column's kind. The
 * kinds come from PostgresColumnKinds and are looked up under the same "table.column" key it
 * builds. The ids have to be collected before the first cell is written, since a cell may hold an
 * id that belongs to another table.
 */
#include "backend/migrations/testing/engine_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "backend/db/identifiers.h"
#include "backend/migrations/internal/content_hash.h"
#include "backend/migrations/testing/legacy_tables.h"
#include "backend/migrations/testing/schema_dump.h"
#include "backend/records/string_array.h"
#include "base/strings.h"
#include "json/decoder.h"
#include "json/writer.h"

namespace dr::migrations::testing {
namespace {

// Counted in bytes of the raw text, before any quoting; a text of exactly 160 bytes is still
// written whole.
constexpr std::size_t kLongText = 160;

// Takes the type names of information_schema. A name not listed here, such as uuid or character
// varying, becomes kText.
ColumnKind kindOf(std::string_view data_type) {
  if (data_type == "boolean") return ColumnKind::kFlag;
  if (data_type == "smallint" || data_type == "integer" || data_type == "bigint") {
    return ColumnKind::kInteger;
  }
  if (data_type == "double precision" || data_type == "real" || data_type == "numeric") {
    return ColumnKind::kNumber;
  }
  // The prefix covers the variants both with and without time zone.
  if (data_type.starts_with("timestamp") || data_type == "date") return ColumnKind::kTime;
  if (data_type == "json" || data_type == "jsonb") return ColumnKind::kJson;
  // The catalogue reports ARRAY whatever the element type is.
  if (data_type == "ARRAY") return ColumnKind::kTextArray;
  if (data_type == "bytea") return ColumnKind::kBytes;
  return ColumnKind::kText;
}

// The text on one line (OneLineText); a long one shortened.
std::string shortened(const std::string& text) {
  if (text.size() <= kLongText) return OneLineText(text);
  // The hash covers the whole text, so two long values of equal length and equal first 48 bytes
  // still read differently.
  return fmt::format("{}...({} bytes, {})", OneLineText(text.substr(0, 48)), text.size(),
                     internal::migrationHash({std::string_view(text)}).substr(0, 16));
}

// Decoding and writing again removes differences in spacing. Text that fails to decode is returned
// with a marker instead of an error, so it shows up in the comparison.
std::string jsonText(const std::string& text) {
  json::Value value;
  if (!json::Unmarshal(text, value)) return "not json: " + text;
  json::Writer w(json::WriterOptions{.escape_html = false});
  w.Write(value);
  return std::move(w).Finish().value_or("unwritable json: " + text);
}

// An array literal {a,b} and a native array with the same elements both come out as ["a","b"]. A
// value that does not scan is shown with a marker, as its text or, without a text, as its type
// name.
std::string arrayText(const ColumnValue& value) {
  StringArray array;
  if (!array.Scan(value)) {
    auto text = ColumnText(value, "text array");
    return fmt::format("not an array: {}", text && *text ? **text : ColumnTypeName(value));
  }
  json::Writer w(json::WriterOptions{.escape_html = false});
  w.BeginArray();
  for (const std::string& item : array.items) w.String(item);
  w.EndArray();
  return std::move(w).Finish().value_or("");
}

// Keeps a reference to the caller's options, so it must not outlive the EngineRows call that makes
// it.
struct Context {
  const EngineRowsOptions& options;
  std::unordered_map<std::string, std::string> random_ids;  // id -> what it stands for
};

std::string timeText(const Context& context, const Timestamp& time) {
  // Both ends of the range count as now.
  if (time.utc >= context.options.now_from.utc && time.utc <= context.options.now_to.utc) {
    return "<now>";
  }
  // Setting the offset to zero makes one instant read the same whichever offset it was stored
  // with.
  return FormatRFC3339(Timestamp{.utc = time.utc, .offset_seconds = 0});
}

// A value of a text column, or of a column without a kind, by what the engine handed over.
std::string plainText(const Context& context, const ColumnValue& value) {
  if (const auto* time = std::get_if<Timestamp>(&value)) return timeText(context, *time);
  return CellText(value);
}

// NULL is settled before the kind is looked at. A flag, number or time that does not convert
// leaves the switch and is written as plain text, so an unexpected value stays visible.
std::string cellText(const Context& context, const db::Rows& rows, std::size_t r,
                     const std::string& column, ColumnKind kind) {
  const ColumnValue& value = *rows.Get(r, column);
  if (std::holds_alternative<ColumnNull>(value)) return "NULL";
  switch (kind) {
    case ColumnKind::kFlag:
      if (auto flag = rows.Flag(r, column)) return *flag ? "true" : "false";
      break;
    case ColumnKind::kInteger:
      if (auto n = rows.Int(r, column)) return std::to_string(*n);
      break;
    case ColumnKind::kNumber:
      if (auto n = rows.Number(r, column)) return fmt::format("{}", *n);
      break;
    case ColumnKind::kTime:
      if (auto t = rows.Time(r, column)) return timeText(context, *t);
      break;
    case ColumnKind::kJson:
      return shortened(jsonText(rows.Text(r, column).value_or("")));
    case ColumnKind::kTextArray:
      return shortened(arrayText(value));
    case ColumnKind::kBytes:
    case ColumnKind::kText:
      break;
  }
  const std::string text = plainText(context, value);
  // The lookup needs the whole cell to equal an id and comes before shortening; an id inside a
  // longer text stays as it is.
  if (auto found = context.random_ids.find(text); found != context.random_ids.end()) {
    return found->second;
  }
  return shortened(text);
}

// What each random id stands for: "<table>:<content>".
Status collectRandomIds(const db::Handle& db, Context& context) {
  // Table and column names go into the SQL unquoted, so they must be valid there as written. A
  // place with the content Pier is recorded as places<Pier>, and ids with equal content read
  // alike.
  for (const RandomIdColumn& column : context.options.random_ids) {
    auto rows = db.Query(fmt::format("SELECT {} AS id, {} AS content FROM {}", column.id_column,
                                     column.content_column, column.table));
    if (!rows) return Fail(rows.error());
    for (std::size_t r = 0; r < rows->size(); ++r) {
      context.random_ids[rows->Text(r, "id").value_or("")] =
          fmt::format("{}<{}>", column.table, shortened(rows->Text(r, "content").value_or("NULL")));
    }
  }
  return {};
}

bool skipped(const EngineRowsOptions& options, const std::string& table, const db::Rows& rows,
             std::size_t r) {
  for (const TableRow& row : options.skip_rows) {
    if (row.table == table && rows.Text(r, "id") == row.id) return true;
  }
  return false;
}

}  // namespace

std::expected<ColumnKinds, Error> PostgresColumnKinds(const db::Handle& db) {
  auto rows = db.Query(
      "SELECT table_name, column_name, data_type FROM information_schema.columns "
      "WHERE table_schema = current_schema()");
  if (!rows) return Fail(rows.error());
  ColumnKinds kinds;
  for (std::size_t r = 0; r < rows->size(); ++r) {
    kinds[fmt::format("{}.{}", rows->Text(r, "table_name").value_or(""),
                      rows->Text(r, "column_name").value_or(""))] =
        kindOf(rows->Text(r, "data_type").value_or(""));
  }
  return kinds;
}

std::expected<std::vector<std::string>, Error> EngineRows(const db::Handle& db,
                                                          const EngineRowsOptions& options) {
  Context context{.options = options, .random_ids = {}};
  // This runs regardless of skip_tables, so ids of a table left out of the lines are still
  // replaced elsewhere.
  if (Status s = collectRandomIds(db, context); !s) return Fail(s.error());
  auto tables = TableNames(db);
  if (!tables) return Fail(tables.error());
  std::vector<std::string> lines;
  for (const std::string& table : *tables) {
    if (std::ranges::find(options.skip_tables, table) != options.skip_tables.end()) continue;
    auto quoted = db::QuoteIdentifier(table);
    if (!quoted) return Fail(quoted.error());
    auto rows = db.Query("SELECT * FROM " + *quoted);
    if (!rows) return Fail(rows.error());
    // Sorted by name because the column order of SELECT * follows how the table was built, which
    // may differ between databases.
    std::vector<std::string> columns = rows->columns;
    std::ranges::sort(columns);
    for (std::size_t r = 0; r < rows->size(); ++r) {
      if (skipped(options, table, *rows, r)) continue;
      std::string line = table + ":";
      for (const std::string& column : columns) {
        const auto kind = options.kinds.find(table + "." + column);
        line +=
            fmt::format(" {}={} |", column,
                        cellText(context, *rows, r, column,
                                 kind == options.kinds.end() ? ColumnKind::kText : kind->second));
      }
      lines.push_back(std::move(line));
    }
  }
  // The queries have no ORDER BY, so this sort is what makes two results comparable. Equal rows
  // remain as separate lines.
  std::ranges::sort(lines);
  return lines;
}

}  // namespace dr::migrations::testing
