/*
 * Checks lease parsing and the default worker count against tables of inputs, including the limits
 * of each and the exact error text.
 */
#include "backend/exports/worker_settings.h"

#include <gtest/gtest.h>

#include "render/segments.h"

namespace dr::exports {
namespace {

using std::chrono::milliseconds;

TEST(ParseLeaseTest, DurationsInTheirUnits) {
  struct Case {
    const char* text;
    std::int64_t ms;  // -1: refused
  };
  // The upper limit is inclusive, so "24h" passes. Outer spaces are trimmed, but a space before
  // the unit is refused; "nans" reads as NaN seconds.
  const Case cases[] = {
      {"60s", 60'000}, {"2m", 120'000}, {"1500ms", 1500},  {"1h", 3'600'000},
      {"90", 90'000},  {"1.5s", 1500},  {" 10s ", 10'000}, {"24h", 86'400'000},
      {"999ms", -1},   {"25h", -1},     {"0", -1},         {"-5s", -1},
      {"", -1},        {"s", -1},       {"5 s", -1},       {"5d", -1},
      {"abc", -1},     {"nans", -1},
  };
  for (const Case& c : cases) {
    auto lease = ParseLease(c.text);
    if (c.ms < 0) {
      ASSERT_FALSE(lease) << c.text;
      // The message quotes the text as given, before trimming.
      EXPECT_EQ(lease.error().message,
                "invalid lease \"" + std::string(c.text) +
                    "\": a duration from 1s to 24h such as 60s, 2m or 1500ms");
    } else {
      ASSERT_TRUE(lease) << c.text << ": " << lease.error().message;
      EXPECT_EQ(*lease, milliseconds(c.ms)) << c.text;
    }
  }
}

// The count doesn't grow steadily: 9 CPUs at 8 threads per render round up to 2 workers, while 12
// CPUs at 12 threads need just 1.
TEST(DefaultWorkerCountTest, OneWorkerPerSegmentedRendersWorthOfCpus) {
  struct Case {
    unsigned cpus;
    std::size_t workers;
  };
  // A render keeps windowConcurrency(cpus) windows of 4 encoder threads busy: 8 threads up to
  // 11 CPUs, 12 at 12 to 15, 16 from 16 on.
  const Case cases[] = {{0, 1},  {1, 1},  {2, 1},  {8, 1},  {9, 2}, {12, 1},
                        {15, 2}, {16, 1}, {32, 2}, {64, 4}, {96, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultWorkerCount(c.cpus), c.workers) << c.cpus << " CPUs";
  }
}

}  // namespace
}  // namespace dr::exports
