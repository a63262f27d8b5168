/*
 * Checks the parser line by line against a table of streams, then the reading loop over a real
 * pipe. The table cases compare the values given at block ends; the pipe cases compare what
 * reaches the callback under a zero and a very long interval.
 */
#include "backend/exports/progress_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/write_all.h"

namespace dr::exports {
namespace {

TEST(ProgressParserTest, BlocksReadAsFractionsOfTheTimeline) {
  struct Case {
    const char* name;
    double duration;
    std::vector<std::string> lines;
    std::vector<double> fractions;
  };
  const Case cases[] = {
      {"two blocks and the end",
       4,
       {"frame=10", "out_time_us=1000000", "progress=continue", "out_time_us=3000000",
        "progress=continue", "out_time_us=4000000", "progress=end"},
       {0.25, 0.75, 1}},
      {"no time before the first frame",
       4,
       {"out_time_us=N/A", "progress=continue", "out_time_us=-23220", "progress=continue"},
       {0, 0}},
      {"never back, never past the end",
       2,
       {"out_time_us=1500000", "progress=continue", "out_time_us=500000", "progress=continue",
        "out_time_us=9000000", "progress=continue"},
       {0.75, 0.75, 1}},
      {"the end whatever the time", 10, {"out_time_us=1000000", "progress=end"}, {1}},
      {"no timeline length",
       0,
       {"out_time_us=1000000", "progress=continue", "progress=end"},
       {0, 1}},
      {"other keys only", 3, {"frame=1", "fps=25.0", "out_time=00:00:01.000000"}, {}},
  };
  for (const Case& c : cases) {
    ProgressParser parser(c.duration);
    std::vector<double> got;
    for (const std::string& line : c.lines) {
      // Only a line that closes a block yields a value, so `got` holds one entry per progress
      // line, repeats included.
      if (auto fraction = parser.Line(line)) got.push_back(*fraction);
    }
    // Exact comparison of doubles works because the expected fractions, such as 0.25 and 0.75,
    // have exact binary forms.
    EXPECT_EQ(got, c.fractions) << c.name;
  }
}

// Writes from a second thread, so a stream larger than the pipe's buffer could not block the test.
// Closing the write end is what lets FollowProgress see the end and return; only then can the
// writer be joined.
std::vector<double> follow(const std::string& stream, std::chrono::milliseconds interval) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&] {
    WriteAll(fds[1], stream);
    ::close(fds[1]);
  });
  std::vector<double> reported;
  FollowProgress(fds[0], 4, interval, [&](double f) { reported.push_back(f); });
  writer.join();
  ::close(fds[0]);
  return reported;
}

TEST(FollowProgressTest, ReportsChangesAndHoldsBackWithinTheInterval) {
  const std::string stream =
      "out_time_us=1000000\nprogress=continue\nout_time_us=1000000\nprogress=continue\n"
      "out_time_us=2000000\nprogress=continue\nout_time_us=4000000\nprogress=end\n";
  // With a zero interval only the equality check filters: the second block repeats 0.25 and is
  // dropped.
  EXPECT_EQ(follow(stream, std::chrono::milliseconds(0)), (std::vector<double>{0.25, 0.5, 1}))
      << "every change, no repeats";
  EXPECT_EQ(follow(stream, std::chrono::hours(1)), (std::vector<double>{0.25}))
      << "the first block at once, then nothing within the interval";
}

}  // namespace
}  // namespace dr::exports
