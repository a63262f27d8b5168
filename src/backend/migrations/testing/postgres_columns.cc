/*
 * Reads a table's live columns from the PostgreSQL catalogue into a sorted set, so two tables
 * compare equal whatever order their columns were added in.
 */
#include "backend/migrations/testing/postgres_columns.h"

namespace dr::migrations::testing {

std::set<std::string> PostgresColumnLines(const db::Handle& db, const std::string& table,
                                          const std::function<bool(std::string_view)>& skip,
                                          const std::function<void(const Error&)>& on_error) {
  // to_regclass gives null for an unknown table, so that case yields an empty set without a call
  // to on_error. Dropped columns keep a catalogue row and must be filtered out.
  auto rows = db.Query(
      "SELECT a.attname AS name, format_type(a.atttypid, a.atttypmod) AS type, "
      "a.attnotnull AS not_null, pg_get_expr(d.adbin, d.adrelid) AS def "
      "FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
      "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped",
      {table});
  std::set<std::string> out;
  if (!rows) {
    on_error(rows.error());
    return out;
  }
  for (std::size_t r = 0; r < rows->size(); ++r) {
    const std::string name = rows->Text(r, "name").value_or("");
    if (skip(name)) continue;
    // A text column that is not null and has no default gives "id text not null ", with the space
    // at the end.
    out.insert(name + " " + rows->Text(r, "type").value_or("") + " " +
               (rows->Flag(r, "not_null").value_or(false) ? "not null " : "") +
               rows->Text(r, "def").value_or(""));
  }
  return out;
}

}  // namespace dr::migrations::testing
