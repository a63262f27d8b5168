// Text for the shot model's bounded columns. A varchar(n) column holds at most n characters on
// PostgreSQL (a longer value fails its statement, and with it the sequence) and any length on
// SQLite. The backfill cuts such text to n characters on both engines, never inside a UTF-8
// character, so that both give the same rows; the caller keeps the full text where the row has
// room for it (a shot's legacy metadata). The widths are read from the tables' declarations
// (backend/schema/shots.h), the same ones that create the columns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/insert.h"
#include "backend/records/storyboard_panel_metadata.h"
#include "backend/schema/record_table.h"

namespace dr::shotmigration {

// A value cut to its column's width, with the text it had before.
struct CutText {
  std::string column;
  std::string full;
  friend bool operator==(const CutText&, const CutText&) = default;
};

// The width `table` declares for `column` when it is a varchar, else nullopt.
std::optional<std::size_t> declaredWidth(const schema::RecordTable& table, std::string_view column);

// Cuts every text value of `insert` that is longer than its column's declared width; returns
// the columns it cut, in column order, with their full text.
std::vector<CutText> cutToDeclaredWidths(db::InsertStatement& insert,
                                         const schema::RecordTable& table);

// The reference as shot_entity_references can hold it: as stored when that fits, else trimmed
// (the form the entity was looked up by); nullopt when even the trimmed form is too wide, since
// a cut id would name another entity.
std::optional<StoryboardPanelReference> storableReference(const StoryboardPanelReference& ref);

}  // namespace dr::shotmigration
