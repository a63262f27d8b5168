#include "backend/net/resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dr::net {
namespace {

TEST(ResolveNumericHost, ReadsEveryNumericFormWithoutALookup) {
  for (const char* host : {"127.0.0.1", "2130706433", "0x7f.1", "0177.0.0.1", "127.1"}) {
    auto addresses = resolveNumericHost(host);
    ASSERT_TRUE(addresses) << host;
    ASSERT_EQ(addresses->size(), 1u) << host;
    EXPECT_EQ(FormatIPAddress(addresses->front()), "127.0.0.1") << host;
  }
  auto v6 = resolveNumericHost("::ffff:10.0.0.1");
  ASSERT_TRUE(v6);
  EXPECT_EQ(FormatIPAddress(v6->front()), "::ffff:10.0.0.1");
}

TEST(ResolveNumericHost, LeavesNamesToTheLookup) {
  EXPECT_FALSE(resolveNumericHost("localhost"));
  EXPECT_FALSE(resolveNumericHost("example.com"));
  EXPECT_FALSE(resolveNumericHost(std::string("127.0.0.1\0.example.com", 23)));
}

TEST(SystemResolve, RefusesNamesWithAnEmbeddedNul) {
  // The C library would look up "127.0.0.1" alone.
  auto addresses = SystemResolve(std::string("127.0.0.1\0.example.com", 23));
  ASSERT_FALSE(addresses);
  EXPECT_NE(addresses.error().message.find("invalid host name"), std::string::npos);
}

}  // namespace
}  // namespace dr::net
