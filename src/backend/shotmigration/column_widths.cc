/*
 * Fits text to the varchar widths declared by the shot tables. Inserts have long values cut in
 * place, with the full text returned to the caller, while entity references are kept whole,
 * trimmed or refused. Both paths look widths up through declaredWidth and test them with fits.
 */
#include "backend/shotmigration/column_widths.h"

#include "backend/schema/shots.h"
#include "base/strings.h"

namespace dr::shotmigration {
namespace {

// No width means no limit. Otherwise the text fits when its prefix of `width` characters is the
// whole text.
bool fits(std::string_view text, std::optional<std::size_t> width) {
  return !width || Utf8Prefix(text, *width).size() == text.size();
}

}  // namespace

std::optional<std::size_t> declaredWidth(const schema::RecordTable& table,
                                         std::string_view column) {
  for (const schema::Column& c : table.columns) {
    if (c.name != column) continue;
    if (c.type.type != schema::Type::kVarchar) return std::nullopt;
    return static_cast<std::size_t>(c.type.length);
  }
  // An unknown column gives the same answer as one that is not a varchar, so its text is left
  // uncut.
  return std::nullopt;
}

std::vector<CutText> cutToDeclaredWidths(db::InsertStatement& insert,
                                         const schema::RecordTable& table) {
  std::vector<CutText> cut;
  for (std::size_t i = 0; i < insert.columns.size() && i < insert.values.size(); ++i) {
    auto* text = std::get_if<std::string>(&insert.values[i]);
    if (text == nullptr) continue;
    const std::optional<std::size_t> width = declaredWidth(table, insert.columns[i]);
    if (fits(*text, width)) continue;
    // The width is set here, since fits accepts any text without one. The prefix is copied before
    // the original is moved out below.
    std::string kept(Utf8Prefix(*text, *width));
    cut.push_back({insert.columns[i], std::exchange(*text, std::move(kept))});
  }
  return cut;
}

std::optional<StoryboardPanelReference> storableReference(const StoryboardPanelReference& ref) {
  const schema::RecordTable& table = schema::ShotEntityReferencesTable();
  const std::optional<std::size_t> type_width = declaredWidth(table, "entity_type");
  const std::optional<std::size_t> id_width = declaredWidth(table, "entity_id");
  if (fits(ref.entity_type, type_width) && fits(ref.entity_id, id_width)) return ref;
  StoryboardPanelReference trimmed{std::string(TrimSpace(ref.entity_type)),
                                   std::string(TrimSpace(ref.entity_id))};
  if (fits(trimmed.entity_type, type_width) && fits(trimmed.entity_id, id_width)) return trimmed;
  return std::nullopt;
}

}  // namespace dr::shotmigration
