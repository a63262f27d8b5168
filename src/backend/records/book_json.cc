/*
 * Describes how the book records map to JSON. Each record type has a table that pairs members with
 * JSON names, and a JsonRecord overload that hands out the table together with the type's name.
 * The overloads are told apart by pointer type alone; the argument is unnamed and never read. A
 * new member needs an entry in its table, as nothing here derives the tables from the structs.
 */
#include "backend/records/book_json.h"

namespace dr {
namespace {

using json::Field;
using json::FieldSpec;
using json::kOmitEmpty;
using json::RecordSpec;

// Only the last three may be left out when empty, the same members that BookDesign::Valid accepts
// as empty.
constexpr FieldSpec<BookDesign> kBookDesignFields[] = {
    Field<&BookDesign::preset_id>("presetId"),
    Field<&BookDesign::page_preset_id>("pagePresetId"),
    Field<&BookDesign::paper_color>("paperColor"),
    Field<&BookDesign::ink_color>("inkColor"),
    Field<&BookDesign::accent_color>("accentColor"),
    Field<&BookDesign::body_font>("bodyFont"),
    Field<&BookDesign::heading_font>("headingFont"),
    Field<&BookDesign::panel_layout_id, kOmitEmpty>("panelLayoutId"),
    Field<&BookDesign::panel_style_id, kOmitEmpty>("panelStyleId"),
    Field<&BookDesign::page_sequence, kOmitEmpty>("pageSequence"),
};

// The kind of background decides which members are filled: a picture cover has no colour, and a
// plain one has no image or fit, so those are omitted when empty.
constexpr FieldSpec<ChapterPageBackground> kBackgroundFields[] = {
    Field<&ChapterPageBackground::type>("type"),
    Field<&ChapterPageBackground::color, kOmitEmpty>("color"),
    Field<&ChapterPageBackground::image_url, kOmitEmpty>("imageUrl"),
    Field<&ChapterPageBackground::fit, kOmitEmpty>("fit"),
};

// Position, size and rotation are not marked kOmitEmpty, because zero is a real value there: the
// cover shade has x and rotation 0.
constexpr FieldSpec<ChapterPageLayer> kLayerFields[] = {
    Field<&ChapterPageLayer::id>("id"),
    Field<&ChapterPageLayer::type>("type"),
    Field<&ChapterPageLayer::name, kOmitEmpty>("name"),
    Field<&ChapterPageLayer::parent_id, kOmitEmpty>("parentId"),
    Field<&ChapterPageLayer::visible, kOmitEmpty>("visible"),
    Field<&ChapterPageLayer::locked, kOmitEmpty>("locked"),
    Field<&ChapterPageLayer::x>("x"),
    Field<&ChapterPageLayer::y>("y"),
    Field<&ChapterPageLayer::width>("width"),
    Field<&ChapterPageLayer::height>("height"),
    Field<&ChapterPageLayer::rotation>("rotation"),
    Field<&ChapterPageLayer::z_index>("zIndex"),
    Field<&ChapterPageLayer::settings>("settings"),
};

constexpr FieldSpec<ChapterPage> kPageFields[] = {
    Field<&ChapterPage::id>("id"),
    Field<&ChapterPage::name>("name"),
    Field<&ChapterPage::order>("order"),
    Field<&ChapterPage::width_px>("widthPx"),
    Field<&ChapterPage::height_px>("heightPx"),
    Field<&ChapterPage::dpi>("dpi"),
    Field<&ChapterPage::preset>("preset"),
    Field<&ChapterPage::template_id>("templateId"),
    Field<&ChapterPage::background>("background"),
    Field<&ChapterPage::layers>("layers"),
    Field<&ChapterPage::metadata, kOmitEmpty>("metadata"),
};

// These names use underscores, unlike the camel case in the other tables. Renaming them for
// consistency would change the JSON format.
constexpr FieldSpec<BookPages> kBookPagesFields[] = {
    Field<&BookPages::front_cover, kOmitEmpty>("front_cover"),
    Field<&BookPages::back_cover, kOmitEmpty>("back_cover"),
};

}  // namespace

const RecordSpec<BookDesign>& JsonRecord(const BookDesign*) {
  // Static storage keeps the returned reference valid after the call; a plain local would leave it
  // dangling. The other overloads rely on the same.
  static constexpr RecordSpec<BookDesign> spec{"BookDesign", kBookDesignFields};
  return spec;
}

const RecordSpec<ChapterPageBackground>& JsonRecord(const ChapterPageBackground*) {
  static constexpr RecordSpec<ChapterPageBackground> spec{"ChapterPageBackground",
                                                          kBackgroundFields};
  return spec;
}

const RecordSpec<ChapterPageLayer>& JsonRecord(const ChapterPageLayer*) {
  static constexpr RecordSpec<ChapterPageLayer> spec{"ChapterPageLayer", kLayerFields};
  return spec;
}

const RecordSpec<ChapterPage>& JsonRecord(const ChapterPage*) {
  static constexpr RecordSpec<ChapterPage> spec{"ChapterPage", kPageFields};
  return spec;
}

const RecordSpec<BookPages>& JsonRecord(const BookPages*) {
  static constexpr RecordSpec<BookPages> spec{"BookPages", kBookPagesFields};
  return spec;
}

}  // namespace dr
