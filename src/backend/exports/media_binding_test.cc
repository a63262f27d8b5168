// Media binding against a local store and a loopback server: stored keys read in place,
// downloads into the work directory named for FFmpeg, each URL once, only what the render
// needs; the download's failures named by media id; the production policy refusing loopback.
#include "backend/exports/media_binding.h"

#include <gtest/gtest.h>

#include <fstream>

#include "backend/net/asset_downloader.h"
#include "backend/net/testing/loopback_server.h"
#include "render/testing/scratch_dir.h"

namespace dr::exports {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for a file that cannot be opened, so a missing file shows up as a content
// mismatch.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent directories first, since opening a stream for writing does not.
void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

MediaSource source(std::string id, std::string url) {
  MediaSource m;
  m.id = std::move(id);
  m.url = std::move(url);
  m.type = "video";
  return m;
}

// Sets up a store with one file, an empty work directory and a loopback server. Its routes differ
// in where a file type can come from: /clip.mp4 has it only in the URL, /render only in the
// content type, /page in neither. /big.mp4 sends 4096 bytes, for tests that set a lower cap.
class MediaBindingTest : public ::testing::Test {
 protected:
  MediaBindingTest()
      : server_([](httplib::Server& s) {
          s.Get("/clip.mp4", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("mp4 bytes", "application/octet-stream");
          });
          s.Get("/render", [](const httplib::Request&, httplib::Response& res) {
            // The parameter after the semicolon has to be cut off before the type can be looked
            // up.
            res.set_content("mov bytes", "video/quicktime; charset=binary");
          });
          s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>", "text/html");
          });
          s.Get("/big.mp4", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'x'), "video/mp4");
          });
        }) {
    LocalMediaStoreOptions options;
    options.uploads_root = dir_.path() / "uploads";
    options.store_root = dir_.path() / "store";
    store_.emplace(std::move(options));
    work_ = dir_.path() / "work";
    fs::create_directories(work_);
    writeFile(dir_.path() / "store/videos/a.mp4", "stored bytes");
  }

  net::SafeHTTPClient loopbackClient() const {
    return net::NewSafeHTTPClient(std::chrono::seconds(10), {},
                                  net::testing::testOptions({"127.0.0.1"}));
  }

  // The sources keep references to the store and the client, which is enough because the binding
  // is finished when this returns. The token is a new one that nobody cancels; a test of
  // cancelling calls BindMedia() itself.
  std::expected<std::map<std::string, std::string>, Error> bind(
      const std::vector<MediaSource>& media, const std::set<std::string>& needed,
      const net::SafeHTTPClient& client, std::uint64_t cap = 1 << 20) {
    const MediaSources sources{.store = *store_, .client = client, .max_download_bytes = cap};
    return BindMedia(media, needed, sources, work_, CancelToken());
  }

  ScratchDir dir_;
  net::testing::LoopbackServer server_;
  std::optional<LocalMediaStore> store_;
  fs::path work_;
};

TEST_F(MediaBindingTest, StoredKeysReadInPlaceAndOtherUrlsAreDownloadedOnce) {
  ASSERT_TRUE(server_.ok());
  // "remote" and "again" are two ids with one URL, and "unused" is listed but not asked for. Of
  // four needed sources, one is read from the store and two share a download, which leaves two
  // requests.
  const std::vector<MediaSource> media = {
      source("stored", "/api/videos/a.mp4?v=2"), source("remote", server_.url("/clip.mp4")),
      source("again", server_.url("/clip.mp4")), source("typed", server_.url("/render")),
      source("unused", server_.url("/page")),
  };
  auto bound = bind(media, {"stored", "remote", "again", "typed"}, loopbackClient());
  ASSERT_TRUE(bound) << bound.error().message;
  // The key is found although the URL has an /api prefix and a query, and the path is the store's
  // own file, not a copy in the work directory.
  EXPECT_EQ(bound->at("stored"), (dir_.path() / "store/videos/a.mp4").string());
  EXPECT_EQ(fs::path(bound->at("remote")).parent_path(), work_);
  EXPECT_EQ(fs::path(bound->at("remote")).extension(), ".mp4") << "the URL's extension";
  EXPECT_EQ(readFile(bound->at("remote")), "mp4 bytes");
  EXPECT_EQ(bound->at("again"), bound->at("remote"));
  EXPECT_EQ(fs::path(bound->at("typed")).extension(), ".mov") << "the content type's";
  EXPECT_EQ(readFile(bound->at("typed")), "mov bytes");
  EXPECT_FALSE(bound->contains("unused"));
  EXPECT_EQ(server_.requests(), 2) << "one request per URL the render needs";
}

