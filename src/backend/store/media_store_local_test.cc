/*
 * Runs the local media store against real directories: persisting and deleting, key refusal, both
 * download routes, and a full thumbnail refresh on top of them. The fixture places the store
 * beside the uploads root, so a file in one is never the same file in the other unless a test sets
 * both to one directory. Besides results, the tests check what is left on disk, since stray
 * temporary or partial files would otherwise go unnoticed.
 */
#include "backend/store/media_store_local.h"

#include <fstream>
#include <sstream>

#include "backend/net/asset_downloader.h"
#include "backend/thumbnails/cut_thumbnail.h"
#include "backend/thumbnails/testing/thumbnail_fixture.h"
#include "backend/thumbnails/thumbnail_paths.h"

namespace dr {
namespace {

namespace fs = std::filesystem;
using thumbnail_testing::UploadsRootTest;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// store_ is optional because LocalMediaStore has no default constructor and its options depend on
// paths that are put together in SetUp.
class LocalMediaStoreTest : public UploadsRootTest {
 protected:
  void SetUp() override {
    UploadsRootTest::SetUp();
    store_root_ = root().parent_path() / "store";
    LocalMediaStoreOptions options;
    options.uploads_root = root();
    options.store_root = store_root_;
    options.client = net::radizAssetDownloader();
    store_.emplace(std::move(options));
  }

  LocalMediaStore& store() { return *store_; }
  const fs::path& storeRoot() const { return store_root_; }

