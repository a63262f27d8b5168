/*
 * Builds the shared column groups and joins them into full column lists. UniverseEntityTable puts
 * its fixed columns first and hands the rest to Columns, which appends group after group, so the
 * order of the groups is the order of the declaration.
 */
#include "backend/schema/common_columns.h"

#include <fmt/format.h>

namespace dr::schema {

// The defaults apply on insert only; a writer that changes a row must set updated_at itself.
std::vector<Column> TimestampColumns() {
  return {{"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
          {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}};
}

std::vector<Column> SoftDeleteTimestampColumns() {
  std::vector<Column> columns = TimestampColumns();
  columns.push_back({"deleted_at", Of(Type::kTimestamp), ""});
  return columns;
}

// {0} repeats the one argument, so the name goes into the SQL as it is, unquoted, and must be a
// plain identifier. Both 0 and 100 pass.
std::string FocalPointCheck(std::string_view column) {
  return fmt::format("CHECK ({0} IS NULL OR ({0} >= 0 AND {0} <= 100))", column);
}

std::vector<Column> FocalPointColumns() {
  return {{"focal_point_x", Of(Type::kDouble), FocalPointCheck("focal_point_x")},
          {"focal_point_y", Of(Type::kDouble), FocalPointCheck("focal_point_y")}};
}

// '{}' is the empty array in PostgreSQL's notation here, not a JSON object.
std::vector<Column> GalleryColumns() {
  return {{"gallery_images", Of(Type::kTextArray), "NOT NULL DEFAULT '{}'"},
          {"gallery_videos", Of(Type::kTextArray), "NOT NULL DEFAULT '{}'"},
          {"gallery_audios", Of(Type::kTextArray), "NOT NULL DEFAULT '{}'"}};
}

// front is taken by value and grows in place; duplicate names are not detected.
std::vector<Column> Columns(std::vector<Column> front,
                            std::initializer_list<std::vector<Column>> groups) {
  for (const auto& group : groups) front.insert(front.end(), group.begin(), group.end());
  return front;
}

// name also forms the index name: "places" gives idx_places_universe.
RecordTable UniverseEntityTable(const std::string& name, std::vector<Column> own) {
  return {
      .name = name,
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"universe_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"name", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"description", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"profile_image", Of(Type::kText), ""},
              {"reference_image", Of(Type::kText), ""},
              {"gallery_3d", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
          },
          {own, GalleryColumns(), FocalPointColumns(), SoftDeleteTimestampColumns()}),
      .primary_key = {"id"},
      .indexes = {{.name = "idx_" + name + "_universe",
                   .columns = {"universe_id"},
                   .unique = false,
                   .where = ""}},
  };
}

}  // namespace dr::schema