// Each case fails at a different point: the response status, the size cap, the file type, and
// twice the step before any download. The exact comparison of the message also proves that no part
// of the URL, such as the token in the first case, gets into it.
TEST_F(MediaBindingTest, FailuresNameTheMediaNeverItsUrl) {
  ASSERT_TRUE(server_.ok());
  struct Case {
    const char* name;
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"not found", server_.url("/missing.mp4?token=secret"),
       "media m: unexpected HTTP status 404"},
      {"too large", server_.url("/big.mp4"), "media m: response body exceeds 1024 bytes"},
      {"no file type", server_.url("/page"), "media m: no file type the render reads"},
      {"a key the store lacks", "/videos/missing.mp4", "media m is not in the media store"},
      {"neither a key nor a URL", "file:///etc/passwd", "media m is not in the media store"},
  };
  for (const Case& c : cases) {
    // The cap of 1024 bytes is below the 4096 of /big.mp4 but well above the other bodies, so only
    // that case runs into it.
    auto bound = bind({source("m", c.url)}, {"m"}, loopbackClient(), 1024);
    ASSERT_FALSE(bound) << c.name;
    EXPECT_EQ(bound.error().message, c.error) << c.name;
  }
  // The HTML page was downloaded in full before its type was refused, so this also checks that the
  // partial file was removed afterwards.
  for (const auto& entry : fs::directory_iterator(work_)) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

TEST_F(MediaBindingTest, TheProductionClientRefusesLoopbackAndPrivateHosts) {
  ASSERT_TRUE(server_.ok());
  // A server listens only behind the first URL, so the request count below speaks for that one.
  // The others cover a private network, IPv6 loopback and a link-local address, and are judged by
  // their error.
  for (const std::string& url :
       {server_.url("/clip.mp4"), std::string("http://10.0.0.7/clip.mp4"),
        std::string("http://[::1]:9/clip.mp4"), std::string("http://169.254.169.254/latest")}) {
    auto bound = bind({source("m", url)}, {"m"}, net::radizAssetDownloader());
    ASSERT_FALSE(bound) << url;
    EXPECT_EQ(bound.error().message, "media m: unsafe url") << url;
  }
  EXPECT_EQ(server_.requests(), 0) << "refused before any connection";
}

TEST_F(MediaBindingTest, ACancelledTokenEndsTheBindingAtOnce) {
  ASSERT_TRUE(server_.ok());
  const CancelToken cancel;
  // Cancelled before the binding starts, so the outcome does not depend on how fast the server
  // answers.
  cancel.Cancel();
  // Needs a name of its own: MediaSources holds a reference, and a temporary would be gone before
  // the next statement.
  const net::SafeHTTPClient client = loopbackClient();
  const MediaSources sources{.store = *store_, .client = client, .max_download_bytes = 1 << 20};
  auto bound = BindMedia({source("m", server_.url("/clip.mp4"))}, {"m"}, sources, work_, cancel);
  ASSERT_FALSE(bound);
  // The error must still be recognisable as a cancel, because the worker treats that differently
  // from a failed job.
  EXPECT_TRUE(Is(bound.error(), kCancelled));
}

// The URL wins when both name a type the render reads, as for clip.mp4 served as video/quicktime.
// The content type is asked when the URL has no extension or an unreadable one such as .php, and
// if that fails too the answer is empty, as for the PNG.
TEST(MediaFileExtensionTest, TheUrlsOwnElseTheContentTypes) {
  struct Case {
    const char* url;
    const char* type;
    const char* extension;
  };
  const Case cases[] = {
      {"https://cdn.example/a/clip.MOV?sig=1", "", ".mov"},
      {"https://cdn.example/a/clip.mp4#t=3", "video/quicktime", ".mp4"},
      {"https://cdn.example/a/clip", "Video/MP4; codecs=avc1", ".mp4"},
      {"https://cdn.example/a/song.php", "audio/mpeg", ".mp3"},
      {"https://cdn.example/a/voice", "audio/x-wav", ".wav"},
      {"https://cdn.example/a.b/file", "application/octet-stream", ""},
      {"https://cdn.example/a/image.png", "image/png", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mediaFileExtension(c.url, c.type), c.extension) << c.url << " " << c.type;
  }
}

}  // namespace
}  // namespace dr::exports
