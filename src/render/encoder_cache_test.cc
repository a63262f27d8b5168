/*
 * Checks the cache through its public functions, on real files in a scratch directory. The tests
 * share one sample entry with a failed and a passed encoder test, and pass the clock in as an
 * argument, so ageing needs no waiting.
 */
#include "render/encoder_cache.h"

#include <gtest/gtest.h>

#include "render/testing/scratch_dir.h"

namespace dr {
namespace {

using std::chrono::hours;
using Time = std::chrono::system_clock::time_point;

// Whole seconds, because the file keeps test times to the second; a fraction would be lost and the
// equality checks below would fail.
const Time kNow = Time(std::chrono::seconds(1'750'000'000));

EncoderCacheEntry anEntry() {
  EncoderCacheEntry entry;
  // The space in the path and the odd nanoseconds show that both survive the text format.
  entry.ffmpeg = {"/opt/ffmpeg 7/bin/ffmpeg", 1'700'000'000'123'456'789, 412'000};
  entry.listed = std::vector<std::string>{"h264_nvenc", "h264_vaapi"};
  entry.tests["h264_nvenc"] = {false, kNow - hours(2)};
  entry.tests["h264_vaapi"] = {true, kNow - hours(2)};
  return entry;
}

TEST(EncoderCacheTest, AnEntryReadsBackForTheSameProgramOnly) {
  ScratchDir dir;
  const EncoderCacheEntry entry = anEntry();
  ASSERT_TRUE(writeEncoderCache(dir / "cache", entry));
  EXPECT_EQ(readEncoderCache(dir / "cache", entry.ffmpeg, kNow), entry);

  EncoderCacheEntry empty = entry;
  // An empty list must come back as an empty list, not as "not asked yet".
  empty.listed = std::vector<std::string>{};
  empty.tests.clear();
  ASSERT_TRUE(writeEncoderCache(dir / "cache", empty));
  EXPECT_EQ(readEncoderCache(dir / "cache", entry.ffmpeg, kNow), empty);

  struct Case {
    const char* name;
    FFmpegIdentity other;
  };
  const FFmpegIdentity& same = entry.ffmpeg;
  // Each case changes one field of the identity, so a match on the other two is shown not to be
  // enough.
  const Case cases[] = {
      {"modified", {same.path, same.modifiedNs + 1, same.size}},
      {"resized", {same.path, same.modifiedNs, same.size + 1}},
      {"another path", {"/usr/bin/ffmpeg", same.modifiedNs, same.size}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readEncoderCache(dir / "cache", c.other, kNow), std::nullopt) << c.name;
  }
}

TEST(EncoderCacheTest, FailedTestsAreForgottenAfterADayAndPassesKept) {
  ScratchDir dir;
  EncoderCacheEntry entry = anEntry();
  ASSERT_TRUE(writeEncoderCache(dir.path(), entry));
  // The failure was two hours old at kNow, so it is 22 hours old here and still believed.
  const auto read = readEncoderCache(dir.path(), entry.ffmpeg, kNow + hours(20));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->tests.size(), 2u);
  // Now it is 32 hours old and dropped, while the pass of the same age stays.
  const auto later = readEncoderCache(dir.path(), entry.ffmpeg, kNow + hours(30));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->tests.count("h264_nvenc"), 0u);
  EXPECT_TRUE(later->tests.at("h264_vaapi").worked);
  EXPECT_EQ(later->listed, entry.listed);
}

TEST(EncoderCacheTest, APathWithALineBreakIsNotKept) {
  ScratchDir dir;
  EncoderCacheEntry entry = anEntry();
  entry.ffmpeg.path = "/opt/ff\nmpeg";
  EXPECT_FALSE(writeEncoderCache(dir.path(), entry));
}

TEST(EncoderCacheTest, TheDirectoryFollowsXdgCacheHomeElseHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string directory;
  };
  const Case cases[] = {
      {"/x/cache", "/home/me", "/x/cache/desktop-render"},
      {nullptr, "/home/me", "/home/me/.cache/desktop-render"},
      {"", "/home/me", "/home/me/.cache/desktop-render"},
      {"relative/cache", "/home/me", "/home/me/.cache/desktop-render"},
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoderCacheDirectory(c.xdg, c.home), c.directory)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace dr
