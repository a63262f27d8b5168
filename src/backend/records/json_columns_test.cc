/*
 * Checks the JSON column codecs without a database, by scanning hand-made column values and
 * comparing what Value writes as JSON text. The rules the types share, on refused value kinds,
 * null and malformed input, run over one table of type-erased readers. The remaining tests pin
 * what differs by type: which members are left out when empty, which keys stay, and whether a scan
 * merges into the record or clears it.
 */
#include "backend/records/json_columns.h"

#include <gtest/gtest.h>

#include <functional>

namespace dr {
namespace {

// A failed write or a value that is not bytes is recorded as a test failure and gives an empty
// string, so the calling test carries on without an exception.
std::string jsonOf(const std::expected<ColumnValue, Error>& value) {
  EXPECT_TRUE(value) << value.error().message;
  if (!value) return {};
  const auto* bytes = std::get_if<ColumnBytes>(&*value);
  EXPECT_NE(bytes, nullptr) << "writers give bytes, got " << ColumnTypeName(*value);
  return bytes ? bytes->data : std::string();
}

// One reader, type-erased, so the reader table runs over every type in one loop.
struct Reader {
  const char* type;
  std::function<Status(const ColumnValue&)> scan;
};

template <typename T>
Reader readerOf(const char* type) {
  // Each call scans into a new target, so no result depends on an earlier scan. As the types
  // differ, the member Scan is used where there is one and the free function otherwise.
  return {type, [](const ColumnValue& v) {
            T target{};
            if constexpr (requires { target.Scan(v); }) {
              return target.Scan(v);
            } else {
              return Scan(target, v);
            }
          }};
}

// The names are more than labels: the tests build the expected error messages from them and pick
// out SceneContext by name.
const Reader kReaders[] = {
    readerOf<StringList>("StringList"),
    readerOf<Gallery3DEntries>("Gallery3DEntries"),
    readerOf<VisualIdentity>("VisualIdentity"),
    readerOf<AIProfile>("AIProfile"),
    readerOf<ItemVisualIdentity>("ItemVisualIdentity"),
    readerOf<PlaceVisualIdentity>("PlaceVisualIdentity"),
    readerOf<SceneContext>("SceneContext"),
};

TEST(JsonColumnsTest, ReadersRefuseOtherValueKinds) {
  const std::pair<ColumnValue, const char*> kinds[] = {
      {std::int64_t{3}, "int64"}, {true, "bool"}, {2.5, "float64"}, {Timestamp{}, "time.Time"}};
  for (const auto& reader : kReaders) {
    for (const auto& [value, kind] : kinds) {
      Status s = reader.scan(value);
      ASSERT_FALSE(s) << reader.type << " took " << kind;
      // SceneContext words its error differently. For 2.5, VisualIdentity must answer "invalid
      // type for VisualIdentity: float64" and SceneContext "unsupported Scan, storing float64 into
      // *SceneContext".
      const std::string want =
          std::string(reader.type) == "SceneContext"
              ? std::string("unsupported Scan, storing ") + kind + " into *SceneContext"
              : std::string("invalid type for ") + reader.type + ": " + kind;
      EXPECT_EQ(s.error().message, want);
    }
  }
}

TEST(JsonColumnsTest, ReadersTakeNullAndEmptyInput) {
  for (const auto& reader : kReaders) {
    const bool scene = std::string(reader.type) == "SceneContext";
    EXPECT_TRUE(reader.scan(ColumnNull{})) << reader.type;
    // Null is accepted by all the readers, but zero-length input is not: SceneContext must refuse
    // it, so the expected result is false for that type and true for the others.
    EXPECT_EQ(bool(reader.scan(ColumnBytes{})), !scene) << reader.type << " from empty bytes";
    EXPECT_EQ(bool(reader.scan(std::string())), !scene) << reader.type << " from empty text";
    EXPECT_FALSE(reader.scan(std::string("{not json"))) << reader.type;
  }
}

TEST(JsonColumnsTest, StringListReadsEmptyAndWritesBrackets) {
  // Four ways to say nothing: a null column, zero bytes, and the JSON word null as text and as
  // bytes. Each must clear the old element, and the list is then written as [] and not as null.
  const ColumnValue inputs[] = {ColumnNull{}, ColumnBytes{}, std::string("null"),
                                ColumnBytes{"null"}};
  for (const auto& input : inputs) {
    StringList list = {"stale"};
    ASSERT_TRUE(Scan(list, input));
    EXPECT_TRUE(list.empty()) << ColumnTypeName(input);
    EXPECT_EQ(jsonOf(Value(list)), "[]");
  }
  StringList list;
  ASSERT_TRUE(Scan(list, ColumnBytes{R"(["a","b \"q\""])"}));
  EXPECT_EQ(list, (StringList{"a", "b \"q\""}));
  EXPECT_EQ(jsonOf(Value(list)), R"(["a","b \"q\""])");
}

TEST(JsonColumnsTest, RecordsDecodeOverTheCurrentMembers) {
  VisualIdentity identity;
  identity.physical_description = "tall";
  identity.hair = "red";
  // The JSON names only hair and accessories, so hair changes from red to black while
  // physical_description keeps "tall".
  ASSERT_TRUE(identity.Scan(std::string(R"({"hair":"black","accessories":["hat"]})")));
  EXPECT_EQ(identity.physical_description, "tall");
  EXPECT_EQ(identity.hair, "black");
  EXPECT_EQ(identity.accessories, StringList{"hat"});
  // Empty text does not merge like an object without keys would; it resets the whole record.
  ASSERT_TRUE(identity.Scan(std::string()));
  EXPECT_TRUE(identity.IsZero());
  // Gives the record something to lose, so the null scan below has to clear it.
  identity.eyes = "green";
  ASSERT_TRUE(identity.Scan(ColumnNull{}));
  EXPECT_EQ(identity, VisualIdentity{});
}

TEST(JsonColumnsTest, RecordsWriteOnlyFilledMembers) {
  EXPECT_EQ(jsonOf(VisualIdentity{}.Value()), "{}");
  EXPECT_EQ(jsonOf(AIProfile{}.Value()), "{}");
  EXPECT_EQ(jsonOf(ItemVisualIdentity{}.Value()), "{}");
  EXPECT_EQ(jsonOf(PlaceVisualIdentity{}.Value()), "{}");
  VisualIdentity identity;
  identity.eyes = "blue";
  identity.color_palette = {"teal"};
  // The comparison is on exact text, so it pins the order of the keys as well as the absence of
  // the unfilled ones.
  EXPECT_EQ(jsonOf(identity.Value()), R"({"eyes":"blue","color_palette":["teal"]})");
  AIProfile profile;
  profile.voice = "low";
  profile.default_mood = "calm";
  EXPECT_EQ(jsonOf(profile.Value()), R"({"voice":"low","default_mood":"calm"})");
}

TEST(JsonColumnsTest, SceneContextAlwaysHasItsThreeLists) {
  EXPECT_EQ(jsonOf(SceneContext{}.Value()), R"({"characters":[],"places":[],"items":[]})");
  SceneContext context;
  context.characters = {{"c1", "Ada"}};
  ASSERT_TRUE(context.Scan(ColumnNull{}));
  EXPECT_EQ(context, SceneContext{});
  // A list given as null and a list whose key is missing both read as empty, and both are written
  // back as [].
  ASSERT_TRUE(context.Scan(
      std::string(R"({"characters":[{"id":"c1","name":"Ada"}],"places":null})")));
  EXPECT_EQ(context.characters, (std::vector<ContextElement>{{"c1", "Ada"}}));
  EXPECT_TRUE(context.places.empty());
  EXPECT_EQ(jsonOf(context.Value()),
            R"({"characters":[{"id":"c1","name":"Ada"}],"places":[],"items":[]})");
}

TEST(JsonColumnsTest, GalleryEntriesKeepTheirRequiredKeys) {
  // source and created_at are not set here, yet their keys must still be written; the optional
  // ones must not be.
  Gallery3DEntry entry;
  entry.id = "g1";
  entry.kind = "glb";
  entry.url = "u";
  const Gallery3DEntries entries = {entry};
  const std::string text = jsonOf(Value(entries));
  EXPECT_EQ(text.find("thumbnail_url"), std::string::npos) << text;
  EXPECT_EQ(text.find("provider"), std::string::npos) << text;
  EXPECT_EQ(text.find("metadata"), std::string::npos) << text;
  // The quotes are part of the search, so "url" cannot be found inside a longer key such as
  // thumbnail_url.
  for (const char* key : {"\"id\"", "\"kind\"", "\"url\"", "\"source\"", "\"created_at\""}) {
    EXPECT_NE(text.find(key), std::string::npos) << key << " missing from " << text;
  }
  EXPECT_EQ(jsonOf(Value(Gallery3DEntries{})), "[]");
}

// A copy of `record` with one member changed.
template <typename R, typename F>
R with(F change) {
  R record{};
  change(record);
  return record;
}

TEST(JsonColumnsTest, IsZeroLooksAtEveryMember) {
  EXPECT_TRUE(VisualIdentity{}.IsZero());
  EXPECT_FALSE(with<VisualIdentity>([](auto& r) { r.notes = "n"; }).IsZero());
  // A list holding one empty string counts as filled: the length decides, not the content.
  EXPECT_FALSE(with<VisualIdentity>([](auto& r) { r.accessories = {""}; }).IsZero());
  EXPECT_TRUE(AIProfile{}.IsZero());
  EXPECT_FALSE(with<AIProfile>([](auto& r) { r.memory_notes = "m"; }).IsZero());
  EXPECT_TRUE(ItemVisualIdentity{}.IsZero());
  EXPECT_FALSE(with<ItemVisualIdentity>([](auto& r) { r.color_palette = {"red"}; }).IsZero());
  EXPECT_TRUE(PlaceVisualIdentity{}.IsZero());
  EXPECT_FALSE(with<PlaceVisualIdentity>([](auto& r) { r.landmarks = "tower"; }).IsZero());
}

}  // namespace
}  // namespace dr
