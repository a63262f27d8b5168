/*
 * Turns a database's schema or its contents into sorted text, so that two states can be compared
 * as strings. DumpSchema chooses dumpSqlite or dumpPostgres by engine, and DumpRows walks the
 * tables that TableNames lists. Both collect their lines through append, which runs one query and
 * puts a prefix before each result line. joined sorts everything at the end, so the dump queries
 * need no order of their own. An error at any step ends the dump without partial text.
 */
#include "backend/migrations/testing/schema_dump.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "backend/db/identifiers.h"

namespace dr::migrations::testing {
namespace {

// Quotes text and tags bytes and times, so values of different kinds stay apart in a dump: a null
// is NULL, while the text is 'NULL'.
std::string cellText(const ColumnValue& value) {
  struct Visitor {
    std::string operator()(const ColumnNull&) const { return "NULL"; }
    std::string operator()(const ColumnBytes& b) const { return "bytes:" + b.data; }
    std::string operator()(const std::string& s) const { return "'" + s + "'"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return fmt::format("{}", d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const Timestamp& t) const { return "time:" + FormatRFC3339(t); }
  };
  return std::visit(Visitor{}, value);
}

// Every row of a query as "col=value|col=value" lines.
std::expected<std::vector<std::string>, Error> lines(const db::Handle& db, std::string_view sql,
                                                     const db::Args& args = {}) {
  auto rows = db.Query(sql, args);
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  for (const auto& row : rows->values) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += " | ";
      // Names and values are matched by position in the result. An integer and a text column give
      // "id=1 | name='ab'".
      line += rows->columns[c] + "=" + cellText(row[c]);
    }
    out.push_back(std::move(line));
  }
  return out;
}

// The query has finished before anything is added, so a failed one leaves `out` as it was.
Status append(std::vector<std::string>& out, const db::Handle& db, std::string_view prefix,
              std::string_view sql, const db::Args& args = {}) {
  auto got = lines(db, sql, args);
  if (!got) return Fail(got.error());
  for (auto& line : *got) out.push_back(std::string(prefix) + " " + line);
  return {};
}

// sqlite_master covers tables, indexes, triggers and views with their SQL. Names that begin with
// sqlite_ belong to the engine, such as its automatic indexes, and are left out.
Status dumpSqlite(const db::Handle& db, std::vector<std::string>& out) {
  if (Status st = append(out, db, "object",
                         "SELECT type, name, tbl_name, sql FROM sqlite_master "
                         "WHERE name NOT LIKE 'sqlite_%'");
      !st) {
    return st;
  }
  auto tables = TableNames(db);
  if (!tables) return Fail(tables.error());
  for (const auto& table : *tables) {
    if (Status st = append(out, db, "column " + table,
                           "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)",
                           {table});
        !st) {
      return st;
    }
  }
  return {};
}

Status dumpPostgres(const db::Handle& db, std::vector<std::string>& out) {
  struct Query {
    const char* prefix;
    const char* sql;
  };
  // Each query is limited to the current schema, so other schemas in the same database do not
  // affect the result. The prefix keeps lines of one kind together after sorting. Internal
  // triggers, which PostgreSQL creates itself for constraints such as foreign keys, are skipped
  // because the constraint lines already show their cause.
  static constexpr Query kQueries[] = {
      {"column",
       "SELECT table_name, column_name, data_type, udt_name, is_nullable, column_default, "
       "character_maximum_length, numeric_precision, numeric_scale FROM information_schema.columns "
       "WHERE table_schema = current_schema()"},
      {"constraint",
       "SELECT c.conrelid::regclass::text AS tbl, c.conname, pg_get_constraintdef(c.oid) AS def "
       "FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace "
       "WHERE n.nspname = current_schema()"},
      {"index",
       "SELECT tablename, indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema()"},
      {"trigger",
       "SELECT c.relname, t.tgname, pg_get_triggerdef(t.oid) AS def FROM pg_trigger t "
       "JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
       "WHERE n.nspname = current_schema() AND NOT t.tgisinternal"},
      {"function",
       "SELECT p.proname, pg_get_function_identity_arguments(p.oid) AS args, p.prosrc "
       "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
       "WHERE n.nspname = current_schema()"},
      {"view",
       "SELECT table_name, view_definition FROM information_schema.views "
       "WHERE table_schema = current_schema()"},
  };
  for (const auto& query : kQueries) {
    if (Status st = append(out, db, query.prefix, query.sql); !st) return st;
  }
  return {};
}

// Sorts whole entries before joining them, so a function body that spans several lines stays in
// one piece. Each entry ends with a newline, and an empty list gives an empty string.
std::string joined(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace

std::expected<std::vector<std::string>, Error> TableNames(const db::Handle& db) {
  // Both queries call their column "name", so one loop reads either result. The table type
  // conditions keep views out.
  auto rows = db.Query(db.IsSqlite()
                           ? "SELECT name FROM sqlite_master WHERE type = 'table' "
                             "AND name NOT LIKE 'sqlite_%' ORDER BY name"
                           : "SELECT table_name AS name FROM information_schema.tables "
                             "WHERE table_schema = current_schema() AND table_type = 'BASE TABLE' "
                             "ORDER BY table_name");
  if (!rows) return Fail(rows.error());
  std::vector<std::string> names;
  for (std::size_t r = 0; r < rows->size(); ++r)
    names.push_back(rows->Text(r, "name").value_or(""));
  return names;
}

std::expected<std::string, Error> DumpSchema(const db::Handle& db) {
  std::vector<std::string> out;
  // An engine that is not SQLite is read through the PostgreSQL catalogue.
  Status st = db.IsSqlite() ? dumpSqlite(db, out) : dumpPostgres(db, out);
  if (!st) return Fail(st.error());
  return joined(std::move(out));
}

std::expected<std::string, Error> DumpRows(const db::Handle& db) {
  auto tables = TableNames(db);
  if (!tables) return Fail(tables.error());
  std::vector<std::string> out;
  for (const auto& table : *tables) {
    // A table name cannot be a bound argument in FROM, so it is quoted and placed in the SQL text.
    // A name that cannot be quoted ends the dump.
    auto quoted = db::QuoteIdentifier(table);
    if (!quoted) return Fail(quoted.error());
    // The table name in the prefix keeps equal rows of different tables apart, and equal rows
    // within a table each keep their own line. Because the lines carry column names, adding a
    // column changes each line of that table.
    if (Status st = append(out, db, "row " + table, "SELECT * FROM " + *quoted); !st) {
      return Fail(st.error());
    }
  }
  return joined(std::move(out));
}

}  // namespace dr::migrations::testing
