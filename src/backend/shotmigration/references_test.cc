/*
 * Tests the classification with a recording callback in place of a database, and the position
 * look-up on a list with repeats.
 */
#include "backend/shotmigration/references.h"

#include <gtest/gtest.h>

namespace dr::shotmigration {
namespace {

TEST(ClassifyReferencesTest, Classes) {
  std::vector<std::pair<std::string, std::string>> asked;
  // Answers by id alone and ignores the type. {"Character", "c1"} can therefore turn out malformed
  // only through the type check, not through a missing entity.
  const EntityExistsChecker exists = [&asked](std::string_view type, std::string_view id) {
    asked.emplace_back(type, id);
    return id == "c1";
  };
  const std::vector<StoryboardPanelReference> refs = {
      {" character ", " c1 "}, {"character", "c2"}, {"Character", "c1"},
      {"place", "   "},        {"", "c1"},          {"vehicle", "v1"}};
  const auto got = classifyReferences(refs, exists);
  // Fatal on purpose, since the loop below indexes `got` by the size of `refs`.
  ASSERT_EQ(got.size(), refs.size());
  const ReferenceClass want[] = {ReferenceClass::kValid,     ReferenceClass::kDangling,
                                 ReferenceClass::kMalformed, ReferenceClass::kMalformed,
                                 ReferenceClass::kMalformed, ReferenceClass::kMalformed};
  for (std::size_t i = 0; i < refs.size(); ++i) {
    EXPECT_EQ(got[i].klass, want[i]) << i;
    EXPECT_EQ(got[i].reference, refs[i]) << i;  // kept as stored
  }
  // Only well-formed references are looked up, trimmed.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"character", "c1"},
                                                                     {"character", "c2"}}));
}

TEST(ClassifyReferencesTest, RefIndexOfFirstEqual) {
  const std::vector<StoryboardPanelReference> refs = {
      {"place", "p"}, {"character", "c"}, {"character", "c"}, {"character", " c"}};
  // refs[2] equals refs[1], so the first position, 1, is returned for both.
  EXPECT_EQ(refIndexOf(refs, refs[2]), 1);
  // " c" differs from "c" by its space, because equality uses the stored text, so it is found at
  // its own position.
  EXPECT_EQ(refIndexOf(refs, refs[3]), 3);
}

}  // namespace
}  // namespace dr::shotmigration
