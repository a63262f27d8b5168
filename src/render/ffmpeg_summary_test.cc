#include "render/ffmpeg_summary.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

TEST(SummarizeFFmpegOutputTest, LastFiveNonBlankLinesTrimmedAndJoined) {
  struct Case {
    const char* name;
    std::string text;
    std::string summary;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"only white space", " \n\r\n\t ", ""},
      {"one line", "  Invalid argument  \n", "Invalid argument"},
      {"carriage returns and blank lines", "a\r\n\r\n  \nb\r\n", "a | b"},
      {"more than five", "1\n2\n3\n4\n5\n6\n7\n", "3 | 4 | 5 | 6 | 7"},
      {"exactly five", "1\n2\n3\n4\n5", "1 | 2 | 3 | 4 | 5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summarizeFFmpegOutput(c.text), c.summary) << c.name;
  }
}

TEST(SummarizeFFmpegOutputTest, KeepsTheLast400BytesEvenInsideACharacter) {
  // Five lines of 100 bytes: 500 + 4 * 3 separator bytes, of which the last 400 remain.
  std::string text;
  for (char c : std::string("abcde")) text += std::string(100, c) + "\n";
  const std::string summary = summarizeFFmpegOutput(text);
  ASSERT_EQ(summary.size(), 400u);
  const std::string joined = std::string(100, 'a') + " | " + std::string(100, 'b') + " | " +
                             std::string(100, 'c') + " | " + std::string(100, 'd') + " | " +
                             std::string(100, 'e');
  EXPECT_EQ(summary, joined.substr(joined.size() - 400));

  // "é" is two bytes: 200 of them and one more byte lose the first byte of the first "é".
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xc3\xa9";
  accents += "x";
  const std::string cut = summarizeFFmpegOutput(accents);
  ASSERT_EQ(cut.size(), 400u);
  EXPECT_EQ(cut, accents.substr(1));
  EXPECT_EQ(cut[0], '\xa9');
}

}  // namespace
}  // namespace dr
