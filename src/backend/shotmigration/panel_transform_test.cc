/*
 * Checks transformPanel from both sides: the exact text of the legacy metadata document, and the
 * values that reach the shot's columns. Most panels are parsed from JSON by panelFrom, so these
 * tests also depend on the panel's own decoding. The last test builds its panel by hand to hold an
 * extra value that is not JSON.
 */
#include "backend/shotmigration/panel_transform.h"

#include <gtest/gtest.h>

namespace dr::shotmigration {
namespace {

// Uses EXPECT_TRUE because a fatal assertion cannot be used in a function that returns a value.
// After a failed parse the test goes on with whatever the panel then holds, and the input is
// printed.
StoryboardPanelMetadata panelFrom(std::string_view json) {
  StoryboardPanelMetadata panel;
  EXPECT_TRUE(panel.UnmarshalJSON(json)) << json;
  return panel;
}

TEST(TransformPanelTest, LegacyMetadataDocument) {
  struct Case {
    std::string name;
    std::int64_t index;
    std::string panel;
    std::string doc;
  };
  // The cases move from the smallest document, with just "source" and "continuity", to one with
  // all five sections. Order 3 is tried at index 2, where it agrees with the position, and at
  // index 0, where the discrepancy flag must appear. The full case gives its extra keys as zeta
  // then alpha and expects them sorted, with " Hi " and the blank list entry kept as they are.
  const std::vector<Case> cases = {
      {"empty panel", 0, "{}",
       R"({"a2_migration":{"source":{"storyboard_sequence_id":"seq","panel_index":0},)"
       R"("continuity":{"use_previous_shot_ending":false}}})"},
      {"shot order 3 at index 2", 2, R"({"shot_order":3})",
       R"({"a2_migration":{"source":{"storyboard_sequence_id":"seq","panel_index":2,)"
       R"("shot_order_field":3},"continuity":{"use_previous_shot_ending":false}}})"},
      {"shot order 3 at index 0", 0, R"({"shot_order":3})",
       R"({"a2_migration":{"source":{"storyboard_sequence_id":"seq","panel_index":0,)"
       R"("shot_order_field":3,"shot_order_discrepancy":true},)"
       R"("continuity":{"use_previous_shot_ending":false}}})"},
      {"blank generation model", 0, R"({"generation_model":"   "})",
       R"({"a2_migration":{"source":{"storyboard_sequence_id":"seq","panel_index":0},)"
       R"("continuity":{"use_previous_shot_ending":false}}})"},
      {"every section, sorted inner keys, untrimmed values", 1,
       R"({"action_dialogue":" Hi ","character_consistency":"strict","zeta":[1, 2],"alpha":{"b":1},)"
       R"("motion_intensity":"high","generation_model":"m1","frame_generation_model":"f",)"
       R"("use_previous_shot_ending":true,"continuity_chain_source_video_url":"v.mp4",)"
       R"("continuity_chain_frame_url":"f.png","end_frame_url":"e.png",)"
       R"("end_frame_urls":["x.png"," "],"approved_end_frame_index":1})",
       R"({"a2_migration":{"source":{"storyboard_sequence_id":"seq","panel_index":1},)"
       R"("unmapped":{"action_dialogue":" Hi ","character_consistency":"strict",)"
       R"("extra":{"alpha":{"b":1},"zeta":[1,2]}},)"
       R"("generation":{"frame_generation_model":"f","generation_model":"m1",)"
       R"("motion_intensity":"high"},)"
       R"("continuity":{"continuity_chain_frame_url":"f.png",)"
       R"("continuity_chain_source_video_url":"v.mp4","use_previous_shot_ending":true},)"
       R"("end_frame":{"approved_end_frame_index":1,"end_frame_url":"e.png",)"
       R"("end_frame_urls":["x.png"," "]}}})"},
      {"end frame list only", 0, R"({"end_frame_urls":["a<b"]})",
       R"({"a2_migration":{"source":{"storyboard_sequence_id":"seq","panel_index":0},)"
       R"("continuity":{"use_previous_shot_ending":false},)"
       R"("end_frame":{"end_frame_urls":["a\u003cb"]}}})"},
  };
  for (const Case& c : cases) {
    const TransformedPanel out = transformPanel("seq", c.index, panelFrom(c.panel));
    EXPECT_EQ(out.shot.legacy_metadata, c.doc) << c.name;
  }
}

TEST(TransformPanelTest, ShotColumns) {
  const TransformedPanel out = transformPanel(
      "seq", 0,
      panelFrom(R"({"shot_name":"  Opening  ","shot_type":" wide ","shot_size":"close",)"
                R"("duration":2.5,"first_frame":"  dawn  ","location_map":"  ","movement":"pan",)"
                R"("lens":"35mm","movement_detail":"slow","lighting":"low","mood":"calm",)"
                R"("format_mode":"letterbox","action_timing":"t","positive_locks":"p",)"
                R"("camera_mode":"handheld","notes":"n","favorite":true,"tags":["a"],)"
                R"("acting":"  smiles  ","use_previous_shot_ending":true,)"
                R"("shot_references":[{"entity_type":" character","entity_id":"c1"}]})"));
  const Shot& s = out.shot;
  EXPECT_EQ(s.label, "Opening");
  // The spaces stay, in contrast to the label, the start state and the acting text, which are
  // trimmed.
  EXPECT_EQ(s.shot_type, " wide ");
  EXPECT_EQ(s.shot_size, "close");
  EXPECT_EQ(s.duration, 2.5);
  EXPECT_EQ(s.start_state, "dawn");
  // transformPanel does not assign end_state. This check and those on status, semantic_version,
  // normalized_directing_fields, the two intents and blocking pin the defaults of Shot, so
  // changing a default there breaks this test.
  EXPECT_EQ(s.end_state, "");
  // The panel's location is two spaces, which must become null and not an empty string.
  EXPECT_EQ(s.location_override, std::nullopt);
  EXPECT_EQ(s.format_note, "letterbox");
  EXPECT_EQ(s.continuity_mode, "chain_from_previous");
  EXPECT_TRUE(s.favorite);
  EXPECT_EQ(s.status, "draft");
  EXPECT_EQ(s.semantic_version, 1);
  EXPECT_TRUE(s.normalized_directing_fields.empty());
  EXPECT_EQ(s.camera_intent, "{}");
  EXPECT_EQ(s.temporal_intent, "{}");
  EXPECT_TRUE(s.color_tone.empty());
  EXPECT_EQ(s.tags, std::vector<std::string>{"a"});
  EXPECT_EQ(s.blocking, std::nullopt);
  EXPECT_EQ(out.acting, "smiles");
  ASSERT_EQ(out.references.size(), 1u);
  // The leading space shows that references leave the transform as stored; trimming them is left
  // to the classification.
  EXPECT_EQ(out.references[0].entity_type, " character");
}

TEST(TransformPanelTest, ZeroDurationIsNullAndLocationTrimmed) {
  const TransformedPanel out =
      transformPanel("seq", 0, panelFrom(R"({"duration":0,"location_map":" roof "})"));
  // A duration of 0 given explicitly ends up as null, the same as no duration.
  EXPECT_EQ(out.shot.duration, std::nullopt);
  EXPECT_EQ(out.shot.location_override, "roof");
  // The flag is absent from this panel, so this covers the other branch of the continuity mode.
  EXPECT_EQ(out.shot.continuity_mode, "independent");
}

TEST(TransformPanelTest, UnwritableExtraLeavesMetadataUnset) {
  StoryboardPanelMetadata panel;
  // Set directly on the map, so the broken text reaches the writer without passing through the
  // panel's decoder.
  panel.extra = std::map<std::string, std::string>{{"broken", "{not json"}};
  // The result is an empty string and not a partly written document, although the source section
  // was written before the bad value.
  EXPECT_EQ(transformPanel("seq", 0, panel).shot.legacy_metadata, "");
}

}  // namespace
}  // namespace dr::shotmigration
