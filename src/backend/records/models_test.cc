/*
 * Checks that focal-point coordinates are read and written as a pair, and that the record-to-table
 * list has no duplicates.
 */
#include "backend/records/models.h"

#include <gtest/gtest.h>

#include <set>

#include "backend/records/table_names.h"

namespace dr {
namespace {

TEST(FocalPointTest, NeedsBothCoordinates) {
  struct Case {
    std::optional<double> x, y;
    std::optional<FocalPoint> want;
  };
  // With only one coordinate, such as x 0.25 and no y, the result is no point, not one with a zero
  // filled in.
  const Case cases[] = {
      {0.25, 0.75, FocalPoint{0.25, 0.75}},
      {0.25, std::nullopt, std::nullopt},
      {std::nullopt, 0.75, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Character character;
    character.focal_point_x = c.x;
    character.focal_point_y = c.y;
    EXPECT_EQ(character.GetFocalPoint(), c.want);
  }
}

TEST(FocalPointTest, SetWritesOrClearsBoth) {
  Place place;
  // Set first, so that the clearing below has something to remove.
  place.SetFocalPoint(FocalPoint{0.1, 0.9});
  EXPECT_EQ(place.focal_point_x, 0.1);
  EXPECT_EQ(place.focal_point_y, 0.9);
  place.SetFocalPoint(std::nullopt);
  EXPECT_FALSE(place.focal_point_x);
  EXPECT_FALSE(place.focal_point_y);
}

TEST(TableNameTest, EveryRecordHasItsOwnTable) {
  EXPECT_EQ(TableName<Shot>(), "shots");
  EXPECT_EQ(TableName<FinalCutProvenance>(), "final_cut_provenance");
  EXPECT_EQ(TableName<ShotMedia>(), "shot_media");
  EXPECT_EQ(TableName<TempUpload>(), "temp_uploads");
  std::set<std::string_view> records, tables;
  for (const auto& entry : kRecordTables) {
    records.insert(entry.record);
    tables.insert(entry.table);
  }
  // Sets drop repeats: two records sharing a table would leave 49 table names against 50 entries.
  // Adding a record means raising this count.
  EXPECT_EQ(kRecordTables.size(), 50u);
  EXPECT_EQ(records.size(), kRecordTables.size());
  EXPECT_EQ(tables.size(), kRecordTables.size());
}

}  // namespace
}  // namespace dr
