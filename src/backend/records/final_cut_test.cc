/*
 * Checks the helpers of an exported cut: the file extension, the display name, the download
 * counter and the lookup of shares. Each case starts from a default record and sets only the
 * members that the helper reads.
 */
#include "backend/records/final_cut.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

TEST(FinalCut, ExtensionFollowsTheExactExportFormat) {
  struct Case {
    std::string format;
    std::string extension;
  };
  const Case cases[] = {{"avi", ".avi"}, {"mov", ".mov"}, {"mp4", ".mp4"},
                        {"MOV", ".mp4"}, {"", ".mp4"},    {"webm", ".mp4"}};
  for (const Case& c : cases) {
    FinalCut cut;
    cut.export_settings.format = c.format;
    EXPECT_EQ(cut.GetFileExtension(), c.extension) << c.format;
  }
}

// The ten-byte id is cut to eight, the three-byte id is used whole, and a name takes precedence
// over both.
TEST(FinalCut, DisplayNameFallsBackToTheIdPrefix) {
  FinalCut cut;
  cut.id = "0123456789";
  EXPECT_EQ(cut.GetDisplayName(), "Exported Cut 01234567");
  cut.id = "abc";
  EXPECT_EQ(cut.GetDisplayName(), "Exported Cut abc");
  cut.name = "Trailer";
  EXPECT_EQ(cut.GetDisplayName(), "Trailer");
}

TEST(FinalCut, SharesAreFoundByExactPlatform) {
  FinalCut cut;
  cut.IncrementDownloadCount();
  cut.IncrementDownloadCount();
  EXPECT_EQ(cut.download_count, 2);

  // Taken before the shares are added, so it is a lower bound for their timestamps.
  const auto before = std::chrono::system_clock::now();
  cut.AddSocialShare("youtube", "https://y.test/1", "1");
  cut.AddSocialShare("youtube", "https://y.test/2", "2");
  cut.AddSocialShare("tiktok", "https://t.test/3", "3");

  // Two shares are on this platform; the lookup must return the one added first.
  const SocialMediaShare* first = cut.GetSocialShare("youtube");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->share_id, "1");
  EXPECT_EQ(first->status, "");
  EXPECT_EQ(first->status_note, "");
  EXPECT_GE(first->shared_at.utc, before);
  EXPECT_EQ(cut.GetSocialShare("YouTube"), nullptr);
  EXPECT_EQ(cut.GetSocialShare("instagram"), nullptr);

  // The non-const lookup returns the stored element, not a copy, so the change shows up in the
  // list.
  cut.GetSocialShare("tiktok")->status = "posted";
  EXPECT_EQ(cut.social_shares[2].status, "posted");
}

}  // namespace
}  // namespace dr
