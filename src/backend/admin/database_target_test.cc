#include "backend/admin/database_target.h"

#include <gtest/gtest.h>

namespace dr::admin {
namespace {

TEST(DatabaseTargetTest, PicksTheEngineFromTheForm) {
  struct Case {
    const char* text;
    db::Engine engine;
    const char* target;
  };
  const Case cases[] = {
      {"", db::Engine::kSqlite, "backend.db"},
      {"  ", db::Engine::kSqlite, "backend.db"},
      {"postgres://app:pw@db/app", db::Engine::kPostgres, "postgres://app:pw@db/app"},
      {"postgresql://db/app?sslmode=require", db::Engine::kPostgres,
       "postgresql://db/app?sslmode=require"},
      {"host=/run/pg dbname=app", db::Engine::kPostgres, "host=/run/pg dbname=app"},
      {"dbname = app", db::Engine::kPostgres, "dbname = app"},
      {"sqlite:/var/lib/app/backend.db", db::Engine::kSqlite, "/var/lib/app/backend.db"},
      {"sqlite:relative.db", db::Engine::kSqlite, "relative.db"},
      {"/var/lib/app/backend.db", db::Engine::kSqlite, "/var/lib/app/backend.db"},
      {"./a=b.db", db::Engine::kSqlite, "./a=b.db"},
  };
  for (const auto& c : cases) {
    const DatabaseTarget target = ParseDatabaseTarget(c.text);
    EXPECT_EQ(target.engine, c.engine) << c.text;
    EXPECT_EQ(target.target, c.target) << c.text;
  }
}

}  // namespace
}  // namespace dr::admin
