#include "backend/net/external_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dr::net {
namespace {

TEST(NormalizeExternalHostname, TrimsLowerCasesAndDropsOneTrailingDot) {
  EXPECT_EQ(normalizeExternalHostname("  CDN.Example.COM.\t"), "cdn.example.com");
  EXPECT_EQ(normalizeExternalHostname("example.com.."), "example.com.");
  EXPECT_EQ(normalizeExternalHostname(" . "), "");
}

TEST(ExternalHostAllowed, MatchesDomainsAndSubdomainsOnly) {
  const std::vector<std::string> allowed = {"example.com"};
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"example.com", true},           {"example.com.", true},     {"EXAMPLE.com", true},
      {"cdn.example.com", true},       {"a.b.example.com.", true}, {"badexample.com", false},
      {"example.com.evil.net", false}, {"example.co", false},      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(externalHostAllowed(c.host, allowed), c.allowed) << c.host;
  }
}

TEST(ExternalHostAllowed, NormalisesEntriesAndIgnoresBlankOnes) {
  const std::vector<std::string> entries = {"", "  ", " Example.COM. "};
  EXPECT_TRUE(externalHostAllowed("cdn.example.com", entries));
  EXPECT_FALSE(externalHostAllowed("other.net", entries));
}

TEST(ExternalHostAllowed, EmptyListAllowsEveryHostButBlankEntriesAllowNone) {
  EXPECT_TRUE(externalHostAllowed("anything.net", {}));
  const std::vector<std::string> blank = {"", "."};
  EXPECT_FALSE(externalHostAllowed("anything.net", blank));
}

}  // namespace
}  // namespace dr::net
