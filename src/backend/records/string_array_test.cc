/*
 * Covers writing array literals, reading them back, and the JSON form that the same column may
 * hold. The tables of cases run from whole column values down to the bare splitter, so a failure
 * shows which layer changed. Scan and ScanArrayElements are tested apart because they treat an
 * unquoted NULL differently.
 */
#include "backend/records/string_array.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

using Items = std::vector<std::string>;

TEST(StringArrayTest, WritesQuotedLiteral) {
  EXPECT_EQ(StringArray{}.Value().value(), ColumnValue(std::string("{}")));
  // The elements hold the characters with a meaning in a literal: a comma, double quotes and a
  // backslash. Reading the result back shows that writing and splitting agree on the escapes.
  const StringArray array{{"a,b", "say \"hi\"", "back\\slash"}};
  const ColumnValue literal = array.Value().value();
  EXPECT_EQ(literal, ColumnValue(std::string(R"({"a,b","say \"hi\"","back\\slash"})")));
  StringArray back;
  ASSERT_TRUE(back.Scan(literal));
  EXPECT_EQ(back, array);
}

TEST(StringArrayTest, ReadsLiteralsAndJson) {
  struct Case {
    ColumnValue input;
    Items want;
  };
  // Text and bytes are both accepted. Scan keeps an unquoted NULL as the text "NULL" and keeps the
  // blank before b, and the bytes null are decoded as JSON null, which gives an empty list.
  const Case cases[] = {
      {ColumnNull{}, {}},
      {std::string("{}"), {}},
      {std::string(R"({"",x})"), {"", "x"}},
      {ColumnBytes{"{a,NULL, b}"}, {"a", "NULL", " b"}},
      {std::string(R"(["j1","j2"])"), {"j1", "j2"}},
      {ColumnBytes{"null"}, {}},
  };
  for (const auto& c : cases) {
    // Starts with an old element, so a case that expects an empty list proves that Scan clears it.
    StringArray array{{"stale"}};
    Status s = array.Scan(c.input);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(array.items, c.want);
  }
}

TEST(StringArrayTest, RefusesOtherInput) {
  StringArray array{{"kept"}};
  Status kind = array.Scan(std::int64_t{1});
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().message, "invalid type for StringArray");
  EXPECT_FALSE(array.Scan(std::string("[1,2]")));
  EXPECT_FALSE(array.UnmarshalJSON("{\"a\":1}"));
  // One list went through all three failures, so this shows that none of them touched it.
  EXPECT_EQ(array.items, Items{"kept"});
}

TEST(SplitPostgreSQLArrayTest, SplitsAtUnquotedCommas) {
  struct Case {
    const char* inner;
    Items want;
  };
  // Empty input gives one empty element and a lone comma gives two: there is one more element than
  // there are separating commas.
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {",", {"", ""}},
      {R"("a,b",c)", {"a,b", "c"}},
      {R"("x\"y",z\\)", {"x\"y", "z\\"}},
      {R"(\,a)", {",a"}},
      {R"("",x)", {"", "x"}},
      {" a , b ", {" a ", " b "}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitPostgreSQLArray(c.inner), c.want) << c.inner;
}

TEST(ScanArrayElementsTest, TellsTheNullElementFromItsText) {
  using Elements = std::vector<std::optional<std::string>>;
  struct Case {
    ColumnValue input;
    Elements want;
  };
  // The mixed literal puts the spellings side by side: NULL is null in any case and with blanks
  // around it, while quotes or a backslash make it text, and "" is an empty string. The bytes case
  // has a real tab and line break, which must come through unchanged.
  const Case cases[] = {
      {ColumnNull{}, {}},
      {std::string("{}"), {}},
      {std::string(R"({a,NULL, null ,"NULL",N\ULL,""})"),
       {"a", std::nullopt, std::nullopt, "NULL", "NULL", ""}},
      {ColumnBytes{"{\"tab\there\",new\nline}"}, {"tab\there", "new\nline"}},
      {std::string(R"(["NULL","x"])"), {"NULL", "x"}},
  };
  for (const auto& c : cases) {
    auto got = ScanArrayElements(c.input);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
  EXPECT_FALSE(ScanArrayElements(std::string("[1,2]")));
  // Text without braces goes to the JSON decoder, so ordinary words are an error and not a list of
  // one element.
  EXPECT_FALSE(ScanArrayElements(std::string("not a list")));
  auto kind = ScanArrayElements(std::int64_t{1});
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().message, "invalid type for StringArray");
}

}  // namespace
}  // namespace dr
