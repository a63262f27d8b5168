/*
 * Checks the JSON form of the Cut in both directions. The decoding tests run small documents
 * through UnmarshalCut or VideoFormat::UnmarshalJSON and compare the whole resulting record, or
 * the exact failure message, with an expected one. Targets often start with values already set,
 * because much of the contract is about what decoding leaves alone. The writing tests compare
 * exact text, so key order, escaping and the choice between null and a left-out key are all
 * pinned, and a round trip ties the two directions together.
 */
#include "cut/cut_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace dr {
namespace {

// A cut with members set, so that tests can see what a decoding leaves alone.
Cut FilledCut() {
  // Optional members are made present here (media with one entry, a timeline with an empty track
  // list), so a case can show them being emptied, merged or replaced. Adding a member here changes
  // the starting point of each decoding case below.
  Cut cut;
  cut.id = "keep";
  cut.name = "Name";
  cut.version = 3;
  cut.source_composition_id = "comp";
  cut.data.media.emplace().emplace_back().id = "m1";
  cut.data.timeline.emplace().fps = 24;
  cut.data.timeline->tracks.emplace();
  cut.data.color_grading.brightness = 0.5;
  return cut;
}

// Each case starts from two equal cuts: one is decoded into, the other is edited by hand.
// Comparing whole cuts also catches a decoding that touches a member the case does not mention.
TEST(UnmarshalCut, AppliesTheDecodingRules) {
  struct Case {
    std::string_view name;
    std::string_view json;
    std::function<void(Cut&)> expect;  // applied to FilledCut() to give the expected result
  };
  const Case cases[] = {
      {"keys match apart from letter case", R"({"ID":"a","Project_ID":"p","USER_ID":"u"})",
       [](Cut& c) {
         // The keys here differ from the table's only in case. The next case shows the limit:
         // "projectid" and "project-id" do not reach project_id, so both are skipped as unknown
         // keys.
         c.id = "a";
         c.project_id = "p";
         c.user_id = "u";
       }},
      {"underscores and hyphens count", R"({"projectid":"x","project-id":"y","userId":"z"})",
       [](Cut&) {}},
      {"unknown keys are skipped", R"({"bogus":{"deep":[1,{"x":null}]},"name":"n"})",
       [](Cut& c) { c.name = "n"; }},
      {"a later duplicate wins", R"({"name":"first","NAME":"second"})",
       [](Cut& c) { c.name = "second"; }},
      {"a repeated record reads into the same record",
       R"({"data":{"timeline":{"fps":25}},"data":{"timeline":{"width":640}}})",
       [](Cut& c) {
         // Both values survive: fps comes from the first "data" and width from the second. Were
         // the second to start a fresh record, fps would fall back to its default and the media
         // list would be lost.
         c.data.timeline->fps = 25;
         c.data.timeline->width = 640;
       }},
      {"null leaves plain members unchanged",
       R"({"id":null,"version":null,"data":null,"created_at":null})", [](Cut&) {}},
      {"null makes optional members and lists absent",
       R"({"source_composition_id":null,"data":{"media":null,"timeline":null}})",
       [](Cut& c) {
         // Null acts on the optional members inside "data" one by one; the record around them
         // stays, so color_grading.brightness is still 0.5.
         c.source_composition_id.reset();
         c.data.media.reset();
         c.data.timeline.reset();
       }},
      {"members the JSON lacks keep their values", R"({"data":{"color_grading":{"tint":2}}})",
       [](Cut& c) { c.data.color_grading.tint = 2; }},
      {"a list is replaced, not merged", R"({"data":{"media":[{"type":"video"}]}})",
       [](Cut& c) { c.data.media.emplace().emplace_back().type = "video"; }},
      {"int members take integer literals", R"({"version":-7,"data":{"timeline":{"fps":30}}})",
       [](Cut& c) {
         c.version = -7;
         c.data.timeline->fps = 30;
       }},
      {"int members take the whole int64 range", R"({"version":-9223372036854775808})",
       [](Cut& c) { c.version = std::numeric_limits<std::int64_t>::min(); }},
      {"number members take any number", R"({"duration":1e2})", [](Cut& c) { c.duration = 100; }},
      {"timestamps are RFC 3339",
       R"({"created_at":"2024-05-01T10:00:00.25+02:00","updated_at":"2024-05-01T08:00:00Z"})",
       [](Cut& c) {
         // The two texts name moments a quarter of a second apart: 10:00:00.25 at +02:00 is
         // 08:00:00.25 UTC. The offset and the fraction must both be read to match.
         c.created_at = ParseRFC3339("2024-05-01T10:00:00.25+02:00").value();
         c.updated_at = ParseRFC3339("2024-05-01T08:00:00Z").value();
       }},
  };
  for (const Case& c : cases) {
    Cut cut = FilledCut();
    Status s = UnmarshalCut(c.json, cut);
    ASSERT_TRUE(s.has_value()) << c.name << ": " << s.error().message;
    Cut expected = FilledCut();
    c.expect(expected);
    EXPECT_EQ(cut, expected) << c.name << ": " << MarshalCut(cut).value_or("?");
  }
}

// Integer members are judged by how the literal is spelled, not by its value: 30.0 and 3e1 are
// whole numbers and still fail, as does 9223372036854775808, one past the int64 maximum. The path
// in a message names members only, without list positions, so a clip's flag is reported as
// data.timeline.tracks.clips.hidden. A failure at the top level has no path and says "value of
// type Cut" instead.
TEST(UnmarshalCut, FailsOnAWrongJsonTypeNamingTheField) {
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"data":{"timeline":{"fps":29.97}}})",
       "json: cannot unmarshal number 29.97 into field data.timeline.fps of type int64"},
      {R"({"data":{"timeline":{"fps":30.0}}})",
       "json: cannot unmarshal number 30.0 into field data.timeline.fps of type int64"},
      {R"({"data":{"timeline":{"fps":3e1}}})",
       "json: cannot unmarshal number 3e1 into field data.timeline.fps of type int64"},
      {R"({"version":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field version of type int64"},
      {R"({"version":"1"})", "json: cannot unmarshal string into field version of type int64"},
      {R"({"name":5})", "json: cannot unmarshal number into field name of type string"},
      {R"({"duration":true})", "json: cannot unmarshal bool into field duration of type float64"},
      {R"({"data":[]})", "json: cannot unmarshal array into field data of type CutData"},
      {R"({"data":{"media":{}}})",
       "json: cannot unmarshal object into field data.media of type []MediaSource"},
      {R"({"data":{"timeline":{"tracks":[{"clips":[{"hidden":"yes"}]}]}}})",
       "json: cannot unmarshal string into field data.timeline.tracks.clips.hidden of type bool"},
      {R"({"data":{"timeline":{"tracks":[{"clips":[{"text":[]}]}]}}})",
       "json: cannot unmarshal array into field data.timeline.tracks.clips.text of type "
       "map[string]interface {}"},
      {R"({"created_at":5})",
       "json: cannot unmarshal number into field created_at of type time.Time"},
      {R"({"created_at":"yesterday"})",
       "json: field created_at: parsing time \"yesterday\": not in RFC 3339 form"},
      {R"("cut")", "json: cannot unmarshal string into value of type Cut"},
  };
  for (const Case& c : cases) {
    // Only the message matters here, so an empty cut will do; what a failed decoding leaves behind
    // is checked in the VideoFormat tests.
    Cut cut;
    Status s = UnmarshalCut(c.json, cut);
    ASSERT_FALSE(s.has_value()) << c.json;
    EXPECT_EQ(s.error().message, c.message);
  }
}

