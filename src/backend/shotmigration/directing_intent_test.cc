/*
 * Runs collapseDirectingIntent over a table of small scenes, then checks the per-sequence maps on
 * one more scene.
 */
#include "backend/shotmigration/directing_intent.h"

#include <gtest/gtest.h>

namespace dr::shotmigration {
namespace {

TEST(CollapseDirectingIntentTest, Cases) {
  struct Case {
    std::string name;
    std::vector<SequenceLook> looks;
    std::string location;
    std::string style;
    bool geo_divergent;
    bool art_divergent;
  };
  // Each row holds the looks, then the expected notes and flags. Blank looks do not count towards
  // divergence: in the second row " Harbor " and "  " leave one distinct layout.
  const std::vector<Case> cases = {
      {"none", {{"a", "", ""}}, "", "", false, false},
      {"one non-blank layout wins", {{"a", " Harbor ", ""}, {"b", "  ", "noir"}}, "Harbor", "noir",
       false, false},
      {"the same layout twice", {{"a", "Harbor", "x"}, {"b", "Harbor ", " x"}}, "Harbor", "x",
       false, false},
      {"letter case diverges", {{"a", "Harbor", ""}, {"b", "harbor", ""}}, "", "", true, false},
      {"both diverge", {{"a", "1", "x"}, {"b", "2", "y"}}, "", "", true, true},
  };
  for (const Case& c : cases) {
    const DirectingIntentDecision d = collapseDirectingIntent(c.looks);
    // The row's name is added to a failure, since all rows share these lines.
    EXPECT_EQ(d.LocationNote, c.location) << c.name;
    EXPECT_EQ(d.StyleNote, c.style) << c.name;
    EXPECT_EQ(d.GeoLayoutDivergent, c.geo_divergent) << c.name;
    EXPECT_EQ(d.ArtDirectionDivergent, c.art_divergent) << c.name;
  }
  const DirectingIntentDecision d = collapseDirectingIntent({{"a", " Harbor ", ""}, {"b", " ", "n "}});
  // A blank value stays in the map as an empty string, so both sequence ids are present.
  EXPECT_EQ(d.PerSequenceGeoLayout, (std::map<std::string, std::string>{{"a", "Harbor"}, {"b", ""}}));
  EXPECT_EQ(d.PerSequenceArtDirection, (std::map<std::string, std::string>{{"a", ""}, {"b", "n"}}));
}

}  // namespace
}  // namespace dr::shotmigration
