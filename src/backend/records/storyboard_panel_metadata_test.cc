/*
 * Checks how a storyboard panel moves between JSON text and its struct. Keys the struct has no
 * member for are held in the optional extra map as raw JSON text and merged back into the output
 * in key order. Reading is all or nothing: success replaces the whole panel, failure leaves it as
 * it was. Lists of panels go through the generic json::Marshal and json::Unmarshal and must follow
 * the same rules as a single panel.
 */
#include "backend/records/storyboard_panel_metadata.h"

#include <gtest/gtest.h>

#include <set>

#include "json/decoder.h"

namespace dr {
namespace {

// The map holds each unknown value exactly as it was spelled, blanks included. Writing drops the
// blanks between tokens but keeps the digits, so 1.50 does not become 1.5. The explicit null under
// alpha also survives, because it is an unknown key like any other.
TEST(StoryboardPanelMetadataTest, KeepsUnknownKeysAndWritesThemSorted) {
  StoryboardPanelMetadata panel;
  ASSERT_TRUE(panel.UnmarshalJSON(R"({"zeta": {"n": 1.50, "l": [1, 2]}, "shot_name": "Open",
                                      "alpha": null, "duration": 2.5})"));
  EXPECT_EQ(panel.shot_name, "Open");
  EXPECT_EQ(panel.duration, 2.5);
  ASSERT_TRUE(panel.extra);
  EXPECT_EQ(*panel.extra, (std::map<std::string, std::string>{
                              {"alpha", "null"}, {"zeta", R"({"n": 1.50, "l": [1, 2]})"}}));
  auto written = panel.MarshalJSON();
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, R"({"alpha":null,"duration":2.5,"shot_name":"Open","zeta":{"n":1.50,"l":[1,2]}})");
}

TEST(StoryboardPanelMetadataTest, ReadingReplacesTheWholePanel) {
  StoryboardPanelMetadata panel;
  // Old values are set first, so that a read that merged into the panel instead of replacing it
  // would leave them visible.
  panel.shot_name = "old";
  panel.tags = {"t"};
  panel.extra = std::map<std::string, std::string>{{"old_key", "1"}};
  ASSERT_TRUE(panel.UnmarshalJSON(R"({"shot_order": 3, "shot_references":
                                      [{"entity_type": "character", "entity_id": "c1"}]})"));
  EXPECT_EQ(panel.shot_name, "");
  EXPECT_TRUE(panel.tags.empty());
  EXPECT_EQ(panel.shot_order, 3);
  EXPECT_EQ(panel.shot_references, (std::vector<StoryboardPanelReference>{{"character", "c1"}}));
  // An absent map and a present but empty one compare unequal as optionals, so a read without
  // unknown keys has to leave extra unset.
  EXPECT_FALSE(panel.extra) << "no unknown keys, no extra";
}

TEST(StoryboardPanelMetadataTest, FailedReadLeavesThePanel) {
  StoryboardPanelMetadata panel;
  panel.shot_name = "kept";
  // The inputs fail in different ways: a fraction for an integer member, text that is cut off, and
  // a top-level array. One panel serves all three, so a partial change made by any of them would
  // show.
  for (const char* bad : {R"({"shot_order": 1.5})", R"({"shot_name": )", "[1]"}) {
    EXPECT_FALSE(panel.UnmarshalJSON(bad)) << bad;
    EXPECT_EQ(panel.shot_name, "kept") << bad;
  }
}

TEST(StoryboardPanelMetadataTest, ExtraMayFillAnEmptyKnownMember) {
  StoryboardPanelMetadata panel;
  panel.shot_name = "known";
  // A member that has a value wins over an extra entry with the same key, so "extra" is dropped.
  // The mood member is empty and would be left out, so the extra entry supplies it and "grim" is
  // written.
  panel.extra = std::map<std::string, std::string>{{"shot_name", R"("extra")"},
                                                   {"mood", R"("grim")"}};
  auto written = panel.MarshalJSON();
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, R"({"mood":"grim","shot_name":"known"})");
  // With every member empty nothing is written, which leaves just the braces.
  EXPECT_EQ(StoryboardPanelMetadata{}.MarshalJSON().value(), "{}");
}

