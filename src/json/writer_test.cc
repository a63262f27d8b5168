/*
 * Pins the exact text that the JSON writing code produces for numbers, quoted strings and whole
 * documents, and the messages of writes that fail. The first two tests feed tables of cases to the
 * free functions FormatNumber and AppendQuoted. The others drive a Writer call by call and then
 * take its result from Finish, which is called on an rvalue and yields either the text or an
 * error.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dr::json {
namespace {

// The cases on both sides of a switch fix where the notation changes: 1e-6 and 1e20 are still
// written out in digits, while 1e-7 and 1e21 take an exponent. Negative zero keeps its sign.
TEST(FormatNumber, WritesTheShortestExactDecimalLikeGo) {
  struct Case {
    double number;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {30, "30"},
      {-12, "-12"},
      {0.1, "0.1"},
      {1.7777777777777777, "1.7777777777777777"},
      {29.97, "29.97"},
      {1e-6, "0.000001"},
      {0.0025, "0.0025"},
      {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-2.5e22, "-2.5e+22"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    // The fallback text turns a missing result into a readable mismatch.
    EXPECT_EQ(FormatNumber(c.number).value_or("<none>"), c.text) << c.text;
  }
  EXPECT_FALSE(FormatNumber(std::nan("")).has_value());
  EXPECT_FALSE(FormatNumber(std::numeric_limits<double>::infinity()).has_value());
}

TEST(AppendQuoted, EscapesLikeGo) {
  struct Case {
    std::string_view text;
    bool escape_html;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"plain", true, R"("plain")"},
      {"a\"b\\c/d", true, R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", true, R"("\b\f\n\r\t")"},
      {std::string_view("\x01\x1f\x00", 3), true, R"("\u0001\u001f\u0000")"},
      {"<b>&", true, R"("\u003cb\u003e\u0026")"},
      {"<b>&", false, R"("<b>&")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", false, R"("\u2028|\u2029")"},
      {"bad\xff!", true, R"("bad\ufffd!")"},
      {"caf\xc3\xa9 \x7f", true, "\"caf\xc3\xa9 \x7f\""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendQuoted(out, c.text, c.escape_html);
    EXPECT_EQ(out, c.quoted) << c.text;
  }
}

TEST(Writer, WritesCompactJsonWithMembersInGivenOrder) {
  Writer w;
  w.BeginObject();
  w.Key("Plate");
  w.Bool(true);
  w.Key("Text");
  w.String("a<b");
  w.Key("Width");
  w.Int(1920);
  w.Key("Size");
  w.Number(72.5);
  w.Key("List");
  w.BeginArray();
  w.Null();
  w.BeginObject();
  w.EndObject();
  w.BeginArray();
  w.EndArray();
  w.EndArray();
  w.Key("Raw");
  // Blanks between tokens are dropped, but the one inside "a b" has to survive.
  w.RawJson(" { \"k\" : [ 1 , \"a b\" ] } ");
  w.EndObject();
  EXPECT_EQ(std::move(w).Finish().value(),
            R"({"Plate":true,"Text":"a\u003cb","Width":1920,"Size":72.5,"List":[null,{},[]],)"
            R"("Raw":{"k":[1,"a b"]}})");
}

// Keys sort by byte value at both levels, so "C" (0x43) comes before "a" (0x61); array elements
// keep their order.
TEST(Writer, SortsTheKeysOfFreeFormObjects) {
  const Value value(Object{{"b", 1.5},
                           {"a", Array{Value(std::int64_t{2}), Value("x")}},
                           {"C", Object{{"z", nullptr}, {"y", true}}}});
  Writer w;
  w.Write(value);
  EXPECT_EQ(std::move(w).Finish().value(), R"({"C":{"y":true,"z":null},"a":[2,"x"],"b":1.5})");
}

TEST(Writer, FailsOnNumbersJsonCannotHoldAndOnBadRawText) {
  struct Case {
    void (*write)(Writer&);
    std::string_view message;
  };
  const Case cases[] = {
      {[](Writer& w) { w.Number(std::nan("")); }, "json: unsupported value: NaN"},
      {[](Writer& w) { w.Number(-std::numeric_limits<double>::infinity()); },
       "json: unsupported value: -Inf"},
      {[](Writer& w) { w.RawJson("{\"a\":"); }, "json: invalid raw JSON value: unexpected EOF"},
      {[](Writer& w) { w.RawJson("1 2"); }, "json: invalid raw JSON value: text after the value"},
  };
  for (const Case& c : cases) {
    Writer w;
    // The write itself reports nothing here; the error is kept in the writer until Finish.
    c.write(w);
    std::expected<std::string, Error> text = std::move(w).Finish();
    ASSERT_FALSE(text.has_value()) << c.message;
    EXPECT_EQ(text.error().message, c.message);
  }
}

}  // namespace
}  // namespace dr::json
