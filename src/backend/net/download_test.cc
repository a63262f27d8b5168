#include "backend/net/download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include "backend/net/asset_downloader.h"
#include "backend/net/external_url.h"
#include "backend/net/testing/loopback_server.h"
#include "backend/net/testing/trickle_route.h"

namespace dr::net {
namespace {

using testing::LoopbackServer;
using testing::TrickleRoute;

// Long enough for any wait of these tests; the slow body takes a third of it.
constexpr auto kLongest = std::chrono::seconds(60);

void mediaRoutes(httplib::Server& s) {
  s.Get("/clip.mp4", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("0123456789", "video/mp4");
  });
  // Ten bytes without a declared length.
  s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("video/mp4", [](size_t offset, httplib::DataSink& sink) {
      // The provider is called again with the offset reached so far: 0 and 5 each write five
      // bytes, and 10 ends the body, which is then "0123401234".
      if (offset >= 10) {
        sink.done();
        return true;
      }
      return sink.write("01234", 5);
    });
  });
  s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    // The target is relative, so the client has to resolve it against the address it asked for.
    res.set_header("Location", "/clip.mp4");
  });
  s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    // The answer has a body, so a client that ignored the status would have bytes to store.
    res.set_content("not here", "text/plain");
  });
}

SafeHTTPClient loopbackClient() {
  return NewSafeHTTPClient(std::chrono::seconds(5), {}, testing::testOptions({"127.0.0.1"}));
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The server starts with the fixture object, before SetUp, which can therefore only check that it
// is running. Each test gets a new server, so request counts start at zero.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    // The process id and the test name keep tests that run in parallel out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("dr-net-download-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  LoopbackServer server_{mediaRoutes};
  std::filesystem::path dir_;
};

TEST_F(DownloadTest, WritesTheBodyToAFile) {
  const std::filesystem::path path = dir_ / "clip.mp4";
  // Starts at the redirect, so the checks below show that the returned head is that of the final
  // response, with /clip.mp4 as its URL.
  auto head = DownloadToFile(loopbackClient(), server_.url("/moved"), path);
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->content_type, "video/mp4");
  EXPECT_EQ(head->url, server_.url("/clip.mp4"));
  EXPECT_EQ(readFile(path), "0123456789");
}

