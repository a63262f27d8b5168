/*
 * Checks the look-ups against a database that the fixture fills with two media URLs, a live
 * character, a live place and a deleted item. The prefetching versions are compared with the
 * direct ones question by question, so the direct look-up serves as the reference. The last test
 * drops tables to force query errors.
 */
#include "backend/shotmigration/lookups.h"

#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/shotmigration/testing/legacy_fixture.h"

namespace dr::shotmigration {
namespace {

namespace fx = testing;

class LookupsTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip raised in the base SetUp ends just that function, so the flag has to be tested here
    // before the database is touched.
    if (IsSkipped()) return;
    ASSERT_TRUE(fx::PrepareShotSchema(db()));
    ASSERT_TRUE(fx::InsertOwners(db(), {}));
    ASSERT_TRUE(fx::InsertMedia(db(), "a.png", "m-a"));
    ASSERT_TRUE(fx::InsertMedia(db(), "b.png", "m-b"));
    ASSERT_TRUE(fx::InsertEntity(db(), "characters", "c1"));
    // A row that is present but deleted separates "no such id" from "not live".
    ASSERT_TRUE(fx::InsertEntity(db(), "items", "i1", /*deleted=*/true));
    ASSERT_TRUE(fx::InsertEntity(db(), "places", "p1"));
  }
};

TEST_P(LookupsTest, MediaResolversAgree) {
  const URLResolver direct = mediaResolver(db());
  // The list mixes padding, a duplicate, a blank and an unknown URL; "b.png" is left out to reach
  // the fallback.
  const URLResolver prefetched = prefetchedMediaResolver(db(), {" a.png ", "lost.png", "", "a.png"});
  for (const char* url : {"a.png", "  a.png\t", "lost.png", "", "   ", "b.png", "A.PNG"}) {
    EXPECT_EQ(prefetched(url), direct(url)) << "'" << url << "'";
  }
  EXPECT_EQ(direct(" a.png "), "m-a");
  EXPECT_EQ(prefetched("b.png"), "m-b") << "a URL outside the list is still looked up";
  EXPECT_EQ(direct("lost.png"), std::nullopt);
}

TEST_P(LookupsTest, EntityExistence) {
  // Counts the questions that get past the memory: the second ("character", "c1") must leave it at
  // 1.
  int asked = 0;
  const EntityExistsChecker real = entityExistsChecker(db());
  const EntityExistsChecker counted = [&](std::string_view type, std::string_view id) {
    ++asked;
    return real(type, id);
  };
  const EntityExistsChecker check = memoised(counted);
  EXPECT_TRUE(check("character", "c1"));
  EXPECT_TRUE(check("character", "c1"));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(check("place", "p1"));
  EXPECT_FALSE(check("item", "i1")) << "soft-deleted";
  EXPECT_FALSE(check("place", "c1"));
  EXPECT_FALSE(check("vehicle", "c1"));
}

TEST_P(LookupsTest, EntityCheckersAgree) {
  const EntityExistsChecker direct = entityExistsChecker(db());
  const EntityExistsChecker prefetched = prefetchedEntityChecker(
      db(), {{"character", "c1"}, {"item", "i1"}, {"place", "nope"}, {"vehicle", "c1"}});
  const std::pair<const char*, const char*> asked[] = {
      {"character", "c1"}, {"item", "i1"},  {"place", "nope"},
      {"vehicle", "c1"},   {"place", "p1"}, {"character", "p1"}};
  // The first four pairs were prefetched, the last two were not; ("character", "p1") pairs an
  // existing id with the wrong type.
  for (const auto& [type, id] : asked) {
    EXPECT_EQ(prefetched(type, id), direct(type, id)) << type << " " << id;
  }
  EXPECT_TRUE(prefetched("place", "p1")) << "a reference outside the list is still looked up";
}

// With the tables gone, both the up-front read and its fallback fail, and the answer is still a
// plain no.
TEST_P(LookupsTest, FailedLookUpsAnswerNo) {
  ASSERT_TRUE(db().Exec("DROP TABLE media_variant_index"));
  ASSERT_TRUE(db().Exec("DROP TABLE characters"));
  EXPECT_EQ(mediaResolver(db())("a.png"), std::nullopt);
  EXPECT_EQ(prefetchedMediaResolver(db(), {"a.png"})("a.png"), std::nullopt);
  EXPECT_FALSE(entityExistsChecker(db())("character", "c1"));
  EXPECT_FALSE(prefetchedEntityChecker(db(), {{"character", "c1"}})("character", "c1"));
}

DR_INSTANTIATE_ENGINE_TESTS(LookupsTest);

}  // namespace
}  // namespace dr::shotmigration