TEST(StoryboardPanelMetadataTest, PanelsInAListKeepTheirExtraKeys) {
  std::vector<StoryboardPanelMetadata> panels;
  Status read = json::Unmarshal(R"([{"shot_name": "a", "z_custom": [1]}, null, {"mood": "m"}])",
                                panels);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(panels.size(), 3u);
  ASSERT_TRUE(panels[0].extra);
  EXPECT_EQ(panels[0].extra->at("z_custom"), "[1]");
  // A null element still takes its place in the list as a default panel. It is written back as {}
  // and not as null.
  EXPECT_EQ(panels[1], StoryboardPanelMetadata{});
  EXPECT_EQ(panels[2].mood, "m");
  auto written = json::Marshal(panels);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, R"([{"shot_name":"a","z_custom":[1]},{},{"mood":"m"}])");
}

TEST(StoryboardPanelMetadataTest, ExtraThatIsNotJsonFailsTheWrite) {
  StoryboardPanelMetadata panel;
  // Extra values are spliced in as JSON, not quoted as text, so a malformed one has to fail the
  // write or the whole output would be malformed.
  panel.extra = std::map<std::string, std::string>{{"broken", "{nope"}};
  EXPECT_FALSE(panel.MarshalJSON());
}

TEST(StoryboardPanelMetadataTest, EveryKnownMemberRoundTrips) {
  // Each known member gets a non-empty value, since empty ones are left out of the output. The
  // texts and numbers differ from one another, so two members swapped on the way would break the
  // comparison. A new member has to be added here and to the count below.
  StoryboardPanelMetadata panel{
      .shot_name = "a", .duration = 1.25, .shot_type = "b", .shot_size = "c", .shot_order = 2,
      .action_dialogue = "d", .movement = "e", .lens = "f", .movement_detail = "g",
      .lighting = "h", .mood = "i", .color_tone = {"j"}, .tags = {"k"}, .notes = "l",
      .favorite = true, .shot_references = {{"place", "p1"}}, .generation_model = "m",
      .frame_generation_model = "n", .frame_generation_image_size = "o",
      .generation_resolution = "p", .generation_input_mode = "q", .motion_intensity = "r",
      .use_previous_shot_ending = true, .continuity_chain_frame_url = "s",
      .continuity_chain_source_video_url = "t", .character_consistency = "u",
      .production_board_image_url = "v", .production_board_urls = {"w"},
      .approved_production_board_index = 3, .end_frame_url = "x", .approved_clip_index = 4,
      .approved_start_frame_index = 5, .approved_end_frame_index = 6, .start_frame_urls = {"y"},
      .end_frame_urls = {"z"}, .location_map = "aa", .first_frame = "bb", .format_mode = "cc",
      .action_timing = "dd", .acting = "ee", .positive_locks = "ff", .camera_mode = "gg",
      .clip_poster_urls = {{"0", "poster"}}, .extra = std::nullopt};
  auto written = panel.MarshalJSON();
  ASSERT_TRUE(written) << written.error().message;
  StoryboardPanelMetadata back;
  ASSERT_TRUE(back.UnmarshalJSON(*written));
  EXPECT_EQ(back, panel) << *written;
  // A set counts a key listed twice once, so a duplicate cannot make up for a missing key in the
  // count.
  std::set<std::string_view> keys(kStoryboardPanelKnownKeys.begin(),
                                  kStoryboardPanelKnownKeys.end());
  EXPECT_EQ(keys.size(), 43u);
  for (std::string_view key : keys) {
    // The search includes both quotes, so end_frame_url is not taken as found because
    // end_frame_urls was written.
    EXPECT_NE(written->find("\"" + std::string(key) + "\""), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace dr
