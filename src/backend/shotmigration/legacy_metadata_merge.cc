/*
 * Adds entries to the "a2_migration" object inside a shot's legacy metadata. Both public functions
 * encode their lists into named entries and pass them to mergeIntoMigrationObject, which decodes
 * the outer and inner objects, sets the entries and encodes both again. Other keys at either level
 * are kept.
 */
#include "backend/shotmigration/legacy_metadata_merge.h"

#include "json/raw_value.h"
#include "json/writer.h"

namespace dr::shotmigration {
namespace {

using json::RawObject;
using json::RawValue;

// Empty text counts as an empty object, so a shot without metadata, or metadata without
// "a2_migration", starts from nothing instead of failing.
std::expected<RawObject, Error> decodeObject(std::string_view text, std::string_view what) {
  RawObject object;
  if (text.empty()) return object;
  if (Status s = json::Unmarshal(text, object); !s) {
    return Failf("shotmigration: decode {} for merge: {}", what, s.error().message);
  }
  return object;
}

// std::map keeps the keys in ascending byte order.
std::expected<std::string, Error> encodeObject(const RawObject& object) {
  return json::Marshal(object);
}

std::expected<std::string, Error> encodeReferences(
    const std::vector<StoryboardPanelReference>& references) {
  json::Writer w;
  w.BeginArray();
  for (const StoryboardPanelReference& ref : references) {
    w.BeginObject();
    w.Key("entity_type");
    w.String(ref.entity_type);
    w.Key("entity_id");
    w.String(ref.entity_id);
    w.EndObject();
  }
  w.EndArray();
  return std::move(w).Finish();
}

std::expected<std::string, Error> encodeUrls(const std::vector<std::string>& urls) {
  json::Writer w;
  w.BeginArray();
  for (const std::string& url : urls) w.String(url);
  w.EndArray();
  return std::move(w).Finish();
}

std::expected<std::string, Error> encodeCutTexts(const std::vector<CutText>& cut) {
  RawObject texts;
  for (const CutText& t : cut) {
    auto encoded = json::Marshal(t.full);
    if (!encoded) return Fail(encoded.error());
    // The text is already encoded JSON, so it is stored raw; a second encoding would quote it
    // again. If a column is listed twice, the later text wins.
    texts[t.column] = RawValue{std::move(*encoded)};
  }
  return encodeObject(texts);
}

// A member of "a2_migration" and its JSON text (or the error of writing it).
using Entry = std::pair<const char*, std::expected<std::string, Error>>;

// Sets `entries` in the shot's "a2_migration" object; the shot is unchanged on failure.
Status mergeIntoMigrationObject(Shot& shot, std::vector<Entry> entries) {
  auto outer = decodeObject(shot.legacy_metadata, "legacy_metadata");
  if (!outer) return Fail(outer.error());
  std::string a2_text;
  if (auto it = outer->find("a2_migration"); it != outer->end()) {
    a2_text = json::RawText(it->second);
  }
  auto a2 = decodeObject(a2_text, "a2_migration");
  if (!a2) return Fail(a2.error());
  for (auto& [key, encoded] : entries) {
    // An encoding error held in an entry surfaces here, while only local copies have changed.
    if (!encoded) return Fail(encoded.error());
    (*a2)[key] = RawValue{std::move(*encoded)};
  }
  auto a2_merged = encodeObject(*a2);
  if (!a2_merged) return Fail(a2_merged.error());
  (*outer)["a2_migration"] = RawValue{std::move(*a2_merged)};
  auto merged = encodeObject(*outer);
  if (!merged) return Fail(merged.error());
  // The only write to the shot, made once nothing can fail any more.
  shot.legacy_metadata = std::move(*merged);
  return {};
}

}  // namespace

Status mergeLegacyMetadataExtras(Shot& shot, const std::vector<StoryboardPanelReference>& dangling,
                                 const std::vector<StoryboardPanelReference>& malformed,
                                 const std::vector<std::string>& unresolved) {
  std::vector<Entry> entries;
  if (!dangling.empty()) entries.emplace_back("dangling_references", encodeReferences(dangling));
  if (!malformed.empty()) entries.emplace_back("malformed_references", encodeReferences(malformed));
  if (!unresolved.empty()) entries.emplace_back("unresolved_media", encodeUrls(unresolved));
  // Runs even with no entries: empty metadata then becomes {"a2_migration":{}}.
  return mergeIntoMigrationObject(shot, std::move(entries));
}

Status mergeCutTexts(Shot& shot, const std::vector<CutText>& cut) {
  std::vector<Entry> entries;
  // A "truncated" entry from an earlier call is replaced, not extended.
  entries.emplace_back("truncated", encodeCutTexts(cut));
  return mergeIntoMigrationObject(shot, std::move(entries));
}

}  // namespace dr::shotmigration
