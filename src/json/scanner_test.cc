/*
 * Pins FirstValueLength with two tables of literal inputs, one pairing accepted text with the
 * length of its prefix and one pairing rejected text with its exact error message, so rewording a
 * message fails here. A third test builds runs of brackets to probe the nesting limit from both
 * sides.
 */
#include "json/scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace dr::json {
namespace {

TEST(FirstValueLength, FindsTheEndOfTheFirstValueOnly) {
  struct Case {
    std::string_view text;
    std::size_t length;
  };
  // Lengths count leading white space but not trailing: the last row gives 7, four white-space
  // bytes plus "[ ]", without the final space. Numbers and literals need no delimiter, so "01"
  // ends after its zero.
  const Case cases[] = {
      {"{}", 2},
      {"  {\"a\":[1,2,{\"b\":null}]}  trailing", 24},
      {"{\"a\":\"}\\\"]\"} {", 12},  // brackets and escaped quotes inside strings
      {"[] garbage \x01\xff", 2},
      {"{\"a\":1}{\"b\":2}", 7},
      {"123abc", 3},
      {"01", 1},
      {"-0.5e+3,", 7},
      {"truex", 4},
      {"null", 4},
      {"\"s\"tail", 3},
      {"\n\t\r [ ] ", 7},
  };
  for (const Case& c : cases) {
    std::expected<std::size_t, Error> length = FirstValueLength(c.text);
    // The assertion ends the test before *length could be read from a failed result; gtest
    // evaluates the streamed error() just on failure.
    ASSERT_TRUE(length.has_value()) << c.text << ": " << length.error().message;
    EXPECT_EQ(*length, c.length) << c.text;
  }
}

TEST(FirstValueLength, ReportsMissingTruncatedAndMalformedInput) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Text that stops inside a value is told apart from a wrong byte: "1e+" is an unexpected EOF,
  // "1ex" names the x. The last row quotes the byte 0xC3 alone, as U+00C3, which is C3 83 in
  // UTF-8.
  const Case cases[] = {
      {"", "EOF"},
      {" \n\t ", "EOF"},
      {"{", "unexpected EOF"},
      {"{\"cut\":", "unexpected EOF"},
      {"{\"a\":\"open", "unexpected EOF"},
      {"[1,", "unexpected EOF"},
      {"-", "unexpected EOF"},
      {"1.", "unexpected EOF"},
      {"1e+", "unexpected EOF"},
      {"tru", "unexpected EOF"},
      {"\"\\u12", "unexpected EOF"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\"}", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.e", "invalid character 'e' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"nul!", "invalid character '!' in literal null (expecting 'l')"},
      {"fals", "unexpected EOF"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
      {"\xc3\xa9", "invalid character '\xc3\x83' looking for beginning of value"},
  };
  for (const Case& c : cases) {
    std::expected<std::size_t, Error> length = FirstValueLength(c.text);
    ASSERT_FALSE(length.has_value()) << c.text;
    EXPECT_EQ(length.error().message, c.message) << c.text;
  }
}

TEST(FirstValueLength, LimitsNesting) {
  const std::string deep_ok(kMaxDepth, '[');
  EXPECT_EQ(FirstValueLength(deep_ok + std::string(kMaxDepth, ']')).value(), 2 * kMaxDepth);
  // None of these 1025 brackets is closed, yet the depth error is expected and not "unexpected
  // EOF", so the limit must apply as brackets open.
  const std::string too_deep(kMaxDepth + 1, '[');
  EXPECT_EQ(FirstValueLength(too_deep).error().message, "exceeded max depth");
}

}  // namespace
}  // namespace dr::json
