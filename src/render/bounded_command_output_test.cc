/*
 * Feeds a fresh sink a list of write sizes per case and compares what it holds with a prefix of
 * everything written.
 */
#include "render/bounded_command_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace dr {
namespace {

TEST(BoundedCommandOutputTest, KeepsTheFirst64KiBAndAcceptsEveryWrite) {
  struct Case {
    const char* name;
    std::vector<std::size_t> writes;
    std::size_t kept;
  };
  const Case cases[] = {
      {"small", {10}, 10},
      {"exactly the limit", {kCommandOutputLimit}, kCommandOutputLimit},
      {"straddles the limit", {kCommandOutputLimit - 1, 10}, kCommandOutputLimit},
      {"one large write", {100 * 1000}, kCommandOutputLimit},
      {"writes after the limit", {kCommandOutputLimit, 5, 1}, kCommandOutputLimit},
      {"empty writes", {0, 0}, 0},
  };
  for (const Case& c : cases) {
    BoundedCommandOutput sink;
    std::string written;
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      // Each write has its own letter, so bytes kept from the wrong write show up: the straddling
      // case must hold 65535 `a` and one `b`, with nine `b` dropped.
      const std::string bytes(c.writes[i], static_cast<char>('a' + i));
      EXPECT_EQ(sink.Write(bytes), bytes.size()) << c.name;
      written += bytes;
    }
    EXPECT_EQ(sink.String(), written.substr(0, c.kept)) << c.name;
    EXPECT_EQ(sink.remaining, kCommandOutputLimit - c.kept) << c.name;
  }
}

}  // namespace
}  // namespace dr
