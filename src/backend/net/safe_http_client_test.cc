/*
 * Runs the client end to end through libcurl against HTTP servers on loopback addresses, checking
 * both what the caller receives and, through the servers' request counts, which connections really
 * happened. Loopback is not public, so a test that must connect names the addresses to admit and
 * pins its host names instead of looking them up. fetch performs one request and gathers the body,
 * leaving the assertions to compare head, body or error text. Request counts add up over a
 * server's life, so an expected count depends on the fetches made before it.
 */
#include "backend/net/safe_http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "backend/net/external_url.h"
#include "backend/net/testing/loopback_server.h"

namespace dr::net {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackServer;
using testing::testOptions;

// Covers a whole request with its redirects, so a stalled transfer fails the test after five
// seconds instead of hanging it.
constexpr milliseconds kTestTimeout{5'000};

struct Fetched {
  ResponseHead head;
  std::string body;
};

// Collects the body through the sink and takes the head from Get's return value; sink.head stays
// unset, which deliverHead allows for. On failure only the error is returned, and any chunks
// already received are dropped.
[[nodiscard]] std::expected<Fetched, Error> fetch(const SafeHTTPClient& client,
                                                  const std::string& url) {
  Fetched fetched;
  ResponseSink sink;
  // Get calls this before it returns, on the same thread, so capturing the local `fetched` by
  // reference is sound. It appends because a body may arrive in several chunks.
  sink.body = [&](std::string_view chunk) -> Status {
    fetched.body.append(chunk);
    return {};
  };
  auto head = Get(client, url, sink);
  if (!head) return Fail(head.error());
  fetched.head = *head;
  return fetched;
}

void serveText(httplib::Server& server, const std::string& path, const std::string& text) {
  server.Get(path, [text](const httplib::Request&, httplib::Response& res) {
    res.set_content(text, "text/plain");
  });
}

// The empty host list allows every host, so in tests built on this client a refusal comes from the
// address policy, the pins or the URL checks, not from the list.
SafeHTTPClient clientAdmitting(std::set<std::string> admitted,
                               std::vector<testing::PinnedName> names = {}) {
  return NewSafeHTTPClient(kTestTimeout, {}, testOptions(std::move(admitted), std::move(names)));
}

// A loopback port that nothing listens on.
int unusedPort() {
  // The address is zero-initialised, so bind asks for port 0 and the kernel picks a free one,
  // which getsockname then reads back. Nothing calls listen, and after close a connection to the
  // port is refused unless another process takes it in the meantime.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(SafeHTTPClient, FetchesFromAnAdmittedAddress) {
  LoopbackServer server([](httplib::Server& s) { serveText(s, "/clip", "frames"); });
  ASSERT_TRUE(server.ok());
  auto fetched = fetch(clientAdmitting({"127.0.0.1"}), server.url("/clip"));
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(fetched->head.status, 200);
  EXPECT_EQ(fetched->head.content_type, "text/plain");
  // The six bytes of "frames", as announced by the server's length header; an unknown length would
  // read -1.
  EXPECT_EQ(fetched->head.contentLength, 6);
  EXPECT_EQ(fetched->body, "frames");
}

TEST(SafeHTTPClient, ServesManyThreadsAtOnce) {
  LoopbackServer server([](httplib::Server& s) { serveText(s, "/clip", "frames"); });
  ASSERT_TRUE(server.ok());
  // One const client serves all threads. Each Get makes its own easy and multi handles, so what
  // the threads share inside it is the options and the connection pool.
  const SafeHTTPClient client = clientAdmitting({"127.0.0.1"});
  constexpr int kThreads = 4;
  constexpr int kRequestsEach = 5;
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRequestsEach; ++i) {
        auto fetched = fetch(client, server.url("/clip"));
        if (fetched && fetched->body == "frames") ++succeeded;
      }
    });
  }
  // Joining first makes the count final and keeps `server` and `client` alive for as long as the
  // threads refer to them.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(succeeded.load(), kThreads * kRequestsEach);
}

