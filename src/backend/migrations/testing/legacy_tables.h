// Fixture tables for the data conversion tests and benchmarks: the entity tables in their
// legacy shape (URL columns, galleries as text arrays, 3D galleries as JSON), users with plans
// and token usages, each with only the columns the conversions read or write, typed for the
// handle's engine (TEXT[] / JSONB / TIMESTAMPTZ on PostgreSQL) and created when missing; the
// media tables are those of migration 023.
//
// Rows(db, sql, args) returns every row of a query as "a|b|c" lines (null as "NULL") for
// compact expectations.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::testing {

// The column types of legacy text arrays, JSON and times as the handle's engine spells them.
struct LegacyTypes {
  std::string_view array, json, time;
};
LegacyTypes LegacyTypesOf(const db::Handle& db);
// "gallery_images <array>, gallery_videos <array>, gallery_audios <array>".
std::string LegacyGalleryColumns(const LegacyTypes& types);

[[nodiscard]] Status CreateLegacyEntityTables(const db::Handle& db);
[[nodiscard]] Status CreateMediaTables(const db::Handle& db);

// A value as Rows writes it: null as NULL, flags as true/false, times in RFC 3339.
std::string CellText(const ColumnValue& value);

[[nodiscard]] std::expected<std::vector<std::string>, Error> Rows(const db::Handle& db,
                                                                  std::string_view sql,
                                                                  const db::Args& args = {});

}  // namespace dr::migrations::testing
