/*
 * Pins the id scheme: fixed results for known input, equal ids for equal parts, part boundaries,
 * the labels each builder uses and the written form.
 */
#include "backend/shotmigration/ids.h"

#include <gtest/gtest.h>

namespace dr::shotmigration {
namespace {

TEST(DeterministicIdTest, KnownIdentifiers) {
  // Literal ids catch a change that the comparisons below would miss, such as another namespace,
  // because there both sides would change together.
  EXPECT_EQ(directingIntentID("abc"), "a271b0de-aa05-58f3-afb6-1b0f4fb89368");
  EXPECT_EQ(CanonicalStoryboardID("abc"), "af2f9307-954b-5c2a-a354-df307d3bb3ab");
  EXPECT_EQ(shotID("abc", 0), "9bbcb6d0-22a8-506b-9155-7014eeb5178f");
}

TEST(DeterministicIdTest, SameParts) {
  EXPECT_EQ(deterministicID({"a", "b"}), deterministicID({"a", "b"}));
  EXPECT_EQ(shotMediaID("s", 2, "end_frame", 3), shotMediaID("s", 2, "end_frame", 3));
}

TEST(DeterministicIdTest, SeparatorKeepsPartBoundaries) {
  EXPECT_NE(deterministicID({"ab", "c"}), deterministicID({"a", "bc"}));
  // Without a separator both sides would hash the same bytes, "abc".
  EXPECT_NE(deterministicID({"abc"}), deterministicID({"ab", "c"}));
  EXPECT_NE(shotID("seq1", 1), shotID("seq", 11));
}

TEST(DeterministicIdTest, BuildersAreTheirParts) {
  // Spells out the label and key order of each builder, so an edit to either fails here.
  EXPECT_EQ(migrationAuditID("x"), deterministicID({"shot_migration_audit", "sequence", "x"}));
  EXPECT_EQ(shotMediaID("x", 1, "poster_frame", 4),
            deterministicID({"shot_media", "sequence", "x", "panel", "1", "role", "poster_frame",
                             "slot", "4"}));
  EXPECT_EQ(shotEntityReferenceID("x", 0, 12),
            deterministicID({"shot_entity_reference", "sequence", "x", "panel", "0", "ref", "12"}));
  EXPECT_EQ(shotPerformanceIntentID("x", 7),
            deterministicID({"shot_performance_intent", "sequence", "x", "panel", "7"}));
}

TEST(DeterministicIdTest, CanonicalForm) {
  const std::string id = shotPerformanceIntentID("seq-abc", 3);
  // ASSERT stops the test on a wrong length, before id[8] and id[14] are read.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[8], '-');
  EXPECT_EQ(id[14], '5');  // version 5
  for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
}

}  // namespace
}  // namespace dr::shotmigration