TEST(SafeHTTPClient, DefaultPolicyNeverConnectsToThisMachine) {
  LoopbackServer server([](httplib::Server& s) { serveText(s, "/", "secret"); });
  ASSERT_TRUE(server.ok());
  const int port = server.port();
  SafeHTTPClientOptions options;  // the default address policy
  // The pin gives the name an address without a lookup, which shows that a pinned address still
  // has to pass the policy.
  options.pinned_hosts = {fmt::format("internal.test:{}:127.0.0.1", port)};
  const SafeHTTPClient client = NewSafeHTTPClient(kTestTimeout, {}, options);
  for (const std::string& url : {
           // Different spellings that lead to this machine. 2130706433 is 127 * 2^24 + 1, and in
           // 0x7f.1 the last part fills the remaining three bytes, so both mean 127.0.0.1. The
           // ::ffff: form is the same IPv4 address mapped into IPv6.
           fmt::format("http://127.0.0.1:{}/", port),
           fmt::format("http://localhost:{}/", port),
           fmt::format("http://[::1]:{}/", port),
           fmt::format("http://[::ffff:127.0.0.1]:{}/", port),
           fmt::format("http://2130706433:{}/", port),
           fmt::format("http://0x7f.1:{}/", port),
           fmt::format("http://internal.test:{}/", port),
       }) {
    auto fetched = fetch(client, url);
    ASSERT_FALSE(fetched) << url;
    EXPECT_EQ(fetched.error().message, "destination resolved only to non-public addresses") << url;
  }
  // The message alone would not prove that nothing was sent; the count shows that no request
  // reached the server by any spelling.
  EXPECT_EQ(server.requests(), 0);
}

TEST(SafeHTTPClient, ConnectsOnlyToTheAdmittedAddressOfAName) {
  LoopbackServer admitted([](httplib::Server& s) { serveText(s, "/", "admitted"); });
  ASSERT_TRUE(admitted.ok());
  // Same port on another loopback address, listed first for the name.
  LoopbackServer refused([](httplib::Server& s) { serveText(s, "/", "refused"); }, "127.0.0.2",
                         admitted.port());
  ASSERT_TRUE(refused.ok());
  const SafeHTTPClient client =
      clientAdmitting({"127.0.0.1"}, {{"media.test", admitted.port(), {"127.0.0.2", "127.0.0.1"}}});

  auto fetched = fetch(client, fmt::format("http://media.test:{}/", admitted.port()));
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(fetched->body, "admitted");
  EXPECT_EQ(refused.requests(), 0);
}

TEST(SafeHTTPClient, ReportsTheDialErrorWhenNoAdmittedAddressAnswers) {
  const int port = unusedPort();
  // The address is admitted, so a socket is opened and the failure comes from the connection
  // itself. That separates this error from the one for non-public addresses.
  auto fetched = fetch(clientAdmitting({"127.0.0.1"}), fmt::format("http://127.0.0.1:{}/", port));
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(fetched.error().message.starts_with("dial destination: ")) << fetched.error().message;
}

TEST(SafeHTTPClient, ReportsNamesThatDoNotResolve) {
  // The test options look up no names: an unpinned one fails as a failed lookup would.
  auto fetched = fetch(clientAdmitting({"127.0.0.1"}), "http://unpinned.test:8080/");
  ASSERT_FALSE(fetched);
  // The host is no IP literal, so lookup_allowed is false for this hop; onResolverStart then
  // returns 1 and libcurl gives up before any socket is opened.
  EXPECT_TRUE(fetched.error().message.starts_with("resolve destination: "))
      << fetched.error().message;
}

