// A two-engine test fixture for the data conversions: statements that must succeed, and rows
// as "a|b|c" lines (see legacy_tables.h).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/testing/legacy_tables.h"

namespace dr::migrations::testing {

using Lines = std::vector<std::string>;

class ConversionTest : public db::testing::EngineTest {
 protected:
  void exec(std::string_view sql, const db::Args& args = {}) {
    auto done = db().Exec(sql, args);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }
  Lines rows(std::string_view sql, const db::Args& args = {}) {
    auto got = Rows(db(), sql, args);
    EXPECT_TRUE(got) << sql << ": " << (got ? "" : got.error().message);
    return got ? *got : Lines{};
  }
};

}  // namespace dr::migrations::testing
