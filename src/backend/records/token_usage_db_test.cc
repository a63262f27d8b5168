// Token usages through real rows: the creation-time default is applied on insert.
#include <gtest/gtest.h>

#include <chrono>

#include "backend/db/db.h"
#include "backend/db/testing/engine_fixture.h"
#include "backend/records/models.h"

namespace dr {
namespace {

// Runs each test against a real table that has just the two columns these tests need. The column
// type for times depends on the engine.
class TokenUsageInsertTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    const char* time_type = db().IsPostgres() ? "TIMESTAMPTZ" : "DATETIME";
    ASSERT_TRUE(db().Exec(std::string("CREATE TABLE token_usages (id TEXT PRIMARY KEY, "
                                      "created_at ") +
                          time_type + " NOT NULL)"));
  }

  std::optional<Timestamp> storedCreatedAt(const std::string& id) {
    auto rows = db().Query("SELECT created_at FROM token_usages WHERE id = ?", {id});
    // EXPECT is used because the ASSERT macros need a function that returns void. The test on the
    // next line stops the failed case.
    EXPECT_TRUE(rows) << rows.error().message;
    if (!rows || rows->empty()) return std::nullopt;
    return rows->Time(0, "created_at");
  }
};

TEST_P(TokenUsageInsertTest, AZeroCreationTimeBecomesTheInsertTime) {
  // A second of slack on both sides allows for clock rounding, as the comparisons below are
  // strict.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
  TokenUsage usage{.id = "u1", .created_at = {}};
  ASSERT_TRUE(InsertTokenUsage(db(), usage));
  const auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);

  // The insert also writes the chosen time back into the caller's struct, so it can be compared
  // with the stored row.
  EXPECT_GT(usage.created_at.utc, before);
  EXPECT_LT(usage.created_at.utc, after);
  const std::optional<Timestamp> stored = storedCreatedAt("u1");
  ASSERT_TRUE(stored);
  // PostgreSQL keeps microseconds.
  EXPECT_LT(std::chrono::abs(stored->utc - usage.created_at.utc), std::chrono::microseconds(1));
}

TEST_P(TokenUsageInsertTest, AGivenCreationTimeIsKept) {
  const Timestamp given = ParseRFC3339("2024-05-01T10:00:00Z").value();
  TokenUsage usage{.id = "u2", .created_at = given};
  ASSERT_TRUE(InsertTokenUsage(db(), usage));
  EXPECT_EQ(usage.created_at, given);
  const std::optional<Timestamp> stored = storedCreatedAt("u2");
  ASSERT_TRUE(stored);
  // Compares the instant alone, since an engine may return the same moment in another time zone.
  EXPECT_EQ(stored->utc, given.utc);
}

DR_INSTANTIATE_ENGINE_TESTS(TokenUsageInsertTest);

}  // namespace
}  // namespace dr
