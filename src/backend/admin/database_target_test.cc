/*
 * Checks ParseDatabaseTarget with two tables, one of texts it accepts and one of texts it refuses.
 * Accepted rows compare the engine and the exact target handed on; refused rows compare the whole
 * error message. No database is opened, so the paths and hosts need not exist.
 */
#include "backend/admin/database_target.h"

#include <gtest/gtest.h>

namespace dr::admin {
namespace {

// The rows with '=' or ':' inside a file name mark the borders between the forms: "./a:b.db" is a
// path because a scheme must begin with a letter, and "sqlite:a:b.db" because only the first
// scheme is read.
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
      // Schemes match in any case; libpq wants them in lower case.
      {"Postgres://app:pw@db/app", db::Engine::kPostgres, "postgres://app:pw@db/app"},
      {"POSTGRESQL://db/app", db::Engine::kPostgres, "postgresql://db/app"},
      {"host=/run/pg dbname=app", db::Engine::kPostgres, "host=/run/pg dbname=app"},
      {"dbname = app", db::Engine::kPostgres, "dbname = app"},
      {"sqlite:/var/lib/app/backend.db", db::Engine::kSqlite, "/var/lib/app/backend.db"},
      {"SQLite:relative.db", db::Engine::kSqlite, "relative.db"},
      {"sqlite:a:b.db", db::Engine::kSqlite, "a:b.db"},
      {"/var/lib/app/backend.db", db::Engine::kSqlite, "/var/lib/app/backend.db"},
      {"./a=b.db", db::Engine::kSqlite, "./a=b.db"},
      {"./a:b.db", db::Engine::kSqlite, "./a:b.db"},
      {"backups/2024-01-01T10:00.db", db::Engine::kSqlite, "backups/2024-01-01T10:00.db"},
  };
  for (const auto& c : cases) {
    const auto target = ParseDatabaseTarget(c.text);
    // Stops the test at the first refused text, since the lines below read the value. The message
    // after << is evaluated only on failure, when error() may be read.
    ASSERT_TRUE(target) << c.text << ": " << target.error().message;
    EXPECT_EQ(target->engine, c.engine) << c.text;
    EXPECT_EQ(target->target, c.target) << c.text;
  }
}

// In-memory names are refused in three spellings, but "file::memory:" fails earlier, on its
// scheme, and so gets a different message.
TEST(DatabaseTargetTest, RefusesOtherSchemesAndTargetsThatKeepNothing) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"jdbc:postgresql://app:S3cr3t@db/app", "unsupported database URL scheme \"jdbc\""},
      {"mysql://app:S3cr3t@db/app", "unsupported database URL scheme \"mysql\""},
      {"file::memory:", "unsupported database URL scheme \"file\""},
      {"a:b.db", "unsupported database URL scheme \"a\""},
      {"postgresql:/db/app", "a PostgreSQL URL begins with postgres:// or postgresql://"},
      {"Postgres:S3cr3t@db", "a PostgreSQL URL begins with postgres:// or postgresql://"},
      {"sqlite:", "empty SQLite path: give sqlite:PATH"},
      {"sqlite:  ", "empty SQLite path: give sqlite:PATH"},
      {":memory:", "SQLite's in-memory database (:memory:) keeps nothing: give a file path"},
      {"sqlite::memory:", "SQLite's in-memory database (:memory:) keeps nothing: give a file path"},
  };
  for (const auto& c : cases) {
    const auto target = ParseDatabaseTarget(c.text);
    ASSERT_FALSE(target) << c.text;
    // Comparing the full text also proves that no part of the rest, such as a password, slips into
    // the message.
    EXPECT_EQ(target.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace dr::admin
