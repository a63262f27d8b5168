// Where a database option points: PostgreSQL (a postgres:// or postgresql:// URI, or a libpq
// keyword/value string such as "host=db dbname=app") or SQLite ("sqlite:PATH" or a plain file
// path). An empty text is the default, the SQLite file backend.db in the working directory.
#pragma once

#include <string>
#include <string_view>

#include "backend/db/db.h"

namespace dr::admin {

inline constexpr std::string_view kDefaultDatabase = "backend.db";

struct DatabaseTarget {
  db::Engine engine = db::Engine::kSqlite;
  std::string target;  // the SQLite path or the PostgreSQL connection string
};

DatabaseTarget ParseDatabaseTarget(std::string_view text);

}  // namespace dr::admin