TEST(UnmarshalCut, ReadsEveryClipMember) {
  // The keys are mostly camelCase, but crop_position is not, so a key cannot be derived from the
  // member's name by one rule.
  constexpr std::string_view kJson = R"({"data":{"timeline":{"tracks":[{"id":"t1","kind":"video",
    "clips":[{"id":"c1","mediaId":"m1","sourceId":"s1","start":1.5,"in":2,"out":4,"duration":2,
      "clipType":"video","zIndex":3,"locked":true,"hidden":false,"speed":1.25,
      "text":{"content":"Hi","size":48},"transform":{"scale":2},"effects":[{"kind":"audio"}],
      "keyframes":[{"t":0}],"render":{"r":true},"volume":0.8,"muted":false,
      "audio":{"fadeIn":{"duration":0.5,"curve":"linear","bend":0.2},"fadeOut":null},
      "video":{"fadeIn":1,"fadeOut":2},"crop_position":{"x":25,"y":75},
      "extractedFromClipId":"c0","extractedFromMediaId":"m0","origin":[1, {"a" : "b"}]}]}]}}})";
  Cut cut;
  ASSERT_TRUE(UnmarshalCut(kJson, cut).has_value());
  // Using at(0) makes an empty list throw and fail the test instead of reading past its end.
  const Clip& clip = cut.data.timeline->tracks->at(0).clips->at(0);
  Clip expected;
  expected.id = "c1";
  expected.media_id = "m1";
  expected.source_id = "s1";
  expected.start = 1.5;
  expected.in = 2;
  expected.out = 4;
  expected.duration = 2;
  expected.clip_type = "video";
  expected.z_index = 3;
  expected.locked = true;
  expected.hidden = false;
  expected.speed = 1.25;
  // Numbers inside free-form maps are decoded as doubles, which is why the expected maps hold
  // 48.0, 2.0 and 0.0 and not integers.
  expected.text = json::Object{{"content", "Hi"}, {"size", 48.0}};
  expected.transform = json::Object{{"scale", 2.0}};
  expected.effects = std::vector<json::Object>{json::Object{{"kind", "audio"}}};
  expected.keyframes = std::vector<json::Object>{json::Object{{"t", 0.0}}};
  expected.render = json::Object{{"r", true}};
  expected.volume = 0.8;
  expected.muted = false;
  // The "fadeOut":null of the input gives an absent fade inside a present audio record.
  expected.audio = ClipAudio{AudioFade{0.5, "linear", 0.2}, std::nullopt};
  expected.video = ClipVideo{1, 2};
  expected.crop_position = CropPosition{25, 75};
  expected.extracted_from_clip_id = "c0";
  expected.extracted_from_media_id = "m0";
  // The member holds the raw JSON text of the value, with the blanks of the input kept. They are
  // dropped only on writing, as the MarshalCut test shows.
  expected.origin = R"([1, {"a" : "b"}])";
  EXPECT_EQ(clip, expected);
}

