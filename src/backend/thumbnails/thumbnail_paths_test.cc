/*
 * Exercises the path helpers against a fresh uploads root for each test, first with tables of
 * inputs and then with real files and symbolic links. The fixture points UPLOADS_PATH at that root
 * and offers a directory beside it as the forbidden area. A refusal shows as an empty path or key,
 * and removals are judged by what remains on disk.
 */
#include "backend/thumbnails/thumbnail_paths.h"

#include "backend/media/backend_url.h"
#include "backend/thumbnails/testing/thumbnail_fixture.h"

namespace dr {
namespace {

namespace fs = std::filesystem;
using thumbnail_testing::UploadsRootTest;

class ThumbnailPathsTest : public UploadsRootTest {};

TEST_F(ThumbnailPathsTest, ConvertURLToFilePathStaysBelowTheUploadsRoot) {
  struct Case {
    std::string url;
    std::string relative;  // below the root; "-" for an empty result
  };
  // Dot segments are fine while the cleaned path stays below the root:
  // "/videos/../../outside/a.mp4" ends beside it and "videos/../.." ends at its parent, so both
  // are refused. The explicit length 21 in the last row keeps the NUL and the 8 bytes after it in
  // the string.
  const Case cases[] = {
      {"/videos/a.mp4", "videos/a.mp4"},
      {BackendURL() + "/videos/a.mp4", "videos/a.mp4"},
      {"videos/./b/../a.mp4", "videos/a.mp4"},
      {"//etc/passwd", "etc/passwd"},  // an absolute rest is still joined below
      {"/videos/%2e%2e%2f%2e%2e%2fetc", "videos/%2e%2e%2f%2e%2e%2fetc"},  // escapes stay literal
      {"/videos/..%2F..%2Fetc", "videos/..%2F..%2Fetc"},
      {"", "."},
      {"../outside/a.mp4", "-"},
      {"/videos/../../outside/a.mp4", "-"},
      {BackendURL() + "/../../etc/passwd", "-"},
      {"videos/../..", "-"},
      {std::string("videos/a.mp4\0/../../x", 21), "-"},
  };
  for (const Case& c : cases) {
    // "." needs its own branch because root() / "." keeps the dot and would not compare equal to
    // the root.
    const fs::path expected = c.relative == "-"   ? fs::path()
                              : c.relative == "." ? root()
                                                  : root() / c.relative;
    EXPECT_EQ(convertURLToFilePath(c.url), expected) << "url: " << c.url;
  }
}

TEST_F(ThumbnailPathsTest, SymbolicLinksOutOfTheRootAreRefused) {
  fs::create_symlink(outside(), root() / "videos");
  // The file really exists and can be reached through the link, so the refusal below comes from
  // where the link leads, not from a missing file.
  writeFile(outside() / "a.mp4", 2048);
  EXPECT_EQ(convertURLToFilePath("/videos/a.mp4"), fs::path());
  EXPECT_FALSE(isWithinDirectory(root() / "videos" / "a.mp4", root()));
  // This test does not create the file; a path can count as inside the root before it exists.
  EXPECT_TRUE(isWithinDirectory(root() / "images" / "a.png", root()));
}

TEST_F(ThumbnailPathsTest, CutThumbnailStorageKeyAcceptsOnlyCutImages) {
  struct Case {
    std::string thumbnail;
    std::string key;
  };
  // Query text, the host with what precedes "images/cuts/", and surrounding white space are
  // dropped, while ".." gives an empty key both in plain and in percent-encoded form.
  const Case cases[] = {
      {"/images/cuts/cut-1-2.jpg", "images/cuts/cut-1-2.jpg"},
      {"images/cuts/cut-1-2.jpg", "images/cuts/cut-1-2.jpg"},
      {BackendURL() + "/images/cuts/a.jpg?v=2", "images/cuts/a.jpg"},
      {"https://cdn.test/api/images/cuts/a.jpg", "images/cuts/a.jpg"},
      {"  /images/cuts/a.jpg\n", "images/cuts/a.jpg"},
      {"/images/cuts/../../etc/passwd", ""},
      {"/images/cuts/..%2F..%2Fetc", ""},
      {"https://cdn.test/images/cuts/%2e%2e/%2e%2e/etc/passwd", ""},
      {"/images/other/a.jpg", ""},
      {"/etc/passwd", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutThumbnailStorageKey(c.thumbnail), c.key) << "thumbnail: " << c.thumbnail;
  }
}

TEST_F(ThumbnailPathsTest, ThumbnailLocalPathFollowsTheKey) {
  EXPECT_EQ(thumbnailLocalPath("/images/cuts/a.jpg"), root() / "images/cuts/a.jpg");
  // Cleaning would turn this into the valid images/cuts/a.jpg, but the key check refuses ".."
  // first.
  EXPECT_EQ(thumbnailLocalPath("/images/cuts/../cuts/a.jpg"), fs::path());
  EXPECT_EQ(thumbnailLocalPath("/videos/a.mp4"), fs::path());

  fs::create_directories(root() / "images");
  // Only "images" is created as a directory so that "cuts" itself can be the link. The value that
  // resolved at the top of the test must now be refused.
  fs::create_symlink(outside(), root() / "images" / "cuts");
  EXPECT_EQ(thumbnailLocalPath("/images/cuts/a.jpg"), fs::path());
}

TEST_F(ThumbnailPathsTest, RemoveTempVideoRemovesOnlyFilesBelowTheTempDirectory) {
  const fs::path temp_file = uploadsTempDir() / "dl-1.mp4";
  const fs::path kept_in_root = root() / "videos" / "a.mp4";
  const fs::path kept_outside = outside() / "a.mp4";
  writeFile(temp_file, 10);
  writeFile(kept_in_root, 10);
  writeFile(kept_outside, 10);
  // The temp directory exists by now because writeFile created it as the parent of temp_file.
  fs::create_symlink(outside(), uploadsTempDir() / "link");

  // No call below may print: refused paths are skipped silently and a missing file is not a
  // failure.
  testing::internal::CaptureStdout();
  removeTempVideoIfNeeded(uploadsTempDir() / ".." / "videos" / "a.mp4");
  removeTempVideoIfNeeded(kept_outside);
  // This names kept_outside by way of the link, so a purely textual check would let it be deleted.
  removeTempVideoIfNeeded(uploadsTempDir() / "link" / "a.mp4");
  removeTempVideoIfNeeded(uploadsTempDir());
  removeTempVideoIfNeeded(fs::path("/tmp/../etc/hostname"));
  removeTempVideoIfNeeded(uploadsTempDir() / "missing.mp4");
  removeTempVideoIfNeeded(temp_file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  EXPECT_FALSE(fs::exists(temp_file));
  EXPECT_TRUE(fs::exists(kept_in_root));
  EXPECT_TRUE(fs::exists(kept_outside));
  EXPECT_TRUE(fs::is_directory(uploadsTempDir()));
}

TEST_F(ThumbnailPathsTest, UploadsRootDefaultsToUploadsInTheWorkingDirectory) {
  ASSERT_EQ(::setenv("UPLOADS_PATH", "", 1), 0);
  EXPECT_EQ(UploadsRoot(), fs::current_path() / "uploads");
  // The trailing slash has to be dropped, since fs::path treats "/r/" and "/r" as different.
  ASSERT_EQ(::setenv("UPLOADS_PATH", (root().string() + "/").c_str(), 1), 0);
  EXPECT_EQ(UploadsRoot(), root());
  EXPECT_EQ(cutThumbnailDir(), root() / "images" / "cuts");
}

}  // namespace
}  // namespace dr
