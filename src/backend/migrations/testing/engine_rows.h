// Every row of a database as lines that read the same on both engines, for tests that SQLite and
// PostgreSQL hold the same data after the same steps.
//
// A line is "<table>: <column>=<value> | <column>=<value> |" with the columns in name order (so
// " <column>=<value> |" pins a whole value), and the lines are sorted. Values are written by the
// kind of their column as PostgreSQL's catalogue gives it (ColumnKinds), so that the same kinds
// apply to the SQLite database: flags as true/false (SQLite keeps 0/1), numbers in their shortest
// form, JSON re-written compactly with sorted keys (jsonb keeps neither key order nor spacing),
// text arrays as a JSON list of their elements (SQLite keeps the literal or JSON text), times in
// RFC 3339 UTC. What cannot be the same on two databases is replaced by what it stands for:
//  - a time within [now_from, now_to], stamped while the steps ran, is written "<now>";
//  - a random id (a column named in `random_ids`) is written as the content it identifies, in
//    every column of every table where its value appears;
// and a text with control characters is quoted on one line (OneLineText), one longer than 160
// bytes shortened to its start, its length and a hash of all of it. Tables in
// `skip_tables` and rows in `skip_rows` (by their "id" column) are left out.
//
// Failure: the first failing query.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "backend/db/db.h"
#include "base/error.h"
#include "base/timestamp.h"

namespace dr::migrations::testing {

enum class ColumnKind { kText, kInteger, kNumber, kFlag, kTime, kJson, kTextArray, kBytes };

// Kinds by "<table>.<column>".
using ColumnKinds = std::map<std::string, ColumnKind>;

// The kinds of every column of the current schema of a PostgreSQL database.
[[nodiscard]] std::expected<ColumnKinds, Error> PostgresColumnKinds(const db::Handle& db);

// A column whose values are random ids, and the column of the same row that says what each
// stands for.
struct RandomIdColumn {
  std::string table;
  std::string id_column;
  std::string content_column;
};

// One row, by its table and its "id" column.
struct TableRow {
  std::string table;
  std::string id;
};

struct EngineRowsOptions {
  ColumnKinds kinds;  // a column missing here is written as text
  Timestamp now_from;
  Timestamp now_to;
  std::vector<RandomIdColumn> random_ids;
  std::vector<std::string> skip_tables;
  std::vector<TableRow> skip_rows;
};

[[nodiscard]] std::expected<std::vector<std::string>, Error> EngineRows(
    const db::Handle& db, const EngineRowsOptions& options);

}  // namespace dr::migrations::testing