TEST(SafeHTTPClient, RefusesHostsOutsideTheAllowedList) {
  LoopbackServer server([](httplib::Server& s) { serveText(s, "/", "cdn"); });
  ASSERT_TRUE(server.ok());
  const int port = server.port();
  // Both names are pinned to the same admitted address, so only the host list can tell them apart.
  const SafeHTTPClient client =
      NewSafeHTTPClient(kTestTimeout, {"assets.test"},
                        testOptions({"127.0.0.1"}, {{"cdn.assets.test", port, {"127.0.0.1"}},
                                                    {"evilassets.test", port, {"127.0.0.1"}}}));

  auto allowed = fetch(client, fmt::format("http://cdn.assets.test:{}/", port));
  ASSERT_TRUE(allowed) << allowed.error().message;
  EXPECT_EQ(allowed->body, "cdn");
  // "evilassets.test" ends in the letters of "assets.test" but is not a subdomain of it, so a
  // suffix must match at a dot. The bare address shows that the list applies to IP literals too,
  // even admitted ones.
  for (const std::string& url : {fmt::format("http://evilassets.test:{}/", port),
                                 fmt::format("http://127.0.0.1:{}/", port)}) {
    auto refused = fetch(client, url);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error().message, "destination host is not allowed") << url;
  }
  EXPECT_EQ(server.requests(), 1);
}

TEST(SafeHTTPClient, RefusesMalformedDestinationsAndOtherSchemes) {
  const SafeHTTPClient client = clientAdmitting({"127.0.0.1"});
  struct Case {
    const char* url;
    const char* message;
  };
  // Port 99999 exceeds the maximum of 65535, so libcurl's URL parser rejects it. The file URL has
  // no host, yet reports its scheme, because checkedDestination tests the scheme before the host.
  const Case cases[] = {
      {"http://127.0.0.1:99999/", "invalid destination"},
      {"ftp://127.0.0.1/file", "unsupported protocol scheme \"ftp\""},
      {"file:///etc/passwd", "unsupported protocol scheme \"file\""},
  };
  for (const Case& c : cases) {
    auto fetched = fetch(client, c.url);
    ASSERT_FALSE(fetched) << c.url;
    EXPECT_EQ(fetched.error().message, c.message) << c.url;
  }
}

// /away/<i>: redirect to targets[i].
std::function<void(httplib::Server&)> awayRoutes(std::vector<std::string> targets) {
  return [targets = std::move(targets)](httplib::Server& s) {
    // The handler holds its own copy of the targets, since it runs long after awayRoutes has
    // returned.
    s.Get(R"(/away/(\d+))", [targets](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", targets.at(std::stoul(req.matches[1])));
    });
  };
}

void redirectRoutes(httplib::Server& s) {
  // /to/<status>: redirect with that status, with a body of its own, to /done.
  s.Get(R"(/to/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_header("Location", "/done");
    res.set_content("redirect body", "text/plain");
  });
  serveText(s, "/done", "done");
  // /chain/<n>/<i>: redirect to /chain/<n>/<i+1> until i reaches n, then answer.
  s.Get(R"(/chain/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    const int i = std::stoi(req.matches[2]);
    // With n = 10, requests for i = 0 to 9 redirect and i = 10 answers: ten redirects, eleven
    // requests.
    if (i == n) return res.set_content("end of chain", "text/plain");
    res.set_redirect(fmt::format("/chain/{}/{}", n, i + 1));
  });
  // /chain-out/<i>: like /chain, but the 11th redirect points at a private address.
  s.Get(R"(/chain-out/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int i = std::stoi(req.matches[1]);
    // Counting starts at 0, so the answer for i == 10 is the eleventh redirect.
    res.set_redirect(i == 10 ? "http://10.0.0.1/" : fmt::format("/chain-out/{}", i + 1));
  });
}

