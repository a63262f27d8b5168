/*
 * Runs migration 023 on each database engine the fixture is instantiated for and checks the tables
 * through plain SQL. SetUp creates the tables and two assets of one user, the image m1 and the
 * video m2, which the tests then index and link. The checks cover column defaults and the keys
 * that refuse duplicates.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/internal/migrations_023_049.h"

namespace dr::migrations::internal {
namespace {

class CreateMediaAssetsTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the
    // migration would still run on an engine that is not available.
    if (IsSkipped()) return;
    ASSERT_TRUE(CreateMediaAssets().Migrate(db()));
    ASSERT_TRUE(
        db().Exec("INSERT INTO media_assets (id, user_id, type, canonical_url) "
                  "VALUES ('m1', 'u1', 'image', 'a.png'), ('m2', 'u1', 'video', 'b.mp4')"));
  }

  // Turns a refused insert into false so that tests can expect it. Any other SQL error gives false
  // too; the calls expected to succeed show that the statement itself is valid.
  [[nodiscard]] bool link(const std::string& media, const std::string& entity,
                          const std::string& kind) {
    return db()
        .Exec(
            "INSERT INTO media_asset_entity_links (media_id, entity_type, entity_id, link_kind) "
            "VALUES (?, 'character', ?, ?)",
            {media, entity, kind})
        .has_value();
  }
};

TEST_P(CreateMediaAssetsTest, DefaultsAreThoseTheBackfillsRelyOn) {
  auto rows = db().Query(
      "SELECT universe_id, role, status, source, favorite, variants, metadata FROM media_assets "
      "WHERE id = 'm1'");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows->Text(0, "universe_id"), "");
  EXPECT_EQ(rows->Text(0, "role"), "concept");
  EXPECT_EQ(rows->Text(0, "status"), "draft");
  EXPECT_EQ(rows->Text(0, "source"), "uploaded");
  EXPECT_EQ(rows->Flag(0, "favorite"), false);
  EXPECT_EQ(rows->Text(0, "variants"), "[]");
  EXPECT_EQ(rows->Text(0, "metadata"), "{}");

  ASSERT_TRUE(db().Exec("INSERT INTO media_variant_index (url, media_id) VALUES ('a.png', 'm1')"));
  auto index = db().Query("SELECT kind FROM media_variant_index WHERE url = 'a.png'");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->Text(0, "kind"), "original");
  // 'a.png' already belongs to m1, and the URL alone is the key, so naming another asset does not
  // help.
  EXPECT_FALSE(db().Exec("INSERT INTO media_variant_index (url, media_id) VALUES ('a.png', 'm2')"))
      << "one asset per URL";
}

// The second owned link of m1 to c1 repeats the whole primary key. The profile link of m2 to c1
// has a new key, but c1 already has m1 as its profile. The same link to c2 passes, because the
// limit counts per entity.
TEST_P(CreateMediaAssetsTest, AnEntityHasAtMostOneProfileLink) {
  EXPECT_TRUE(link("m1", "c1", "owned"));
  EXPECT_TRUE(link("m1", "c1", "profile"));
  EXPECT_FALSE(link("m1", "c1", "owned")) << "identical link";
  EXPECT_FALSE(link("m2", "c1", "profile")) << "second profile link of c1";
  EXPECT_TRUE(link("m2", "c1", "owned"));
  EXPECT_TRUE(link("m2", "c2", "profile"));
  auto rows = db().Query("SELECT position FROM media_asset_entity_links WHERE entity_id = 'c2'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->Int(0, "position"), 0);
}

DR_INSTANTIATE_ENGINE_TESTS(CreateMediaAssetsTest);

}  // namespace
}  // namespace dr::migrations::internal
