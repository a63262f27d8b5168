/*
 * Tests the debug log's text and its on/off switch. The formatters are called directly and
 * compared with tables of expected strings. The switch depends on environment variables and is
 * settled once per process, so each switch case forks a child with its own variables and examines
 * what the child wrote to standard error.
 */
#include "diag/debug_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace dr {
namespace {

TEST(FormatDebugLine, WritesTheTagAndKeyValuePairs) {
  struct Case {
    std::string name;
    std::string line;
    std::string want;
  };
  const Case cases[] = {
      {"tag alone", formatDebugLine("handlers.cut.start", {}), "handlers.cut.start"},
      {"pairs", formatDebugLine("t", {"name", "16:9", "width", 1920, "ratio", 1.7777777777777777}),
       "t name=16:9 width=1920 ratio=1.7777777777777777"},
      {"odd count", formatDebugLine("t", {"a", 1, "b"}), "t a=1 b=?"},
      {"non-text key", formatDebugLine("t", {7, true}), "t 7=true"},
      {"values as they are", formatDebugLine("t", {"text", "two words\nline", "none", nullptr}),
       "t text=two words\nline none=<nil>"},
      {"an error", formatDebugLine("t", {"err", MakeError("probe failed: exit status 1")}),
       "t err=probe failed: exit status 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.want) << c.name;
}

TEST(Stringify, WritesEachKindOfValue) {
  struct Case {
    DebugValue value;
    std::string want;
  };
  // The largest unsigned 64-bit value is here because it would print as -1 if it passed through a
  // signed integer on the way.
  const Case cases[] = {
      {nullptr, "<nil>"},
      {"text", "text"},
      {std::int64_t{-42}, "-42"},
      {18446744073709551615ull, "18446744073709551615"},
      {0.5, "0.5"},
      {false, "false"},
      {MakeError("boom"), "boom"},
  };
  for (const Case& c : cases) EXPECT_EQ(stringify(c.value), c.want);
}

// Runs `body` in a child process with the given environment switches (the switch is evaluated
// once per process, so this test binary itself never evaluates it) and returns what the child
// wrote to standard error.
std::string StderrOfChild(const std::vector<std::pair<const char*, const char*>>& env,
                          void (*body)()) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDERR_FILENO);
    // Variables inherited from the shell that runs the tests would otherwise leak into the child
    // and could turn on a case that expects silence.
    for (const char* name : {"APP_DEBUG", "DEBUG", "LOG_LEVEL"}) ::unsetenv(name);
    for (const auto& [name, value] : env) ::setenv(name, value, 1);
    // The environment has to be complete before this call, since the first look at the switch
    // fixes it for the child.
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  // End of file arrives only when no write end is open, which is why the parent closes its own
  // first. Draining the pipe before waitpid also keeps a child with much output from blocking on a
  // full pipe while the parent waits.
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

void LogOneEvent() { DebugLog("handlers.cut.test", {"a", 1}); }

TEST(DebugLog, IsSwitchedOnOnlyByTheListedValues) {
  using Env = std::vector<std::pair<const char*, const char*>>;
  struct Case {
    Env env;
    bool on;
  };
  const Case cases[] = {
      {{}, false},
      {{{"DEBUG", "1"}}, true},
      {{{"APP_DEBUG", "TRUE"}}, true},
      {{{"APP_DEBUG", "  yes \t"}}, true},
      {{{"LOG_LEVEL", "debug"}}, true},
      {{{"APP_DEBUG", "on"}}, true},
      {{{"LOG_LEVEL", "info"}}, false},
      {{{"APP_DEBUG", "0"}, {"DEBUG", "false"}}, false},
      {{{"APP_DEBUG", "0"}, {"DEBUG", "on"}}, true},
      {{{"APP_DEBUG", "false"}, {"LOG_LEVEL", "DEBUG"}}, true},
  };
  // regex_match has to cover the whole output, so a second line or stray text fails the case as
  // well.
  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} handlers\.cut\.test a=1\n)");
  for (const Case& c : cases) {
    const std::string err = StderrOfChild(c.env, LogOneEvent);
    std::string names;
    for (const auto& [name, value] : c.env) names += std::string(name) + "=" + value + " ";
    if (c.on) {
      EXPECT_TRUE(std::regex_match(err, line)) << names << "wrote: " << err;
    } else {
      EXPECT_EQ(err, "") << names;
    }
  }
}

TEST(DebugLog, EvaluatesTheSwitchOncePerProcess) {
  const std::string err = StderrOfChild({}, [] {
    const bool first = debugEnabled();
    ::setenv("DEBUG", "1", 1);
    DebugLog("handlers.cut.test", {"a", 1});
    // A failed expectation in the child would not reach the parent, so a changed answer is
    // reported as output, which the parent expects to be empty.
    if (debugEnabled() != first) DebugLog("switch changed");
  });
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace dr