 private:
  fs::path store_root_;
  std::optional<LocalMediaStore> store_;
};

TEST_F(LocalMediaStoreTest, PersistsAndDeletesUnderTheStorageKey) {
  const fs::path generated = root() / "images" / "cuts" / "a.jpg";
  writeFile(generated, 1500);
  ASSERT_TRUE(store().PersistGeneratedFile("images/cuts/a.jpg", generated, "image/jpeg"));
  EXPECT_EQ(readFile(storeRoot() / "images/cuts/a.jpg"), readFile(generated));

  ASSERT_TRUE(store().DeletePersistedFile("images/cuts/a.jpg"));
  EXPECT_FALSE(fs::exists(storeRoot() / "images/cuts/a.jpg"));
  EXPECT_TRUE(store().DeletePersistedFile("images/cuts/a.jpg")) << "a missing file is deleted";
  // Deleting by key touches the store's copy only; the generated source in the uploads root has to
  // survive.
  EXPECT_TRUE(fs::exists(generated));
}

TEST_F(LocalMediaStoreTest, AStoreInTheUploadsRootKeepsTheGeneratedFileInPlace) {
  LocalMediaStoreOptions options;
  options.uploads_root = root();
  // With both roots equal, the source and the target are the same file. Persisting must then
  // return early, since copying a file onto itself could fail or damage it.
  options.store_root = root();
  LocalMediaStore in_place(std::move(options));
  const fs::path generated = root() / "images" / "cuts" / "a.jpg";
  writeFile(generated, 1500);
  ASSERT_TRUE(in_place.PersistGeneratedFile("images/cuts/a.jpg", generated, "image/jpeg"));
  EXPECT_EQ(fs::file_size(generated), 1500u);
  // Exactly one directory entry means that no ".partial-" file was left beside the thumbnail.
  EXPECT_EQ(std::distance(fs::directory_iterator(generated.parent_path()), {}), 1);
}

TEST_F(LocalMediaStoreTest, RefusesKeysThatLeaveTheStore) {
  writeFile(outside() / "victim", 10);
  const fs::path source = root() / "a.jpg";
  writeFile(source, 10);
  fs::create_directories(storeRoot());
  // The link makes "videos/victim" a well-formed key that still leads outside, so the path check
  // has to refuse it rather than the text check.
  fs::create_symlink(outside(), storeRoot() / "videos");
  // Each key breaks a different rule or the same rule at another place; "images" alone fails for
  // having no name below the first segment. The last one needs its explicit length of 10, because
  // building the string from a plain literal would stop at the NUL and leave the valid key
  // "images/a".
  const std::string keys[] = {
      "",
      "../outside/victim",
      "images/../../outside/victim",
      "images/./a.jpg",
      "images//a.jpg",
      "/images/a.jpg",
      "images/a\\..\\b",
      "static/a.jpg",
      "videos/victim",  // through the symbolic link
      "images",
      std::string("images/a\0b", 10),
  };
  for (const std::string& key : keys) {
    // The source file exists, so a failure can only come from the key. The message check confirms
    // that, and the NUL check confirms that the key was escaped before it was printed.
    auto persisted = store().PersistGeneratedFile(key, source, "image/jpeg");
    ASSERT_FALSE(persisted) << key;
    EXPECT_TRUE(persisted.error().message.starts_with("invalid storage key \"")) << key;
    EXPECT_EQ(persisted.error().message.find('\0'), std::string::npos);
    EXPECT_FALSE(store().DeletePersistedFile(key)) << key;
  }
  EXPECT_TRUE(fs::exists(outside() / "victim"));
}

TEST_F(LocalMediaStoreTest, DownloadsStoredMediaIntoTheTempDirectory) {
  writeFile(storeRoot() / "videos" / "v.mp4", 3000);
  // An API path, a bare key with a query and an absolute URL must all lead to the stored key
  // videos/v.mp4. The absolute one shows that the store is tried before the network.
  for (const std::string url :
       {"/api/videos/v.mp4", "videos/v.mp4?t=1", "http://localhost:8080/api/videos/v.mp4"}) {
    auto downloaded = store().DownloadFileToTemp(url);
    ASSERT_TRUE(downloaded) << url << ": " << downloaded.error().message;
    EXPECT_TRUE(isWithinDirectory(*downloaded, uploadsTempDir())) << downloaded->string();
    EXPECT_EQ(downloaded->extension(), ".mp4");
    EXPECT_EQ(readFile(*downloaded), readFile(storeRoot() / "videos" / "v.mp4"));
  }
}

TEST_F(LocalMediaStoreTest, OtherURLsGoThroughTheSafeClient) {
  // The safe client reaches public addresses only: a loopback URL is refused before any
  // connection, and nothing is left in the temp directory.
  auto local = store().DownloadFileToTemp("http://127.0.0.1:9/videos-elsewhere/v.mp4");
  ASSERT_FALSE(local);
  EXPECT_FALSE(local.error().message.empty());
  // No scheme and no stored file: neither route applies, so the call fails before it creates a
  // temporary file.
  auto unknown = store().DownloadFileToTemp("/videos/missing.mp4");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "media is not in the store: /videos/missing.mp4");
  // The HTTP route creates its target before it downloads, so an empty directory here proves the
  // cleanup after the refusal. The directory itself may be missing if no target was ever made.
  EXPECT_TRUE(!fs::exists(uploadsTempDir()) || fs::is_empty(uploadsTempDir()));
}

TEST_F(LocalMediaStoreTest, ThumbnailFromStoredClipReplacesTheOldOne) {
  thumbnail_testing::makeClip(storeRoot() / "videos" / "clip.mp4");
  const std::string old_value = "/images/cuts/cut-c0ffee00-1000.jpg";
  // The old thumbnail exists both in the uploads root and in the store, so the checks at the end
  // can tell whether each copy was removed.
  writeFile(root() / "images/cuts/cut-c0ffee00-1000.jpg", 10);
  writeFile(storeRoot() / "images/cuts/cut-c0ffee00-1000.jpg", 10);

  Cut cut;
  cut.id = "c0ffee00-aaaa";
  cut.thumbnail = old_value;
  Clip clip;
  clip.media_id = "v";
  clip.duration = 2;
  Track track;
  track.kind = "video";
  track.clips = std::vector<Clip>{clip};
  cut.data.timeline = Timeline{};
  cut.data.timeline->tracks = std::vector<Track>{track};
  MediaSource source;
  source.id = "v";
  source.type = "video";
  source.url = "/api/videos/clip.mp4";
  cut.data.media = std::vector<MediaSource>{source};

  // UpdateThumbnail returns nothing and reports problems only as printed lines. Capturing them
  // lets a failed assertion show the reason.
  testing::internal::CaptureStdout();
  UpdateThumbnail(cut, &store());
  const std::string printed = testing::internal::GetCapturedStdout();

  ASSERT_NE(cut.thumbnail, old_value) << printed;
  // Dropping the leading slash turns the thumbnail value into its storage key, which is also its
  // path below the uploads root.
  const std::string key = cut.thumbnail.substr(1);
  EXPECT_TRUE(thumbnail_testing::isJpeg(storeRoot() / key));
  EXPECT_TRUE(thumbnail_testing::isJpeg(root() / key));
  EXPECT_FALSE(fs::exists(storeRoot() / "images/cuts/cut-c0ffee00-1000.jpg"));
  EXPECT_FALSE(fs::exists(root() / "images/cuts/cut-c0ffee00-1000.jpg"));
  EXPECT_TRUE(fs::is_empty(uploadsTempDir())) << "the download is removed";
}

}  // namespace
}  // namespace dr
