/*
 * Covers the media rules without a database, using a resolver backed by a map. One table drives
 * resolveRoleMedia through approval, blanks, bad positions and unresolved URLs, comparing rows,
 * unresolved URLs and reasons exactly, order included. The other tests check which sequence and
 * panel fields feed each role, and when a single end frame conflicts with the list.
 */
#include "backend/shotmigration/media_roles.h"

#include <gtest/gtest.h>

#include <map>

namespace dr::shotmigration {
namespace {

// The map moves into the returned function, so the resolver outlives this call. std::less<> lets
// find take a string_view without building a string. Matching is exact, so a case with padded URLs
// passes only if the code trims before resolving.
URLResolver resolverOf(std::map<std::string, std::string, std::less<>> known) {
  return [known = std::move(known)](std::string_view url) -> std::optional<std::string> {
    auto it = known.find(url);
    if (it == known.end()) return std::nullopt;
    return it->second;
  };
}

// The known URLs are a, b, c and z; x and y stand for lost ones. An approved index of 0 is a real
// position at this level, because zero is turned into "none" earlier, in panelRoleInputs.
TEST(ResolveRoleMediaTest, Rules) {
  const URLResolver resolve = resolverOf({{"a", "ma"}, {"b", "mb"}, {"c", "mc"}, {"z", "mz"}});
  // `input` lists role, candidates, primary and approved index in that order; `rows` lists role,
  // media id, status and display order.
  struct Case {
    std::string name;
    RoleMediaInput input;
    std::vector<MediaRow> rows;
    std::vector<std::string> unresolved;
    std::vector<std::string> reasons;
  };
  const std::string r = "clip_candidate";
  const std::vector<Case> cases = {
      {"approved index wins over a differing primary", {r, {"a", "b", "c"}, "c", 1},
       {{r, "ma", "candidate", 0}, {r, "mb", "approved", 1}, {r, "mc", "candidate", 2}},
       {}, {"approved_candidate_mismatch"}},
      {"no approved index: the primary's position", {r, {"a", "b"}, " b ", std::nullopt},
       {{r, "ma", "candidate", 0}, {r, "mb", "approved", 1}}, {}, {}},
      {"blank candidates are skipped before counting", {r, {"  ", "a"}, "", 0},
       {{r, "ma", "approved", 0}}, {}, {}},
      {"an approved index out of range is none", {r, {"a"}, "", 5},
       {{r, "ma", "candidate", 0}}, {}, {}},
      {"a negative approved index is none", {r, {"a"}, "", -1},
       {{r, "ma", "candidate", 0}}, {}, {}},
      {"primary without candidates", {r, {}, "a", std::nullopt},
       {{r, "ma", "approved", 0}}, {}, {"approved_candidate_mismatch"}},
      {"primary outside the candidates makes a second approved row", {r, {"a", "b"}, "z", 1},
       {{r, "ma", "candidate", 0}, {r, "mb", "approved", 1}, {r, "mz", "approved", 2}},
       {}, {"approved_candidate_mismatch"}},
      {"unresolved candidates keep their positions", {r, {" x ", "b"}, "", 1},
       {{r, "mb", "approved", 1}}, {"x"}, {"unresolved_media"}},
      {"an unresolvable approved candidate leaves no approved row", {r, {"a", "x"}, "", 1},
       {{r, "ma", "candidate", 0}}, {"x"}, {"unresolved_media"}},
      {"unresolvable primary outside the candidates", {r, {"a"}, " y ", std::nullopt},
       {{r, "ma", "candidate", 0}}, {"y"}, {"unresolved_media"}},
  };
  // The case name is printed on failure, as the loop runs on after a mismatch.
  for (const Case& c : cases) {
    const RoleMediaResult got = resolveRoleMedia(c.input, resolve);
    EXPECT_EQ(got.Rows, c.rows) << c.name;
    EXPECT_EQ(got.Unresolved, c.unresolved) << c.name;
    EXPECT_EQ(got.Reasons, c.reasons) << c.name;
  }
}

// Reads panel 1 of arrays with different lengths, so both present and missing entries are
// exercised.
TEST(PanelRoleInputsTest, SourcesOfTheSixRoles) {
  StoryboardSequence seq;
  seq.storyboard_urls = {"p0", "p1"};
  seq.storyboard_image_urls = {{"i0"}, {"i1a", "i1b"}};
  // One entry for two panels: index 1 is past the end, and the primary must come out empty rather
  // than fall back to "v0".
  seq.storyboard_videos = {"v0"};
  seq.storyboard_video_urls = {};
  StoryboardPanelMetadata panel;
  // Passed on although this panel has no clip candidates; the range check belongs to
  // resolveRoleMedia.
  panel.approved_clip_index = 2;
  panel.start_frame_urls = {"s"};
  panel.end_frame_url = "e";
  panel.approved_end_frame_index = 1;  // ignored: no end_frame_urls
  panel.production_board_urls = {"pb"};
  panel.production_board_image_url = "pbi";
  // Given in reverse to show that posters come out by key, "a" before "b".
  panel.clip_poster_urls = {{"b", "poster-b"}, {"a", "poster-a"}};
  const auto in = panelRoleInputs(seq, 1, panel);
  ASSERT_EQ(in.size(), 6u);
  EXPECT_EQ(in[0].Role, "illustration_candidate");
  EXPECT_EQ(in[0].Candidates, (std::vector<std::string>{"i1a", "i1b"}));
  EXPECT_EQ(in[0].Primary, "p1");
  EXPECT_EQ(in[1].Role, "clip_candidate");
  EXPECT_TRUE(in[1].Candidates.empty());
  EXPECT_EQ(in[1].Primary, "");  // storyboard_videos is shorter than the panel index
  EXPECT_EQ(in[1].ApprovedIndex, 2);
  EXPECT_EQ(in[2].Role, "start_frame");
  // The index was left unset on the panel, and that must arrive as no choice.
  EXPECT_EQ(in[2].ApprovedIndex, std::nullopt);
  EXPECT_EQ(in[3].Role, "end_frame");
  // The single end frame has become the whole candidate list.
  EXPECT_EQ(in[3].Candidates, std::vector<std::string>{"e"});
  EXPECT_EQ(in[3].ApprovedIndex, std::nullopt);
  EXPECT_EQ(in[4].Role, "production_board");
  EXPECT_EQ(in[4].Primary, "pbi");
  EXPECT_EQ(in[5].Role, "poster_frame");
  EXPECT_EQ(in[5].Candidates, (std::vector<std::string>{"poster-a", "poster-b"}));
}

TEST(EndFrameAmbiguousTest, Cases) {
  struct Case {
    std::vector<std::string> urls;
    std::string url;
    bool ambiguous;
  };
  // The first three have an empty list or a blank single URL and so cannot conflict. {"x"} with
  // "y" is the one real conflict; the last two match once trimmed.
  const Case cases[] = {
      {{}, "y", false},      {{"x"}, "", false},   {{"x"}, "  ", false},
      {{"x"}, "y", true},    {{" y "}, "y", false}, {{"x", "y"}, " y", false},
  };
  for (const Case& c : cases) {
    StoryboardPanelMetadata panel;
    panel.end_frame_urls = c.urls;
    panel.end_frame_url = c.url;
    EXPECT_EQ(endFrameAmbiguous(panel), c.ambiguous) << c.url << " among " << c.urls.size();
  }
}

}  // namespace
}  // namespace dr::shotmigration
