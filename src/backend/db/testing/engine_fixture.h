// Database tests on both engines: a parameterised fixture that gives each test a fresh, empty
// database of its own, once on SQLite (a new file in a temporary directory) and once on
// PostgreSQL (a new database on the server named by DR_TEST_POSTGRES, dropped afterwards).
//
//   class ShotStoreTest : public dr::db::testing::EngineTest {};
//   TEST_P(ShotStoreTest, InsertsOnce) { ASSERT_TRUE(db().Exec("CREATE TABLE ...")); ... }
//   DR_INSTANTIATE_ENGINE_TESTS(ShotStoreTest);
//
// Without DR_TEST_POSTGRES the PostgreSQL variant is skipped with a message saying so
// (scripts/test.sh always sets it).
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::db::testing {

// One throwaway database; removed by the destructor.
class ScratchDatabase {
 public:
  // Fails when the engine cannot be reached; for PostgreSQL without DR_TEST_POSTGRES the
  // error says so.
  [[nodiscard]] static std::expected<ScratchDatabase, Error> Create(Engine engine);

  ScratchDatabase(ScratchDatabase&& other) noexcept;
  ScratchDatabase& operator=(ScratchDatabase&&) = delete;
  ~ScratchDatabase();

  const Handle& handle() const { return *handle_; }
  // What Handle::Open needs to open the same database again (a path or a conninfo).
  const std::string& target() const { return target_; }

 private:
  ScratchDatabase(Engine engine, std::string target, std::string drop_name, Handle handle);

  Engine engine_;
  std::string target_;
  std::string drop_name_;  // the temporary directory (SQLite) or database name (PostgreSQL)
  std::optional<Handle> handle_;
};

// The PostgreSQL server of the tests, or nullopt when DR_TEST_POSTGRES is unset or empty.
std::optional<std::string> TestPostgresConninfo();

class EngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override;
  void TearDown() override;

  const Handle& db() const { return scratch_->handle(); }
  Engine engine() const { return GetParam(); }
  const ScratchDatabase& scratch() const { return *scratch_; }

 private:
  std::optional<ScratchDatabase> scratch_;
};

// "Sqlite" or "Postgres": the suffix of each test's name.
std::string EngineName(const ::testing::TestParamInfo<Engine>& info);

}  // namespace dr::db::testing

#define DR_INSTANTIATE_ENGINE_TESTS(suite)                                                    \
  INSTANTIATE_TEST_SUITE_P(Engines, suite,                                                    \
                           ::testing::Values(::dr::db::Engine::kSqlite,                       \
                                             ::dr::db::Engine::kPostgres),                    \
                           ::dr::db::testing::EngineName)
