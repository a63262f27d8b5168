// The column codecs through real rows: written with Value, stored by the engine (jsonb and
// text[] on PostgreSQL, TEXT on SQLite), read back and decoded with Scan.
#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/records/json_columns.h"
#include "backend/records/string_array.h"

namespace dr {
namespace {

// One table serves the tests here: doc takes what the JSON codecs write, names what the text-array
// codec writes. Both columns are nullable, and only their SQL types differ between engines.
class ColumnRoundTripTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so without this
    // check the table would still be created after it.
    if (IsSkipped() || HasFatalFailure()) return;
    const bool pg = db().IsPostgres();
    ASSERT_TRUE(db().Exec(std::string("CREATE TABLE columns (id INTEGER PRIMARY KEY, doc ") +
                          (pg ? "JSONB" : "TEXT") + ", names " + (pg ? "TEXT[]" : "TEXT") + ")"));
  }

  // Stores `value` in `column` of a new row and returns what the engine hands back.
  ColumnValue roundTrip(const char* column, const std::expected<ColumnValue, Error>& value) {
    // ASSERT macros need a function that returns void, so problems are recorded with EXPECT and a
    // null value is returned instead.
    EXPECT_TRUE(value) << value.error().message;
    if (!value) return ColumnNull{};
    // Ids count up from 1, so a test can store several values and each SELECT still finds just its
    // own row.
    const std::int64_t id = ++next_id_;
    // A placeholder can bind a value but not a column name, so the name is spliced in; callers
    // pass literals. The column not named stays NULL.
    auto stored = db().Exec(std::string("INSERT INTO columns (id, ") + column + ") VALUES (?, ?)",
                            {id, *value});
    EXPECT_TRUE(stored) << stored.error().message;
    auto rows = db().Query(std::string("SELECT ") + column + " FROM columns WHERE id = ?", {id});
    EXPECT_TRUE(rows) << rows.error().message;
    if (!rows || rows->empty()) return ColumnNull{};
    return rows->values[0][0];
  }

  template <typename T>
  void expectRoundTrip(const T& original) {
    T back{};
    Status scanned;
    // Records have Value and Scan as members, while the list types use free functions; the choice
    // is made at compile time.
    if constexpr (requires { original.Value(); }) {
      scanned = back.Scan(roundTrip("doc", original.Value()));
    } else {
      scanned = Scan(back, roundTrip("doc", Value(original)));
    }
    ASSERT_TRUE(scanned) << scanned.error().message;
    // Decoded values are compared, not text, because JSONB keeps neither spacing nor key order.
    EXPECT_EQ(back, original);
  }

 private:
  std::int64_t next_id_ = 0;
};

TEST_P(ColumnRoundTripTest, JsonColumnsComeBackEqual) {
  expectRoundTrip(StringList{"a", "b \"c\"", "ünï"});
  expectRoundTrip(StringList{});

  VisualIdentity identity;
  identity.physical_description = "tall";
  identity.accessories = {"hat", "cane"};
  identity.notes = "<notes & more>";
  expectRoundTrip(identity);

  AIProfile profile;
  profile.voice = "low";
  profile.forbidden_knowledge = "the ending";
  expectRoundTrip(profile);

  ItemVisualIdentity item;
  item.form_factor = "sword";
  item.color_palette = {"steel"};
  expectRoundTrip(item);

  PlaceVisualIdentity place;
  place.terrain = "dunes";
  expectRoundTrip(place);

  SceneContext context;
  context.places = {{"p1", "Harbour"}};
  expectRoundTrip(context);

  Gallery3DEntry entry;
  entry.id = "g1";
  entry.kind = "splat";
  entry.url = "https://cdn.example/g1.splat";
  entry.source = "generated";
  entry.metadata = json::Object{{"frames", 12.0}};
  expectRoundTrip(Gallery3DEntries{entry});
}

TEST_P(ColumnRoundTripTest, NullColumnsScanAsEmpty) {
  ColumnValue null = roundTrip("doc", ColumnValue(ColumnNull{}));
  // Old content is put in first, so a Scan that did nothing on null would fail the check.
  StringList list{"stale"};
  ASSERT_TRUE(Scan(list, null));
  EXPECT_TRUE(list.empty());
  SceneContext context;
  context.items = {{"i", "x"}};
  ASSERT_TRUE(context.Scan(null));
  EXPECT_EQ(context, SceneContext{});
}

TEST_P(ColumnRoundTripTest, TextArrayComesBackEqual) {
  // Quotes, backslashes, commas and braces are syntax in a PostgreSQL array literal. Unquoted, an
  // empty element, outer spaces or the word NULL would be lost, trimmed or read as a null element.
  const StringArray cases[] = {
      StringArray{{"a", "b"}},
      StringArray{{"say \"hi\"", "back\\slash", "comma,inside", "{braces}"}},
      StringArray{{"", " padded ", "NULL"}},
      StringArray{},
  };
  for (const auto& original : cases) {
    const ColumnValue stored = roundTrip("names", original.Value());
    StringArray back;
    Status scanned = back.Scan(stored);
    ASSERT_TRUE(scanned) << scanned.error().message;
    EXPECT_EQ(back, original) << "stored as " << std::get<std::string>(stored);
  }
}

// A TEST_P body runs only for the parameters its suite is instantiated with.
DR_INSTANTIATE_ENGINE_TESTS(ColumnRoundTripTest);

}  // namespace
}  // namespace dr
