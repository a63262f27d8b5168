#include "json/value_end.h"

#include <gtest/gtest.h>

#include <string>

namespace dr::json {
namespace {

// The number of bytes after which the tracker first reports completion, feeding `text` in
// pieces of `piece` bytes; 0 when it never does.
std::size_t completesAfter(std::string_view text, std::size_t piece) {
  ValueEnd state;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::string_view chunk = text.substr(at, piece);
    for (std::size_t n = 1; n <= chunk.size(); ++n) {
      ValueEnd probe = state;
      if (FeedValueEnd(probe, chunk.substr(0, n))) return at + n;
    }
    FeedValueEnd(state, chunk);
  }
  return 0;
}

TEST(ValueEnd, CompletesAtTheByteThatEndsTheFirstValue) {
  struct Case {
    std::string_view text;
    std::size_t complete_after;  // 0: not complete within the text
  };
  const Case cases[] = {
      {R"({"a":1} trailing)", 7},
      {R"(  [1, [2, {"b": "]}"}], 3] {)", 26},
      {R"({"s":"quote \" brace } bracket ] backslash \\"}x)", 47},
      {R"("a \\\" b" x)", 10},
      {"true false", 4},
      {"nullx", 4},
      {"false", 5},
      {"-12.5e+3 ", 9},  // a number ends at the first byte after it
      {"12", 0},         // ... or at the end of the input
      {"}", 1},          // not a value: the decoder reports it
      {R"({"a":[)", 0},
      {" \n\t", 0},
      {R"({"a":"}")", 0},
      {"{]", 2},  // unbalanced: complete, the scanner finds the fault
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {c.text.size(), std::size_t{1}, std::size_t{3}}) {
      EXPECT_EQ(completesAfter(c.text, piece), c.complete_after)
          << c.text << " in pieces of " << piece;
    }
  }
}

TEST(ValueEnd, DeepNestingIsCounted) {
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  ValueEnd state;
  EXPECT_FALSE(FeedValueEnd(state, std::string_view(deep).substr(0, 9999)));
  EXPECT_TRUE(FeedValueEnd(state, "]"));
}

}  // namespace
}  // namespace dr::json
