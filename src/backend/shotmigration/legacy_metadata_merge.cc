#include "backend/shotmigration/legacy_metadata_merge.h"

#include "json/raw_value.h"
#include "json/writer.h"

namespace dr::shotmigration {
namespace {

using json::RawObject;
using json::RawValue;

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

Status setEncoded(RawObject& object, const char* key,
                  std::expected<std::string, Error> encoded) {
  if (!encoded) return Fail(encoded.error());
  object[key] = RawValue{std::move(*encoded)};
  return {};
}

}  // namespace

Status mergeLegacyMetadataExtras(Shot& shot,
                                 const std::vector<StoryboardPanelReference>& dangling,
                                 const std::vector<StoryboardPanelReference>& malformed,
                                 const std::vector<std::string>& unresolved) {
  auto outer = decodeObject(shot.legacy_metadata, "legacy_metadata");
  if (!outer) return Fail(outer.error());
  std::string a2_text;
  if (auto it = outer->find("a2_migration"); it != outer->end()) {
    a2_text = json::RawText(it->second);
  }
  auto a2 = decodeObject(a2_text, "a2_migration");
  if (!a2) return Fail(a2.error());

  if (!dangling.empty()) {
    if (Status s = setEncoded(*a2, "dangling_references", encodeReferences(dangling)); !s) return s;
  }
  if (!malformed.empty()) {
    if (Status s = setEncoded(*a2, "malformed_references", encodeReferences(malformed)); !s) {
      return s;
    }
  }
  if (!unresolved.empty()) {
    if (Status s = setEncoded(*a2, "unresolved_media", encodeUrls(unresolved)); !s) return s;
  }
  if (Status s = setEncoded(*outer, "a2_migration", encodeObject(*a2)); !s) return s;
  auto merged = encodeObject(*outer);
  if (!merged) return Fail(merged.error());
  shot.legacy_metadata = std::move(*merged);
  return {};
}

}  // namespace dr::shotmigration
