/*
 * Converts the descriptive records and lists to and from JSON columns. The field tables name each
 * member's key and say which members are left out when empty; the JsonRecord functions hand those
 * tables to the JSON binder. Every Value goes through JsonBytes, while the Scan functions share
 * scanList or scanRecord, apart from SceneContext, which has rules of its own. A new member has to
 * be added to its table, and also to IsZero where the record has one.
 */
#include "backend/records/json_columns.h"

#include <algorithm>

#include "backend/records/internal/json_bytes.h"
#include "base/column_value.h"
#include "json/decoder.h"

namespace dr {

using json::Field;
using json::kOmitEmpty;

// The strings are the keys in stored columns. If one is renamed, text written earlier no longer
// fills that member.
constexpr json::FieldSpec<VisualIdentity> kVisualIdentityFields[] = {
    Field<&VisualIdentity::physical_description, kOmitEmpty>("physical_description"),
    Field<&VisualIdentity::age_appearance, kOmitEmpty>("age_appearance"),
    Field<&VisualIdentity::body_type, kOmitEmpty>("body_type"),
    Field<&VisualIdentity::height, kOmitEmpty>("height"),
    Field<&VisualIdentity::hair, kOmitEmpty>("hair"),
    Field<&VisualIdentity::eyes, kOmitEmpty>("eyes"),
    Field<&VisualIdentity::skin_tone, kOmitEmpty>("skin_tone"),
    Field<&VisualIdentity::clothing, kOmitEmpty>("clothing"),
    Field<&VisualIdentity::accessories, kOmitEmpty>("accessories"),
    Field<&VisualIdentity::color_palette, kOmitEmpty>("color_palette"),
    Field<&VisualIdentity::silhouette, kOmitEmpty>("silhouette"),
    Field<&VisualIdentity::notes, kOmitEmpty>("notes"),
};

constexpr json::FieldSpec<AIProfile> kAIProfileFields[] = {
    Field<&AIProfile::voice, kOmitEmpty>("voice"),
    Field<&AIProfile::voice_descriptor, kOmitEmpty>("voice_descriptor"),
    Field<&AIProfile::behavior_descriptor, kOmitEmpty>("behavior_descriptor"),
    Field<&AIProfile::speaking_rules, kOmitEmpty>("speaking_rules"),
    Field<&AIProfile::forbidden_knowledge, kOmitEmpty>("forbidden_knowledge"),
    Field<&AIProfile::memory_notes, kOmitEmpty>("memory_notes"),
    Field<&AIProfile::default_mood, kOmitEmpty>("default_mood"),
};

constexpr json::FieldSpec<ItemVisualIdentity> kItemVisualIdentityFields[] = {
    Field<&ItemVisualIdentity::physical_description, kOmitEmpty>("physical_description"),
    Field<&ItemVisualIdentity::form_factor, kOmitEmpty>("form_factor"),
    Field<&ItemVisualIdentity::size_scale, kOmitEmpty>("size_scale"),
    Field<&ItemVisualIdentity::material_finish, kOmitEmpty>("material_finish"),
    Field<&ItemVisualIdentity::color_palette, kOmitEmpty>("color_palette"),
    Field<&ItemVisualIdentity::wear_condition, kOmitEmpty>("wear_condition"),
    Field<&ItemVisualIdentity::silhouette, kOmitEmpty>("silhouette"),
    Field<&ItemVisualIdentity::notes, kOmitEmpty>("notes"),
};

constexpr json::FieldSpec<PlaceVisualIdentity> kPlaceVisualIdentityFields[] = {
    Field<&PlaceVisualIdentity::physical_description, kOmitEmpty>("physical_description"),
    Field<&PlaceVisualIdentity::architecture, kOmitEmpty>("architecture"),
    Field<&PlaceVisualIdentity::lighting, kOmitEmpty>("lighting"),
    Field<&PlaceVisualIdentity::terrain, kOmitEmpty>("terrain"),
    Field<&PlaceVisualIdentity::scale, kOmitEmpty>("scale"),
    Field<&PlaceVisualIdentity::color_palette, kOmitEmpty>("color_palette"),
    Field<&PlaceVisualIdentity::landmarks, kOmitEmpty>("landmarks"),
    Field<&PlaceVisualIdentity::notes, kOmitEmpty>("notes"),
};

// Both members may be left out, so an element with neither id nor name is written as {}.
constexpr json::FieldSpec<ContextElement> kContextElementFields[] = {
    Field<&ContextElement::id, kOmitEmpty>("id"),
    Field<&ContextElement::name, kOmitEmpty>("name"),
};

// None of these is marked kOmitEmpty, so the three keys are written even for an empty scene.
constexpr json::FieldSpec<SceneContext> kSceneContextFields[] = {
    Field<&SceneContext::characters>("characters"),
    Field<&SceneContext::places>("places"),
    Field<&SceneContext::items>("items"),
};

// The unmarked members are written even when empty; only thumbnail_url, provider and metadata may
// be missing from an entry.
constexpr json::FieldSpec<Gallery3DEntry> kGallery3DEntryFields[] = {
    Field<&Gallery3DEntry::id>("id"),
    Field<&Gallery3DEntry::kind>("kind"),
    Field<&Gallery3DEntry::url>("url"),
    Field<&Gallery3DEntry::thumbnail_url, kOmitEmpty>("thumbnail_url"),
    Field<&Gallery3DEntry::source>("source"),
    Field<&Gallery3DEntry::provider, kOmitEmpty>("provider"),
    Field<&Gallery3DEntry::metadata, kOmitEmpty>("metadata"),
    Field<&Gallery3DEntry::created_at>("created_at"),
};

// Defines the JsonRecord overload for one type. #Type turns the type's name into the record name,
// and the static spec lives as long as the program, so returning a reference to it is valid.
#define DR_JSON_RECORD(Type, fields)                                      \
  const json::RecordSpec<Type>& JsonRecord(const Type*) {                 \
    static constexpr json::RecordSpec<Type> spec{#Type, fields};          \
    return spec;                                                          \
  }

// These stay outside the unnamed namespace because the header declares them for use by other
// records.
DR_JSON_RECORD(VisualIdentity, kVisualIdentityFields)
DR_JSON_RECORD(AIProfile, kAIProfileFields)
DR_JSON_RECORD(ItemVisualIdentity, kItemVisualIdentityFields)
DR_JSON_RECORD(PlaceVisualIdentity, kPlaceVisualIdentityFields)
DR_JSON_RECORD(ContextElement, kContextElementFields)
DR_JSON_RECORD(SceneContext, kSceneContextFields)
DR_JSON_RECORD(Gallery3DEntry, kGallery3DEntryFields)

#undef DR_JSON_RECORD

namespace {

using records_internal::JsonBytes;

// Null and empty input give an empty list; JSON null does too.
template <typename List>
[[nodiscard]] Status scanList(List& list, const ColumnValue& value, std::string_view type_name) {
  // A value of the wrong kind returns before the list is touched. After that the list is cleared
  // ahead of decoding, so old elements are gone even when the JSON turns out to be bad.
  auto text = ColumnText(value, type_name);
  if (!text) return Fail(text.error());
  list.clear();
  if (!*text || (*text)->empty()) return {};
  return json::Unmarshal(**text, list);
}

// Null and empty input clear the record; JSON is decoded over the current members.
template <typename Record>
[[nodiscard]] Status scanRecord(Record& record, const ColumnValue& value,
                                std::string_view type_name) {
  // There are three outcomes: a wrong kind leaves the record alone, null or empty input resets it,
  // and JSON changes only the members it names. A record with hair "red" that reads
  // {"eyes":"blue"} ends up with both, so scan into a fresh record when old members must not show
  // through.
  auto text = ColumnText(value, type_name);
  if (!text) return Fail(text.error());
  // The null check has to come first, because reaching through an empty optional is undefined.
  if (!*text || (*text)->empty()) {
    record = Record{};
    return {};
  }
  return json::Unmarshal(**text, record);
}

// Takes pointers so that no string or list is copied for the check. all_of is true for an empty
// range, so a record without list members can pass {} for the second group.
bool allEmpty(std::initializer_list<const std::string*> texts,
              std::initializer_list<const StringList*> lists) {
  return std::all_of(texts.begin(), texts.end(), [](const auto* t) { return t->empty(); }) &&
         std::all_of(lists.begin(), lists.end(), [](const auto* l) { return l->empty(); });
}

}  // namespace

// StringList and Gallery3DEntries are aliases of std::vector and cannot have member functions, so
// their column forms are free functions.
std::expected<ColumnValue, Error> Value(const StringList& list) { return JsonBytes(list); }
std::expected<ColumnValue, Error> Value(const Gallery3DEntries& entries) {
  return JsonBytes(entries);
}
std::expected<ColumnValue, Error> VisualIdentity::Value() const { return JsonBytes(*this); }
std::expected<ColumnValue, Error> AIProfile::Value() const { return JsonBytes(*this); }
std::expected<ColumnValue, Error> ItemVisualIdentity::Value() const { return JsonBytes(*this); }
std::expected<ColumnValue, Error> PlaceVisualIdentity::Value() const { return JsonBytes(*this); }
std::expected<ColumnValue, Error> SceneContext::Value() const { return JsonBytes(*this); }

// The name passed on appears in the error text: an integer column gives "invalid type for
// StringList: int64".
Status Scan(StringList& list, const ColumnValue& value) {
  return scanList(list, value, "StringList");
}
Status Scan(Gallery3DEntries& entries, const ColumnValue& value) {
  return scanList(entries, value, "Gallery3DEntries");
}
// This and the next three differ only in the name used for errors; the reset and merge rules are
// those of scanRecord.
Status VisualIdentity::Scan(const ColumnValue& value) {
  return scanRecord(*this, value, "VisualIdentity");
}
Status AIProfile::Scan(const ColumnValue& value) {
  return scanRecord(*this, value, "AIProfile");
}
Status ItemVisualIdentity::Scan(const ColumnValue& value) {
  return scanRecord(*this, value, "ItemVisualIdentity");
}
Status PlaceVisualIdentity::Scan(const ColumnValue& value) {
  return scanRecord(*this, value, "PlaceVisualIdentity");
}

// Kept apart from scanRecord for two reasons: a wrong kind is reported in different words, and
// empty input is not treated like null.
Status SceneContext::Scan(const ColumnValue& value) {
  auto text = ColumnText(value, "SceneContext");
  if (!text) {
    // The error from ColumnText is dropped on purpose of this wording; only the kind of the value
    // is carried over.
    return Failf("unsupported Scan, storing {} into *SceneContext", ColumnTypeName(value));
  }
  // Only null resets the record here. Empty text goes on to the decoder and comes back as its
  // error.
  if (!*text) {
    *this = SceneContext{};
    return {};
  }
  // Lists that the JSON leaves null come out empty, which is how they are kept.
  return json::Unmarshal(**text, *this);
}

// Emptiness is judged by length alone: a text of one space, or a list holding a single empty
// string, makes the record non-zero. A member left out of these groups would be ignored, and a
// record with only that member set would pass as empty.
bool VisualIdentity::IsZero() const {
  const VisualIdentity& v = *this;
  return allEmpty({&v.physical_description, &v.age_appearance, &v.body_type, &v.height, &v.hair,
                   &v.eyes, &v.skin_tone, &v.clothing, &v.silhouette, &v.notes},
                  {&v.accessories, &v.color_palette});
}

// All the members are texts, speaking_rules and forbidden_knowledge included, so the list group is
// empty.
bool AIProfile::IsZero() const {
  const AIProfile& p = *this;
  return allEmpty({&p.voice, &p.voice_descriptor, &p.behavior_descriptor, &p.speaking_rules,
                   &p.forbidden_knowledge, &p.memory_notes, &p.default_mood},
                  {});
}

// color_palette is the only list among the eight members; the other seven belong in the text
// group.
bool ItemVisualIdentity::IsZero() const {
  const ItemVisualIdentity& v = *this;
  return allEmpty({&v.physical_description, &v.form_factor, &v.size_scale, &v.material_finish,
                   &v.wear_condition, &v.silhouette, &v.notes},
                  {&v.color_palette});
}

// landmarks is a single text here, not a list, so it is checked in the first group.
bool PlaceVisualIdentity::IsZero() const {
  const PlaceVisualIdentity& v = *this;
  return allEmpty({&v.physical_description, &v.architecture, &v.lighting, &v.terrain, &v.scale,
                   &v.landmarks, &v.notes},
                  {&v.color_palette});
}

}  // namespace dr
