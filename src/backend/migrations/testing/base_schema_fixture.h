// A database test on both engines that starts from the base schema (the tables the backend
// synchronises before migrating), for migrations that alter those tables.
//
//   class FillTest : public dr::migrations::testing::BaseSchemaTest {};
//   TEST_P(FillTest, ...) { ASSERT_TRUE(ApplyRegistryBefore(db(), "025_add_character_params")); }
//   DR_INSTANTIATE_ENGINE_TESTS(FillTest);
#pragma once

#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/testing/apply.h"

namespace dr::migrations::testing {

class BaseSchemaTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(SyncBaseSchema(db()));
  }
};

}  // namespace dr::migrations::testing
