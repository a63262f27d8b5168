/*
 * Checks decoding into free-form values and the folding of object keys. Texts go through Unmarshal
 * into a Value, which is compared with a hand-built one, with an exact error message, or by
 * walking its nesting. Table-driven tests hold input and expected result side by side and name the
 * failing input. EqualFold is called directly, since a free-form value has no member names to
 * match.
 */
#include "json/decoder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "json/scanner.h"

namespace dr::json {
namespace {

// A failure is recorded without stopping the test, so the caller still gets a Value to compare.
// The message is streamed only when the expectation fails, so error() is not called on a success.
Value MustDecode(std::string_view text) {
  Value value;
  Status s = Unmarshal(text, value);
  EXPECT_TRUE(s.has_value()) << text << ": " << s.error().message;
  return value;
}

TEST(UnmarshalValue, BuildsFreeFormValuesWithDoubleNumbers) {
  // The blank before the object and the word after it check that leading space is skipped and that
  // text after the first value is ignored.
  const Value value = MustDecode(R"( {"n": 3, "f": -2.5e1, "s": "x", "t": true, "z": null,
                                      "a": [1, [], {}], "o": {"k": "v"}} tail)");
  const Value expected(Object{{"n", 3.0},
                              {"f", -25.0},
                              {"s", "x"},
                              {"t", true},
                              {"z", nullptr},
                              {"a", Array{Value(1.0), Value(Array{}), Value(Object{})}},
                              {"o", Object{{"k", "v"}}}});
  EXPECT_EQ(value, expected);
  EXPECT_TRUE(value.as_object()->Find("n")->is_double());
  EXPECT_EQ(MustDecode("42"), Value(42.0));
  EXPECT_EQ(MustDecode("\"top\" more"), Value("top"));
}

TEST(UnmarshalValue, ResolvesEscapesAndRepairsText) {
  struct Case {
    std::string_view json;
    std::string_view text;
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20ac")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud800x")", "\xef\xbf\xbdx"},  // lone high surrogate
      {R"("\udc00\ud800\u0041")",
       "\xef\xbf\xbd\xef\xbf\xbd"
       "A"},                               // reversed pair
      {"\"bad\xff\"", "bad\xef\xbf\xbd"},  // invalid UTF-8
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MustDecode(c.json), Value(c.text)) << c.json;
  }
  // Keys are unescaped too.
  EXPECT_EQ(MustDecode(R"({"\u0061b":1})"), Value(Object{{"ab", 1.0}}));
}

TEST(UnmarshalValue, LaterDuplicateKeysWinInTheFirstPosition) {
  EXPECT_EQ(MustDecode(R"({"a":1,"b":2,"a":3})"), Value(Object{{"a", 3.0}, {"b", 2.0}}));

  // Past the small-object limit duplicates are resolved through a hash set.
  constexpr int kKeys = 5000;
  std::string json = "{";
  // Writes k0 to k4999 with their numbers, then the even keys again with a string. The object must
  // end with 5001 members: k0 holds "again", k1 still holds 1, and each key stays where it first
  // appeared.
  for (int i = 0; i < kKeys; ++i) json += fmt::format("\"k{}\":{},", i, i);
  for (int i = 0; i < kKeys; i += 2) json += fmt::format("\"k{}\":\"again\",", i);
  json += "\"last\":true}";
  const Value value = MustDecode(json);
  const Object* object = value.as_object();
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->size(), kKeys + 1);
  int index = 0;
  for (const Member& m : *object) {
    // The member after the numbered keys is "last", which does not follow their naming pattern.
    if (index == kKeys) break;
    ASSERT_EQ(m.key, fmt::format("k{}", index));
    if (index % 2 == 0) {
      EXPECT_EQ(m.value, Value("again")) << m.key;
    } else {
      EXPECT_EQ(m.value, Value(static_cast<double>(index))) << m.key;
    }
    ++index;
  }
}

TEST(UnmarshalValue, ReportsSyntaxAndRangeFailures) {
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  // Both 1e400 and 51e308000 are valid JSON numbers, so they pass the syntax check and fail on the
  // range of a double. An array element adds nothing to the path, hence "big" and not "big[0]".
  const Case cases[] = {
      {"", "EOF"},
      {"[1, 2", "unexpected EOF"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {R"({"big":[1e400]})", "json: cannot unmarshal number 1e400 into field big of type float64"},
      // Found by fuzzing: a key with a line break made the message two lines.
      {R"({"par\ns":{"f":51e308000}})",
       R"(json: cannot unmarshal number 51e308000 into field "par\ns".f of type float64)"},
      {R"({"a\u0001b":[1e400]})",
       R"(json: cannot unmarshal number 1e400 into field "a\x01b" of type float64)"},
  };
  for (const Case& c : cases) {
    Value value;
    Status s = Unmarshal(c.json, value);
    ASSERT_FALSE(s.has_value()) << c.json;
    EXPECT_EQ(s.error().message, c.message);
  }
}

TEST(UnmarshalValue, ReadsNestingUpToTheScannerLimit) {
  const std::string deepest = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  Value value;
  ASSERT_TRUE(Unmarshal(deepest, value).has_value());
  int depth = 0;
  // Counts the steps down to the innermost, empty array. The break skips the increment, so three
  // nested arrays would give 2, one less than their number.
  for (const Value* v = &value; v->is_array(); ++depth) {
    const Array& items = *v->as_array();
    if (items.empty()) break;
    v = &items[0];
  }
  EXPECT_EQ(depth, static_cast<int>(kMaxDepth) - 1);
  EXPECT_EQ(Unmarshal("[" + deepest + "]", value).error().message, "exceeded max depth");
}

TEST(EqualFold, IgnoresLetterCaseOnly) {
  struct Case {
    std::string_view key;
    std::string_view name;
    bool equal;
  };
  const Case cases[] = {
      {"fps", "fps", true},
      {"FPS", "fps", true},
      {"MediaID", "mediaId", true},
      {"media_id", "mediaId", false},
      {"aspect-ratio", "aspect_ratio", false},
      {"fp", "fps", false},
      {"\xc5\xbftart", "start", true},  // LATIN SMALL LETTER LONG S folds to s
      {"\xe2\x84\xaa"
       "ind",
       "kind", true},  // KELVIN SIGN folds to k
      {"\xc3\xa9", "e", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualFold(c.key, c.name), c.equal) << c.key << " vs " << c.name;
  }
}

}  // namespace
}  // namespace dr::json
