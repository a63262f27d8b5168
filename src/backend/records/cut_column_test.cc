/*
 * Checks how a cut is written to its column and read back, with the expected JSON spelled out in
 * full. The writing tests cover filled-in defaults, a record that already has its parts, and a
 * failure of the JSON writer. The reading tests scan into one record several times to show what is
 * kept and what is cleared, then run a table of inputs that must fail with an exact message.
 */
#include <gtest/gtest.h>

#include "backend/records/cut_column.h"

namespace dr {
namespace {

// The grading object is written even when every number in it is zero, so each expected text below
// includes it.
constexpr std::string_view kZeroGrading =
    R"("color_grading":{"brightness":0,"contrast":0,"saturation":0,"temperature":0,"tint":0,)"
    R"("vibrance":0})";

// A value of another kind yields a marker text, so the comparison fails with a readable message
// instead of dereferencing null.
std::string ColumnText(const ColumnValue& value) {
  const auto* bytes = std::get_if<ColumnBytes>(&value);
  return bytes == nullptr ? "<not bytes>" : bytes->data;
}

TEST(CutDataValue, WritesTheDefaultTimelineAndAnEmptyMediaList) {
  const CutData data;
  EXPECT_EQ(ColumnText(Value(data).value()),
            R"({"timeline":{"schemaVersion":2,"fps":30,"width":1920,"height":1080,)"
            R"("aspectRatio":"16:9","tracks":[]},"media":[],)" +
                std::string(kZeroGrading) + "}");
}

TEST(CutDataValue, WritesTheRecordAsItIs) {
  CutData data;
  // Once a timeline is present, no defaults are merged into it: only fps is set, so width and
  // height stay 0 and the tracks come out as null rather than [].
  data.timeline.emplace().fps = 25;
  MediaSource& media = data.media.emplace().emplace_back();
  media.id = "m";
  media.duration = 2.5;
  data.format = VideoFormat{"", "1:1", 1, 1080, 1080, ""};
  EXPECT_EQ(ColumnText(Value(data).value()),
            R"({"timeline":{"fps":25,"width":0,"height":0,"aspectRatio":"","tracks":null},)"
            R"("media":[{"id":"m","type":"","url":"","duration":2.5}],)" +
                std::string(kZeroGrading) +
                R"(,"format":{"id":"","name":"1:1","aspect_ratio":1,"width":1080,"height":1080,)"
                R"("description":""}})");
}

TEST(CutDataValue, ReturnsAWritingFailure) {
  CutData data;
  // JSON has no form for NaN, which makes this a simple way to force the writer to fail.
  data.color_grading.tint = std::numeric_limits<double>::quiet_NaN();
  std::expected<ColumnValue, Error> value = Value(data);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message, "json: unsupported value: NaN");
}

TEST(CutDataScan, ReadsNullBytesAndText) {
  CutData data;
  const VideoFormat kept{"", "kept", 0, 0, 0, ""};
  data.format = kept;
  ASSERT_TRUE(Scan(data, std::string("{}")).has_value());
  EXPECT_EQ(data.timeline, DefaultTimeline());
  EXPECT_EQ(data.media, std::vector<MediaSource>{});
  EXPECT_EQ(data.format, kept) << "members the JSON lacks are kept";

  // This scan works on the record left by the previous one, so the default fps of 30 is replaced
  // by 24.
  ASSERT_TRUE(Scan(data, ColumnBytes{R"({"timeline":{"fps":24},"media":[{"id":"a"}]})"}));
  EXPECT_EQ(data.timeline->fps, 24);
  EXPECT_EQ(data.media->at(0).id, "a");

  // Null clears the record completely, including the format kept so far, and fills in no defaults,
  // unlike "{}" above.
  ASSERT_TRUE(Scan(data, ColumnNull{}).has_value());
  EXPECT_EQ(data, CutData{});
  EXPECT_FALSE(data.timeline.has_value());
}

TEST(CutDataScan, RefusesOtherValueKindsAndBadJson) {
  struct Case {
    ColumnValue value;
    std::string_view message;
  };
  // Empty text counts as broken JSON here, not as null, hence the EOF case.
  const Case cases[] = {
      {std::int64_t{7}, "invalid type for CutData: int64"},
      {2.5, "invalid type for CutData: float64"},
      {true, "invalid type for CutData: bool"},
      {Timestamp{}, "invalid type for CutData: time.Time"},
      {std::string(""), "EOF"},
      {ColumnBytes{R"({"timeline":{"fps":"30"}})"},
       "json: cannot unmarshal string into field timeline.fps of type int64"},
  };
  for (const Case& c : cases) {
    CutData data;
    Status s = Scan(data, c.value);
    ASSERT_FALSE(s.has_value()) << c.message;
    EXPECT_EQ(s.error().message, c.message);
  }
}

}  // namespace
}  // namespace dr
