#include "backend/net/public_ip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dr::net {
namespace {

TEST(IsPublicIP, ClassifiesAddresses) {
  struct Case {
    const char* address;
    bool isPublic;
  };
  const Case cases[] = {
      // Public unicast, in both families and in IPv4-mapped form.
      {"8.8.8.8", true},
      {"1.1.1.1", true},
      {"93.184.216.34", true},
      {"::ffff:8.8.8.8", true},
      {"2606:4700:4700::1111", true},
      // Named in the issue.
      {"::ffff:127.0.0.1", false},
      {"100.64.0.1", false},
      {"198.18.0.1", false},
      {"192.0.2.1", false},
      {"2001:db8::1", false},
      {"2002::1", false},
      {"255.255.255.255", false},
      // One address per remaining range.
      {"0.1.2.3", false},
      {"10.20.30.40", false},
      {"127.0.0.1", false},
      {"127.255.255.254", false},
      {"169.254.169.254", false},
      {"172.16.0.1", false},
      {"192.0.0.8", false},
      {"192.88.99.1", false},
      {"192.168.1.1", false},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"224.0.0.1", false},
      {"239.255.255.250", false},
      {"240.0.0.1", false},
      {"::", false},
      {"::1", false},
      {"64:ff9b::808:808", false},
      {"64:ff9b:1::1", false},
      {"100::1", false},
      {"2001::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"fe80::1", false},
      {"ff02::1", false},
      {"ff01::1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:169.254.169.254", false},
      // IPv4-compatible and IPv4-translated forms are judged by the IPv4 address they carry.
      {"::127.0.0.1", false},
      {"::169.254.169.254", false},
      {"::10.0.0.1", false},
      {"::2", false},
      {"::8.8.8.8", true},
      {"::ffff:0:7f00:1", false},
      {"::ffff:0:169.254.169.254", false},
      {"::ffff:0:192.168.0.1", false},
      {"::ffff:0:8.8.8.8", true},
      // Next to the embedding forms, the prefix table's verdicts stay.
      {"::1:0:7f00:1", true},
      {"::fffe:0:7f00:1", true},
      {"0:0:0:1::7f00:1", true},
      // Prefix lengths: the last address inside and the first one past the range.
      {"100.127.255.255", false},
      {"100.128.0.0", true},
      {"172.31.255.255", false},
      {"172.32.0.0", true},
      {"198.19.255.255", false},
      {"198.20.0.0", true},
      {"192.0.1.255", true},
      {"64:ff9b:1:ffff::1", false},
      {"64:ff9b:2::1", true},
      {"100::ffff:ffff:ffff:ffff", false},
      {"100:0:0:1::", true},
      {"2001:1ff:ffff:ffff::1", false},
      {"2001:200::1", true},
      {"2001:db9::1", true},
      {"2003::1", true},
      {"fe00::1", true},
  };
  for (const Case& c : cases) {
    std::optional<IPAddress> ip = ParseIPAddress(c.address);
    ASSERT_TRUE(ip) << c.address;
    EXPECT_EQ(isPublicIP(*ip), c.isPublic) << c.address;
  }
}

TEST(IsPublicIP, RefusesAddressesOfWrongLength) {
  const std::vector<std::uint8_t> empty;
  const std::vector<std::uint8_t> five = {8, 8, 8, 8, 8};
  EXPECT_FALSE(isPublicIP(empty));
  EXPECT_FALSE(isPublicIP(five));
}

TEST(NonPublicIPPrefixes, HoldsFifteenIPv4ThenElevenIPv6Prefixes) {
  const std::vector<IPPrefix>& prefixes = nonPublicIPPrefixes();
  ASSERT_EQ(prefixes.size(), 26u);
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    EXPECT_EQ(prefixes[i].network.size, i < 15 ? 4u : 16u) << i;
  }
  EXPECT_EQ(FormatIPAddress(prefixes.front().network), "0.0.0.0");
  EXPECT_EQ(FormatIPAddress(prefixes.back().network), "ff00::");
}

}  // namespace
}  // namespace dr::net
