/*
 * Builds the text of an INSERT from its table, columns, value count and optional conflict rule.
 * The values themselves are counted but never written, so the caller must bind them in the same
 * order. Any refused name or shape ends the build with an error before a statement is returned.
 */
#include "backend/db/insert.h"

#include <fmt/format.h>

namespace dr::db {
namespace {

[[nodiscard]] std::expected<std::string, Error> conflictClause(const OnConflict& rule) {
  // PostgreSQL requires a conflict target for DO UPDATE, though not for DO NOTHING.
  if (rule.columns.empty() && !rule.update.empty()) {
    return Failf("db: insert: an update on conflict needs the conflict columns");
  }
  std::string clause = " ON CONFLICT";
  if (!rule.columns.empty()) {
    auto target = QuoteIdentifiers(rule.columns);
    if (!target) return Fail(target.error());
    clause += " (" + *target + ")";
  }
  if (rule.update.empty()) return clause + " DO NOTHING";
  clause += " DO UPDATE SET ";
  for (std::size_t i = 0; i < rule.update.size(); ++i) {
    auto column = QuoteIdentifier(rule.update[i]);
    if (!column) return Fail(column.error());
    if (i > 0) clause += ", ";
    clause += *column + " = excluded." + *column;
  }
  return clause;
}

}  // namespace

std::expected<std::string, Error> BuildInsertSql(const InsertStatement& insert) {
  // The test for empty columns must come first: it keeps the remainder below from dividing by
  // zero.
  if (insert.columns.empty() || insert.values.empty() ||
      insert.values.size() % insert.columns.size() != 0) {
    return Failf("db: insert into {}: {} columns, {} values", insert.table, insert.columns.size(),
                 insert.values.size());
  }
  auto table = QuoteIdentifier(insert.table);
  if (!table) return Fail(table.error());
  auto columns = QuoteIdentifiers(insert.columns);
  if (!columns) return Fail(columns.error());
  std::string row = "(?";
  for (std::size_t i = 1; i < insert.columns.size(); ++i) row += ", ?";
  row += ")";
  std::string sql = fmt::format("INSERT INTO {} ({}) VALUES {}", *table, *columns, row);
  // The first row is already in the text, so this adds the rest: 6 values over 2 columns make 3
  // rows, and the loop runs twice.
  for (std::size_t n = insert.values.size() / insert.columns.size(); n > 1; --n) sql += ", " + row;
  if (insert.on_conflict) {
    auto clause = conflictClause(*insert.on_conflict);
    if (!clause) return Fail(clause.error());
    sql += *clause;
  }
  return sql;
}

}  // namespace dr::db