TEST(SafeHTTPClient, FollowsRedirectsWithoutPassingTheirBodies) {
  LoopbackServer server(redirectRoutes);
  ASSERT_TRUE(server.ok());
  const SafeHTTPClient client = clientAdmitting({"127.0.0.1"});
  for (int status : {301, 302, 303, 307, 308}) {
    auto fetched = fetch(client, server.url(fmt::format("/to/{}", status)));
    ASSERT_TRUE(fetched) << status << ": " << fetched.error().message;
    EXPECT_EQ(fetched->body, "done") << status;
    // The head describes the hop that answered, not the URL first asked for, because readHead runs
    // only for a response that is not followed.
    EXPECT_EQ(fetched->head.url, server.url("/done")) << status;
  }
}

TEST(SafeHTTPClient, FollowsARedirectToAnotherAllowedName) {
  LoopbackServer target([](httplib::Server& s) { serveText(s, "/", "mirror"); });
  ASSERT_TRUE(target.ok());
  const std::string mirror = fmt::format("http://mirror.test:{}/", target.port());
  LoopbackServer server(awayRoutes({mirror}));
  ASSERT_TRUE(server.ok());
  const SafeHTTPClient client =
      clientAdmitting({"127.0.0.1"}, {{"mirror.test", target.port(), {"127.0.0.1"}}});
  auto fetched = fetch(client, server.url("/away/0"));
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(fetched->body, "mirror");
  EXPECT_EQ(fetched->head.url, mirror);
}

TEST(SafeHTTPClient, RefusesRedirectsToNonPublicTargets) {
  const std::vector<std::string> targets = {
      "http://10.0.0.1/",
      "http://192.168.1.1:8080/admin",
      "http://169.254.169.254/latest/meta-data/",
      "http://[::1]/",
      "http://127.0.0.2/",
      "ftp://127.0.0.1/",
      "http://user@127.0.0.1/",
      "http://unpinned.test/",
  };
  LoopbackServer server(awayRoutes(targets));
  ASSERT_TRUE(server.ok());
  const SafeHTTPClient client = clientAdmitting({"127.0.0.1"});
  for (std::size_t i = 0; i < targets.size(); ++i) {
    auto fetched = fetch(client, server.url(fmt::format("/away/{}", i)));
    ASSERT_FALSE(fetched) << targets[i];
    EXPECT_EQ(fetched.error().message, "redirect target is not allowed: unsafe url") << targets[i];
    // Checks the error's identity as well as its text, so callers can rely on ErrUnsafeURL through
    // the added prefix.
    EXPECT_TRUE(Is(fetched.error(), ErrUnsafeURL)) << targets[i];
  }
  // One request per target, the one that returned the redirect; none was repeated or led back
  // here.
  EXPECT_EQ(server.requests(), static_cast<int>(targets.size()));
}

