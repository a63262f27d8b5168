/*
 * Covers two steps that follow the panel transform: reconstructionDiff, which compares a shot with
 * its panel, and mergeLegacyMetadataExtras, which adds unresolved items to the metadata document.
 * Shots mostly come from transformPanel and are then altered, so a change in that mapping can fail
 * tests here as well.
 */
#include "backend/shotmigration/reconstruction.h"

#include <gtest/gtest.h>

#include "backend/shotmigration/legacy_metadata_merge.h"
#include "backend/shotmigration/panel_transform.h"

namespace dr::shotmigration {
namespace {

// Fills all the fields that reconstructionDiff compares. The spaces in " wide" and " ff " matter:
// the transform keeps the first and trims the second, and neither may be reported.
StoryboardPanelMetadata fullPanel() {
  StoryboardPanelMetadata p;
  EXPECT_TRUE(p.UnmarshalJSON(
      R"({"shot_type":" wide","shot_size":"close","movement":"pan","lens":"35mm",)"
      R"("movement_detail":"d","lighting":"l","mood":"m","format_mode":"f","action_timing":"a",)"
      R"("positive_locks":"p","camera_mode":"c","notes":"n","first_frame":" ff ","favorite":true,)"
      R"("use_previous_shot_ending":true,"color_tone":["warm"],"tags":["t1","t2"]})"));
  return p;
}

TEST(ReconstructionDiffTest, TransformedPanelHasNoDifference) {
  const StoryboardPanelMetadata panel = fullPanel();
  EXPECT_TRUE(reconstructionDiff(panel, transformPanel("s", 0, panel).shot).empty());
  // An empty panel must agree too, which ties the "independent" mode to a flag that is false.
  EXPECT_TRUE(reconstructionDiff({}, transformPanel("s", 0, {}).shot).empty());
}

// Breaks all the compared fields at once, so the expected list fixes both the names and their
// order. A field newly added to the comparison needs a change here and in fullPanel.
TEST(ReconstructionDiffTest, EveryFieldInOrder) {
  const StoryboardPanelMetadata panel = fullPanel();
  Shot shot = transformPanel("s", 0, panel).shot;
  for (std::string* text :
       {&shot.shot_type, &shot.shot_size, &shot.movement, &shot.lens, &shot.movement_detail,
        &shot.lighting, &shot.mood, &shot.format_note, &shot.action_timing, &shot.positive_locks,
        &shot.camera_mode, &shot.notes, &shot.start_state}) {
    *text = "X";
  }
  shot.favorite = false;
  // The panel's flag is true, so any mode other than "chain_from_previous" differs. With a false
  // flag, "custom" would pass.
  shot.continuity_mode = "custom";
  shot.color_tone.clear();
  // One tag against the panel's two: the difference comes from the count, not from the text.
  shot.tags = {"one"};
  EXPECT_EQ(reconstructionDiff(panel, shot),
            (std::vector<std::string>{"shot_type", "shot_size", "movement", "lens",
                                      "movement_detail", "lighting", "mood", "format_note",
                                      "action_timing", "positive_locks", "camera_mode", "notes",
                                      "first_frame_to_start_state", "favorite", "continuity_mode",
                                      "color_tone", "tags"}));
}

TEST(ReconstructionDiffTest, TrimmedButCaseSensitive) {
  StoryboardPanelMetadata panel;
  panel.mood = "Calm";
  Shot shot;
  // Spaces around the text are ignored, whereas the lower-case "calm" below is reported.
  shot.mood = "  Calm ";
  EXPECT_TRUE(reconstructionDiff(panel, shot).empty());
  shot.mood = "calm";
  EXPECT_EQ(reconstructionDiff(panel, shot), std::vector<std::string>{"mood"});
}

// The transform writes "source" before "continuity", but after the merge the keys under
// "a2_migration" are in ascending order. Values keep their order, as "u1" before "u0" shows, and
// the malformed id " x" keeps its space.
TEST(MergeLegacyMetadataTest, AddsSortedEntries) {
  Shot shot = transformPanel("seq", 0, {}).shot;
  ASSERT_TRUE(mergeLegacyMetadataExtras(shot, {{"character", "gone"}}, {{"Character", " x"}},
                                        {"u1", "u0"}));
  EXPECT_EQ(shot.legacy_metadata,
            R"({"a2_migration":{"continuity":{"use_previous_shot_ending":false},)"
            R"("dangling_references":[{"entity_type":"character","entity_id":"gone"}],)"
            R"("malformed_references":[{"entity_type":"Character","entity_id":" x"}],)"
            R"("source":{"storyboard_sequence_id":"seq","panel_index":0},)"
            R"("unresolved_media":["u1","u0"]}})");
}

TEST(MergeLegacyMetadataTest, EmptyColumnAndOtherKeys) {
  Shot shot;
  // An empty column is accepted and treated as a document without keys. The empty reference lists
  // add no keys of their own.
  ASSERT_TRUE(mergeLegacyMetadataExtras(shot, {}, {}, {"u"}));
  EXPECT_EQ(shot.legacy_metadata, R"({"a2_migration":{"unresolved_media":["u"]}})");
  // Keys outside "a2_migration" must survive the merge. "zz" is given first and comes out last, so
  // the outer object is sorted as well.
  shot.legacy_metadata = R"({"zz":1,"a2_migration":{"b":true}})";
  ASSERT_TRUE(mergeLegacyMetadataExtras(shot, {}, {}, {"u"}));
  EXPECT_EQ(shot.legacy_metadata, R"({"a2_migration":{"b":true,"unresolved_media":["u"]},"zz":1})");
}

TEST(MergeLegacyMetadataTest, DecodeErrors) {
  Shot shot;
  // Valid JSON, but an array where an object is needed, so the outer decode fails.
  shot.legacy_metadata = "[1]";
  auto st = mergeLegacyMetadataExtras(shot, {}, {}, {"u"});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message.starts_with("shotmigration: decode legacy_metadata for merge: "))
      << st.error().message;
  // A failed merge must leave the column as it was.
  EXPECT_EQ(shot.legacy_metadata, "[1]");
  // Here the outer object decodes and the inner value is a string, which is reported with a
  // message of its own.
  shot.legacy_metadata = R"({"a2_migration":"text"})";
  st = mergeLegacyMetadataExtras(shot, {}, {}, {"u"});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message.starts_with("shotmigration: decode a2_migration for merge: "))
      << st.error().message;
}

}  // namespace
}  // namespace dr::shotmigration
