#include "backend/net/external_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/net/public_ip.h"
#include "backend/net/testing/loopback_server.h"

namespace dr::net {
namespace {

// Public-address policy whose resolver answers a few names from a table (never the network).
DestinationPolicy publicPolicy() {
  DestinationPolicy policy =
      testing::testPolicy({}, {
                                  {"public.test", 0, {"93.184.216.34", "2606:2800:220:1::248"}},
                                  {"mixed.test", 0, {"93.184.216.34", "10.0.0.5"}},
                                  {"mapped.test", 0, {"::ffff:192.168.0.1"}},
                                  {"empty.test", 0, {}},
                                  {"cdn.example.com", 0, {"93.184.216.34"}},
                                  {"example.com", 0, {"93.184.216.34"}},
                                  {"badexample.com", 0, {"93.184.216.34"}},
                              });
  policy.admit = [](const IPAddress& ip) { return isPublicIP(ip); };
  return policy;
}

TEST(ValidateExternalURL, AcceptsOnlyHttpURLsWhoseAddressesAreAllPublic) {
  struct Case {
    const char* url;
    bool safe;
  };
  const Case cases[] = {
      {"https://public.test/media/clip.mp4?sig=1", true},
      {"http://93.184.216.34:8080/a", true},
      {"http://[2606:2800:220:1::248]/a", true},
      {"HTTPS://public.test/", true},
      {"HtTp://public.test/", true},
      // Some address is not public.
      {"https://mixed.test/", false},
      {"https://mapped.test/", false},
      {"http://127.0.0.1/", false},
      {"http://10.0.0.1/", false},
      {"http://169.254.169.254/latest/meta-data/", false},
      {"http://[::1]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://[fe80::1]/", false},
      // Names that do not resolve, or resolve to nothing.
      {"https://unknown.test/", false},
      {"https://empty.test/", false},
      // User information before the host, even with a public host.
      {"https://user@public.test/", false},
      {"https://user:secret@93.184.216.34/", false},
      {"https://:secret@public.test/", false},
      {"https://@public.test/", false},
      // Other schemes and things that are not absolute URLs.
      {"ftp://public.test/file", false},
      {"file:///etc/passwd", false},
      {"gopher://public.test/", false},
      {"javascript:alert(1)", false},
      {"data:text/plain,hello", false},
      {"//public.test/a", false},
      {"/relative/path", false},
      {"", false},
      {"http://", false},
      {"http:///path", false},
      {"http://public.test:port/", false},
      {"http://pub lic.test/", false},
      {"http://public.test%00.evil/", false},
  };
  for (const Case& c : cases) {
    auto result = ValidateExternalURL(c.url, {}, publicPolicy());
    EXPECT_EQ(result.has_value(), c.safe) << c.url;
    if (!result) {
      EXPECT_TRUE(Is(result.error(), ErrUnsafeURL)) << c.url;
      EXPECT_EQ(result.error().message, "unsafe url") << c.url;
    }
  }
}

TEST(ValidateExternalURL, ReturnsTheParsedURL) {
  auto url = ValidateExternalURL("HTTPS://public.test:8443/a/b?x=1", {}, publicPolicy());
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(url->host(), "public.test");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->path(), "/a/b");
}

TEST(ValidateExternalURL, AppliesTheAllowedHostSuffixes) {
  const std::vector<std::string> allowed = {"example.com"};
  struct Case {
    const char* url;
    bool safe;
  };
  const Case cases[] = {
      {"https://example.com/", true},     {"https://example.com./", true},
      {"https://cdn.example.com/", true}, {"https://badexample.com/", false},
      {"https://public.test/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidateExternalURL(c.url, allowed, publicPolicy()).has_value(), c.safe) << c.url;
  }
}

TEST(ValidateExternalURL, ReadsLegacyNumericHostsAsTheAddressesTheyDenote) {
  DestinationPolicy numericOnly;  // the default address policy, never a name lookup
  numericOnly.resolve = [](std::string_view host) -> std::expected<std::vector<IPAddress>, Error> {
    if (auto addresses = resolveNumericHost(host)) return *addresses;
    return Failf("lookup {}: not numeric", host);
  };
  for (const char* url : {"http://2130706433/", "http://0x7f.1/", "http://0177.0.0.1/",
                          "http://127.1/", "http://0/"}) {
    EXPECT_FALSE(ValidateExternalURL(url, {}, numericOnly)) << url;
  }
  EXPECT_TRUE(ValidateExternalURL("http://1572395042/", {}, numericOnly));  // 93.184.216.34
}

}  // namespace
}  // namespace dr::net
