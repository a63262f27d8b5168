// The column forms of the records' JSON members: each type is written to its column as JSON
// text in bytes (Value) and read back from whatever the driver hands over (Scan).
//
// Readers take null, bytes or text; any other value kind fails with "invalid type for <Type>:
// <kind>" ("unsupported Scan, storing <kind> into *SceneContext" for SceneContext). A JSON
// decoding failure is returned as the JSON reader reports it. Writers fail only when the JSON
// writer does. Members are left out of the JSON when empty, except where noted.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/column_value.h"
#include "base/error.h"
#include "base/timestamp.h"
#include "json/value.h"

namespace dr {

// A JSON array of strings.
using StringList = std::vector<std::string>;

struct VisualIdentity {
  std::string physical_description;  // "physical_description"
  std::string age_appearance;        // "age_appearance"
  std::string body_type;             // "body_type"
  std::string height;                // "height"
  std::string hair;                  // "hair"
  std::string eyes;                  // "eyes"
  std::string skin_tone;             // "skin_tone"
  std::string clothing;              // "clothing"
  StringList accessories;            // "accessories"
  StringList color_palette;          // "color_palette"
  std::string silhouette;            // "silhouette"
  std::string notes;                 // "notes"
  // The record as a JSON object ("{}" when all empty), in bytes.
  [[nodiscard]] std::expected<ColumnValue, Error> Value() const;
  // Null and empty input clear every member; JSON is decoded over the current members, so keys
  // that are missing leave their members as they were.
  [[nodiscard]] Status Scan(const ColumnValue& value);
  // True when every text member is empty and every list member has no elements.
  bool IsZero() const;
  friend bool operator==(const VisualIdentity&, const VisualIdentity&) = default;
};

struct AIProfile {
  std::string voice;                // "voice"
  std::string voice_descriptor;     // "voice_descriptor"
  std::string behavior_descriptor;  // "behavior_descriptor"
  std::string speaking_rules;       // "speaking_rules"
  std::string forbidden_knowledge;  // "forbidden_knowledge"
  std::string memory_notes;         // "memory_notes"
  std::string default_mood;         // "default_mood"
  // The record as a JSON object ("{}" when all empty), in bytes.
  [[nodiscard]] std::expected<ColumnValue, Error> Value() const;
  // Null and empty input clear every member; JSON is decoded over the current members, so keys
  // that are missing leave their members as they were.
  [[nodiscard]] Status Scan(const ColumnValue& value);
  // True when every text member is empty and every list member has no elements.
  bool IsZero() const;
  friend bool operator==(const AIProfile&, const AIProfile&) = default;
};

struct ItemVisualIdentity {
  std::string physical_description;  // "physical_description"
  std::string form_factor;           // "form_factor"
  std::string size_scale;            // "size_scale"
  std::string material_finish;       // "material_finish"
  StringList color_palette;          // "color_palette"
  std::string wear_condition;        // "wear_condition"
  std::string silhouette;            // "silhouette"
  std::string notes;                 // "notes"
  // The record as a JSON object ("{}" when all empty), in bytes.
  [[nodiscard]] std::expected<ColumnValue, Error> Value() const;
  // Null and empty input clear every member; JSON is decoded over the current members, so keys
  // that are missing leave their members as they were.
  [[nodiscard]] Status Scan(const ColumnValue& value);
  // True when every text member is empty and every list member has no elements.
  bool IsZero() const;
  friend bool operator==(const ItemVisualIdentity&, const ItemVisualIdentity&) = default;
};

struct PlaceVisualIdentity {
  std::string physical_description;  // "physical_description"
  std::string architecture;          // "architecture"
  std::string lighting;              // "lighting"
  std::string terrain;               // "terrain"
  std::string scale;                 // "scale"
  StringList color_palette;          // "color_palette"
  std::string landmarks;             // "landmarks"
  std::string notes;                 // "notes"
  // The record as a JSON object ("{}" when all empty), in bytes.
  [[nodiscard]] std::expected<ColumnValue, Error> Value() const;
  // Null and empty input clear every member; JSON is decoded over the current members, so keys
  // that are missing leave their members as they were.
  [[nodiscard]] Status Scan(const ColumnValue& value);
  // True when every text member is empty and every list member has no elements.
  bool IsZero() const;
  friend bool operator==(const PlaceVisualIdentity&, const PlaceVisualIdentity&) = default;
};

struct ContextElement {
  std::string id;    // "id"
  std::string name;  // "name"
  friend bool operator==(const ContextElement&, const ContextElement&) = default;
};

// The three lists are always written, as arrays (never null).
struct SceneContext {
  std::vector<ContextElement> characters;  // "characters"
  std::vector<ContextElement> places;      // "places"
  std::vector<ContextElement> items;       // "items"
  // Always the three keys with arrays, in bytes.
  [[nodiscard]] std::expected<ColumnValue, Error> Value() const;
  // Null gives three empty lists; empty input is a decoding error; lists the JSON leaves out
  // or null come out empty.
  [[nodiscard]] Status Scan(const ColumnValue& value);
  friend bool operator==(const SceneContext&, const SceneContext&) = default;
};

struct Gallery3DEntry {
  std::string id;                       // "id", always written
  std::string kind;                     // "kind", always written
  std::string url;                      // "url", always written
  std::string thumbnail_url;            // "thumbnail_url"
  std::string source;                   // "source", always written
  std::string provider;                 // "provider"
  std::optional<json::Object> metadata;  // "metadata"
  Timestamp created_at;                 // "created_at", always written
  friend bool operator==(const Gallery3DEntry&, const Gallery3DEntry&) = default;
};

using Gallery3DEntries = std::vector<Gallery3DEntry>;

// The member tables of the JSON binder, so that records holding these types as members
// (a character's JSON, say) write and read them the same way.
namespace json {
template <typename R>
struct RecordSpec;
}  // namespace json
const json::RecordSpec<VisualIdentity>& JsonRecord(const VisualIdentity*);
const json::RecordSpec<AIProfile>& JsonRecord(const AIProfile*);
const json::RecordSpec<ItemVisualIdentity>& JsonRecord(const ItemVisualIdentity*);
const json::RecordSpec<PlaceVisualIdentity>& JsonRecord(const PlaceVisualIdentity*);
const json::RecordSpec<ContextElement>& JsonRecord(const ContextElement*);
const json::RecordSpec<SceneContext>& JsonRecord(const SceneContext*);
const json::RecordSpec<Gallery3DEntry>& JsonRecord(const Gallery3DEntry*);

// The lists' column forms: written as a JSON array ("[]" when empty); null, empty input and
// JSON null read as an empty list.
[[nodiscard]] std::expected<ColumnValue, Error> Value(const StringList& list);
[[nodiscard]] std::expected<ColumnValue, Error> Value(const Gallery3DEntries& entries);
[[nodiscard]] Status Scan(StringList& list, const ColumnValue& value);
[[nodiscard]] Status Scan(Gallery3DEntries& entries, const ColumnValue& value);

}  // namespace dr