// Zero counts as "not given" for aspect_ratio, so {"aspect_ratio":0,"aspectRatio":2} yields 2,
// while a non-zero aspect_ratio wins over the other spelling.
TEST(VideoFormatUnmarshalJSON, PrefersANonZeroSnakeCaseAspectRatio) {
  struct Case {
    std::string_view json;
    double aspect_ratio;
  };
  const Case cases[] = {
      {R"({"aspect_ratio":1.5,"aspectRatio":2})", 1.5},
      {R"({"aspect_ratio":0,"aspectRatio":2})", 2},
      {R"({"aspectRatio":0.75})", 0.75},
      {R"({"ASPECT_RATIO":1.25})", 1.25},
      {R"({})", 0},
  };
  for (const Case& c : cases) {
    VideoFormat format;
    // The starting 9 shows that the ratio is always overwritten on success: even {} turns it into
    // 0, unlike the plain members of the cut, which keep their value when the key is missing.
    format.aspect_ratio = 9;
    ASSERT_TRUE(format.UnmarshalJSON(c.json).has_value()) << c.json;
    EXPECT_EQ(format.aspect_ratio, c.aspect_ratio) << c.json;
  }
}

TEST(VideoFormatUnmarshalJSON, ReadsTheOtherMembersAndKeepsWhatFailedHalfway) {
  VideoFormat format;
  ASSERT_TRUE(format
                  .UnmarshalJSON(R"({"id":"yt","name":"16:9","width":1920,"height":1080,
                                     "description":"d","aspect_ratio":1.7777777777777777})")
                  .has_value());
  // The initializer follows the order of the struct's members, where the ratio comes third, not
  // the order of the keys in the JSON.
  EXPECT_EQ(format, (VideoFormat{"yt", "16:9", 1.7777777777777777, 1920, 1080, "d"}));

  // Decoding works in document order and does not roll back: "id" was stored before "width"
  // failed, and "height", which comes after it, was never reached and stays 0.
  VideoFormat partial;
  Status s = partial.UnmarshalJSON(R"({"id":"a","width":1.5,"height":7})");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "json: cannot unmarshal number 1.5 into field width of type int64");
  EXPECT_EQ(partial.id, "a");
  EXPECT_EQ(partial.height, 0);
}

