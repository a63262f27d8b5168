// Where a database option points: PostgreSQL (a postgres:// or postgresql:// URI, or a libpq
// keyword/value string such as "host=db dbname=app") or SQLite ("sqlite:PATH" or a plain file
// path). An empty text is the default, the SQLite file backend.db in the working directory.
//
// URL schemes match without regard to case ("Postgres://" is PostgreSQL, handed on with the
// scheme in lower case, as libpq wants it). Refused, with messages that show at most the
// scheme, never the rest of the text (it may hold a password):
//   - a scheme that is neither: "unsupported database URL scheme %q" (so "jdbc:postgresql://…",
//     and a path like "a:b.db" unless written sqlite:a:b.db or ./a:b.db);
//   - a PostgreSQL scheme without "//" ("postgresql:/db", "Postgres:pw@db");
//   - an empty SQLite path ("sqlite:") and SQLite's in-memory database (":memory:"), which would
//     lose every change when the command ends.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::admin {

inline constexpr std::string_view kDefaultDatabase = "backend.db";

struct DatabaseTarget {
  db::Engine engine = db::Engine::kSqlite;
  std::string target;  // the SQLite path or the PostgreSQL connection string
};

[[nodiscard]] std::expected<DatabaseTarget, Error> ParseDatabaseTarget(std::string_view text);

}  // namespace dr::admin
