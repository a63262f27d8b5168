#include <gtest/gtest.h>

#include <algorithm>

#include "backend/migrations/internal/groups.h"
#include "backend/migrations/migration.h"

namespace dr::migrations {
namespace {

// The ID list itself (size, ends, uniqueness) is checked in catalog_test.cc.
TEST(RegistryTest, NumbersAreNoKeysAndTheTwoHalvesAscend) {
  auto order = RegistrationOrder();
  EXPECT_EQ(std::count_if(order.begin(), order.end(),
                          [](std::string_view id) { return id.starts_with("100_"); }),
            2);
  for (std::string_view unused : {"004_", "005_", "006_"}) {
    EXPECT_EQ(std::count_if(order.begin(), order.end(),
                            [&](std::string_view id) { return id.starts_with(unused); }),
              0);
  }
  // 023 to 114 ascending, then 001 to 022 ascending.
  auto first_old = std::find(order.begin(), order.end(), "001_add_focal_point_to_characters");
  EXPECT_TRUE(std::is_sorted(order.begin(), first_old));
  EXPECT_TRUE(std::is_sorted(first_old, order.end()));
}

TEST(RegistryTest, EveryBuiltBodyIsRegisteredOnce) {
  std::size_t bodies = 0;
  for (auto group :
       {internal::Migrations001To022, internal::Migrations023To049, internal::Migrations050To114,
        internal::Migrations115On, internal::DataConversionMigrations, internal::ShotMigrations}) {
    bodies += group().size();
  }
  // A body whose ID is not registered, or a second body of an ID, would be left out silently.
  EXPECT_EQ(Registry().size(), bodies);
}

}  // namespace
}  // namespace dr::migrations