// A key must match apart from case, so "aspectRatio" would be skipped as unknown under the
// ordinary rules. Its arrival in aspect_ratio shows that the nested format is decoded by its own
// UnmarshalJSON.
TEST(VideoFormatUnmarshalJSON, IsUsedInsideTheCut) {
  Cut cut;
  ASSERT_TRUE(UnmarshalCut(R"({"data":{"format":{"aspectRatio":0.5625,"width":1080}}})", cut));
  EXPECT_EQ(cut.data.format, (VideoFormat{"", "", 0.5625, 1080, 0, ""}));
}

// Absence has two written forms, depending on the member. In an empty cut the timeline and media
// appear as null, while format and source_composition_id are left out. Unset timestamps are
// written as the first instant of year 1.
TEST(MarshalCut, WritesTableOrderAndLeavesOutEmptyMembers) {
  EXPECT_EQ(MarshalCut(Cut{}).value(),
            R"({"id":"","name":"","project_id":"","user_id":"","data":{"timeline":null,)"
            R"("media":null,"color_grading":{"brightness":0,"contrast":0,"saturation":0,)"
            R"("temperature":0,"tint":0,"vibrance":0}},"version":0,"thumbnail":"","duration":0,)"
            R"("created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"})");

  Clip clip;
  clip.id = "c<1>";
  // The keys are given as size, content but come out as content, size: the written order does not
  // follow the order of insertion.
  clip.text = json::Object{{"size", 48.0}, {"content", "Hi"}};
  clip.transform = json::Object{};  // empty maps are left out like absent ones
  clip.effects = std::vector<json::Object>{};
  clip.volume = 0.5;
  // Only the duration is set, so curve, bend and fadeOut vanish from the output, whereas the
  // absent video is written as null.
  clip.audio.emplace().fade_in.emplace().duration = 1;
  // Raw text is compacted, not parsed and rewritten: the blanks go, but 2.50 keeps its trailing
  // zero.
  clip.origin = R"({ "k" : [1, 2.50] })";
  EXPECT_EQ(json::Marshal(clip).value(),
            R"({"id":"c\u003c1\u003e","mediaId":"","sourceId":"","start":0,"in":0,"out":0,)"
            R"("duration":0,"zIndex":null,"locked":null,"hidden":null,"speed":null,)"
            R"("text":{"content":"Hi","size":48},"volume":0.5,"muted":null,)"
            R"("audio":{"fadeIn":{"duration":1}},"video":null,"crop_position":null,)"
            R"("origin":{"k":[1,2.50]}})");
}

// Goes from JSON to a cut, to text, and to a second cut. Equal cuts show that writing lost nothing
// that was read.
TEST(MarshalCut, RoundTripsADecodedCut) {
  constexpr std::string_view kJson = R"({"id":"cut1","version":2,"source_compile_record_id":"",
    "created_at":"2024-05-01T10:00:00.123456789-05:30","data":{"timeline":{"schemaVersion":2,
    "fps":30,"tracks":[{"id":"t","kind":"audio","muted":true,"volume":150,"origin":"x",
    "transitions":[{"id":"tr","params":{"p":[1,"two",null]}}],"clips":[]}],
    "markers":[{"at":3}]},"media":[{"id":"m","url":"u","sourceName":"n","metadata":{"w":1}}],
    "format":{"name":"9:16","aspect_ratio":0.5625}}})";
  Cut first;
  ASSERT_TRUE(UnmarshalCut(kJson, first).has_value());
  const std::string written = MarshalCut(first).value();
  // Starts from a default cut and not a copy of the first, so a member missing from the written
  // text would make the two differ.
  Cut second;
  ASSERT_TRUE(UnmarshalCut(written, second).has_value()) << written;
  EXPECT_EQ(first, second) << written;
  // Writing the second cut must give the same text again, so the output is stable over repeated
  // saves.
  EXPECT_EQ(MarshalCut(second).value(), written);
  EXPECT_NE(written.find(R"("source_compile_record_id":"")"), std::string::npos)
      << "a present optional text is written even when empty";
  // The nine fraction digits and the -05:30 offset come back as given, not converted to UTC.
  EXPECT_NE(written.find(R"("created_at":"2024-05-01T10:00:00.123456789-05:30")"),
            std::string::npos);
}

}  // namespace
}  // namespace dr