TEST_F(DownloadTest, RemovesThePartialFileOnFailure) {
  struct Case {
    const char* path;
    std::uint64_t maxBytes;
    const char* message;
  };
  // Each case fails at a different check: the status, the declared length of 10 against a cap of
  // 9, and the byte count of a body without a declared length, which passes 7 only after its
  // second five bytes.
  const Case cases[] = {
      {"/missing", kNoSizeLimit, "unexpected HTTP status 404"},
      {"/clip.mp4", 9, "response body exceeds 9 bytes"},
      {"/chunked", 7, "response body exceeds 7 bytes"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path path = dir_ / "partial";
    auto head = DownloadToFile(loopbackClient(), server_.url(c.path), path, c.maxBytes);
    ASSERT_FALSE(head) << c.path;
    EXPECT_EQ(head.error().message, c.message) << c.path;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.path;
  }
}

TEST_F(DownloadTest, ReadsABodyIntoMemoryWithinTheCap) {
  // The cap is inclusive: ten bytes pass with a cap of 10 and fail with 9.
  auto exact = DownloadToMemory(loopbackClient(), server_.url("/chunked"), 10);
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(*exact, "0123401234");
  auto over = DownloadToMemory(loopbackClient(), server_.url("/chunked"), 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "response body exceeds 9 bytes");
}

TEST_F(DownloadTest, RefusesUnsafeURLsBeforeAnyRequest) {
  // Built without test options, so it keeps the default policy and refuses the loopback address.
  const SafeHTTPClient publicOnly = NewSafeHTTPClient(std::chrono::seconds(5), {});
  auto loopback = DownloadToMemory(publicOnly, server_.url("/clip.mp4"), kNoSizeLimit);
  ASSERT_FALSE(loopback);
  EXPECT_TRUE(Is(loopback.error(), ErrUnsafeURL));

  // The shared client has no host list, yet its address policy still applies.
  auto shared = DownloadToMemory(radizAssetDownloader(), server_.url("/clip.mp4"), kNoSizeLimit);
  ASSERT_FALSE(shared);
  EXPECT_TRUE(Is(shared.error(), ErrUnsafeURL));

  // The address is admitted here: only the scheme or the user information is wrong.
  const int port = server_.port();
  for (const std::string& url : {fmt::format("ftp://127.0.0.1:{}/clip.mp4", port),
                                 fmt::format("http://user:pw@127.0.0.1:{}/clip.mp4", port)}) {
    auto body = DownloadToMemory(loopbackClient(), url, kNoSizeLimit);
    ASSERT_FALSE(body) << url;
    EXPECT_TRUE(Is(body.error(), ErrUnsafeURL)) << url;
  }
  // Covers all four attempts above: each was refused before a connection carried a request.
  EXPECT_EQ(server_.requests(), 0);
}

// Each way of downloading, started on `url` with `cancel`; the file download writes to `path`.
struct CancellableCall {
  // Shown in failure messages, to tell which call broke.
  const char* name;
  // The calls return different result types, so each is reduced to its error, or to nothing on
  // success.
  std::function<std::optional<Error>(const SafeHTTPClient&, const std::string& url,
                                     const std::filesystem::path& path, const CancelToken&)>
      run;
};

std::optional<Error> errorOf(const auto& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Get is called with an empty sink and without fetchCapped, so its row tests the client's own
// handling of the token. Only DownloadToFile uses the path; for the other two the check for a
// missing file holds trivially.
const CancellableCall kCancellableCalls[] = {
    {"Get",
     [](const SafeHTTPClient& client, const std::string& url, const std::filesystem::path&,
        const CancelToken& cancel) { return errorOf(Get(client, url, ResponseSink{}, cancel)); }},
    {"DownloadToFile",
     [](const SafeHTTPClient& client, const std::string& url, const std::filesystem::path& path,
        const CancelToken& cancel) {
       return errorOf(DownloadToFile(client, url, path, kNoSizeLimit, cancel));
     }},
    {"DownloadToMemory",
     [](const SafeHTTPClient& client, const std::string& url, const std::filesystem::path&,
        const CancelToken& cancel) {
       return errorOf(DownloadToMemory(client, url, kNoSizeLimit, cancel));
     }},
};

TEST_F(DownloadTest, ACancelMidTransferEndsItWithTheCancellationErrorAndNoFile) {
  // A client whose own limit lies far beyond the body's 20 s: only the cancel can end it early.
  const SafeHTTPClient client =
      NewSafeHTTPClient(kLongest, {}, testing::testOptions({"127.0.0.1"}));
  for (const CancellableCall& call : kCancellableCalls) {
    SCOPED_TRACE(call.name);
    // 1000 steps of 20 ms make the 20 s body. The route is declared before the server whose
    // handler refers to it, so it is destroyed after that server.
    TrickleRoute slow(1000, std::chrono::milliseconds(20));
    LoopbackServer server([&](httplib::Server& s) { slow.Serve(s, "/slow.mp4"); });
    ASSERT_TRUE(server.ok());
    const CancelToken cancel;
    const std::filesystem::path path = dir_ / "slow.mp4";
    // Runs on its own thread so that this one can cancel it. If an assertion returns early, the
    // future's destructor waits for the call, which still uses the locals declared above it.
    auto ended = std::async(std::launch::async, [&] {
      return call.run(client, server.url("/slow.mp4"), path, cancel);
    });
    // Waits until the body is under way. A cancel sent sooner could be caught by the check before
    // the request and would not test a running transfer.
    ASSERT_TRUE(slow.WaitStarted(kLongest));
    cancel.Cancel();
    ASSERT_EQ(ended.wait_for(kLongest), std::future_status::ready);
    // Fewer bytes sent than the body holds shows that the cancel ended the call, not the end of
    // the body.
    EXPECT_LT(slow.sent(), slow.size()) << "the call waited for the whole body";
    const std::optional<Error> error = ended.get();
    ASSERT_TRUE(error);
    EXPECT_TRUE(Is(*error, kCancelled)) << error->message;
    EXPECT_FALSE(std::filesystem::exists(path));
    // The server must see the client hang up: a connection left open would go on receiving the
    // body after the call had returned.
    EXPECT_EQ(slow.WaitEnded(kLongest), TrickleRoute::Ending::kHungUp)
        << "the connection outlived the call";
  }
}

TEST_F(DownloadTest, ATokenCancelledBeforehandReachesNoServer) {
  // One cancelled token serves all the calls, since it stays cancelled.
  const CancelToken cancel;
  cancel.Cancel();
  for (const CancellableCall& call : kCancellableCalls) {
    const std::filesystem::path path = dir_ / "clip.mp4";
    const std::optional<Error> error =
        call.run(loopbackClient(), server_.url("/clip.mp4"), path, cancel);
    ASSERT_TRUE(error) << call.name;
    EXPECT_TRUE(Is(*error, kCancelled)) << call.name << ": " << error->message;
    EXPECT_FALSE(std::filesystem::exists(path)) << call.name;
  }
  // Without this count, a call that sent its request and only then noticed the token would pass
  // the checks above.
  EXPECT_EQ(server_.requests(), 0);
}

}  // namespace
}  // namespace dr::net