TEST(SafeHTTPClient, FollowsTenRedirectsButNotEleven) {
  LoopbackServer server(redirectRoutes);
  ASSERT_TRUE(server.ok());
  const SafeHTTPClient client = clientAdmitting({"127.0.0.1"});

  auto ten = fetch(client, server.url("/chain/10/0"));
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->body, "end of chain");
  EXPECT_EQ(server.requests(), 11);

  // The 11th redirect points at a private address: the count stops it before validation.
  auto eleven = fetch(client, server.url("/chain-out/0"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().message, "too many redirects");
  EXPECT_FALSE(Is(eleven.error(), ErrUnsafeURL));
  // Eleven from the first chain plus eleven here, for i = 0 to 10. The last answer is received,
  // but its target is not followed.
  EXPECT_EQ(server.requests(), 22);
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  // Keeps the name pointers without copying them, so they must outlive the object, as string
  // literals do. Each name should appear once: values are restored in the order they were saved,
  // so a repeated name would end on a value set here.
  ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied before setenv, which may invalidate the pointer from getenv.
      // nullopt marks a variable that was not set, so the destructor removes it rather than
      // leaving it empty.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(SafeHTTPClient, IgnoresProxyVariablesOfTheEnvironment) {
  LoopbackServer origin([](httplib::Server& s) { serveText(s, "/", "origin"); });
  LoopbackServer proxy([](httplib::Server& s) { serveText(s, "/", "proxy"); });
  ASSERT_TRUE(origin.ok() && proxy.ok());
  const std::string proxyURL = fmt::format("http://127.0.0.1:{}", proxy.port());
  const ScopedEnv env({{"http_proxy", proxyURL},
                       {"https_proxy", proxyURL},
                       {"all_proxy", proxyURL},
                       {"ALL_PROXY", proxyURL},
                       {"no_proxy", ""}});
  const std::string url = fmt::format("http://origin.test:{}/", origin.port());

  // A plain libcurl transfer goes to the proxy: the variables are live in this process.
  CURL* plain = curl_easy_init();
  ASSERT_NE(plain, nullptr);
  curl_easy_setopt(plain, CURLOPT_URL, url.c_str());
  curl_easy_setopt(plain, CURLOPT_TIMEOUT_MS, 5000L);
  // The unary plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. Returning the full size tells libcurl the data was consumed; the body
  // is discarded.
  curl_easy_setopt(
      plain, CURLOPT_WRITEFUNCTION,
      +[](char*, size_t size, size_t count, void*) { return size * count; });
  EXPECT_EQ(curl_easy_perform(plain), CURLE_OK);
  curl_easy_cleanup(plain);
  // An ASSERT, because without proof that the variables take effect the rest of the test would
  // pass for no reason.
  ASSERT_EQ(proxy.requests(), 1);

  const SafeHTTPClient client =
      clientAdmitting({"127.0.0.1"}, {{"origin.test", origin.port(), {"127.0.0.1"}}});
  auto fetched = fetch(client, url);
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(fetched->body, "origin");
  // Still the one request of the plain transfer, so the client's own went straight to the origin.
  EXPECT_EQ(proxy.requests(), 1);
}

void slowRoutes(httplib::Server& s) {
  // One byte every 100 ms, 30 in all.
  s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      // `offset` is the number of body bytes sent so far, so the response ends after 30 bytes,
      // about three seconds in.
      if (offset >= 30) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(milliseconds(100));
      return sink.write("x", 1);
    });
  });
  // Answers after 600 ms with a redirect to /late, which answers after another 600 ms.
  s.Get("/slow-redirect", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(milliseconds(600));
    res.set_redirect("/late");
  });
  s.Get("/late", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(milliseconds(600));
    res.set_content("late", "text/plain");
  });
}

TEST(SafeHTTPClient, OneDeadlineCoversTheBodyAndEveryRedirect) {
  LoopbackServer server(slowRoutes);
  ASSERT_TRUE(server.ok());
  // One second is shorter than the trickle's three. The redirect takes 600 + 600 ms: each hop
  // alone would fit, but the second is left with only about 400 ms, so a deadline restarted per
  // hop would let it succeed.
  const SafeHTTPClient client =
      NewSafeHTTPClient(milliseconds(1'000), {}, testOptions({"127.0.0.1"}));
  for (const char* path : {"/trickle", "/slow-redirect"}) {
    auto fetched = fetch(client, server.url(path));
    EXPECT_FALSE(fetched) << path << " answered: " << fetched->body;
  }
  // One for /trickle and two for /slow-redirect and /late, which shows that the redirect was
  // followed and time ran out on the second hop.
  EXPECT_EQ(server.requests(), 3);
}

TEST(SafeHTTPClient, StopsWhenTheSinkFails) {
  LoopbackServer server(slowRoutes);
  ASSERT_TRUE(server.ok());
  // Calls Get directly, since fetch installs a body sink of its own that does not fail.
  ResponseSink sink;
  sink.body = [](std::string_view) -> Status { return Fail(MakeError("disk full")); };
  auto head = Get(clientAdmitting({"127.0.0.1"}), server.url("/trickle"), sink);
  ASSERT_FALSE(head);
  // onBody stores the sink's error and aborts the transfer; performHop then returns that error in
  // preference to libcurl's own write failure.
  EXPECT_EQ(head.error().message, "disk full");
}

}  // namespace
}  // namespace dr::net
