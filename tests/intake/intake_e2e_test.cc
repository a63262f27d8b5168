// Runs the built desktop-render on jobs written to its standard input and checks the one
// error line and the exit status. The jobs here never reach the encoder.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "base/write_all.h"

namespace {

// 32 * 1024 * 1024 bytes.
constexpr std::size_t kInputLimit = 33'554'432;
constexpr std::string_view kPathError =
    "desktop render requires absolute tool and MP4 output paths\n";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string data;
  char buffer[65536];
  ssize_t n;
  // The end of a pipe is seen only when no process holds its write end, so the caller must have
  // closed its own copy first.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    data.append(buffer, static_cast<std::size_t>(n));
  return data;
}

// A started desktop-render with pipes on its standard streams.
class Program {
 public:
  // With SIGPIPE ignored, writing to a program that has stopped reading fails with an error
  // instead of ending the test process.
  explicit Program(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      // The copies on 0, 1 and 2 remain. If the child kept in[1], its standard input would never
      // reach the end, even after the test closed its side.
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      // Settings of the shell running the tests are removed before `env` is applied, so a test can
      // still set one of these names itself.
      for (const char* name : {"APP_DEBUG", "DEBUG", "LOG_LEVEL", "VANTORI_MOTION_RUNNER"}) {
        ::unsetenv(name);
      }
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      ::execl(DESKTOP_RENDER_PATH, DESKTOP_RENDER_PATH, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps one end of each pipe. Having closed its write ends of out and err, it sees
    // the end of both once the program exits.
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }

  pid_t pid() const { return pid_; }
  // Stops early once the program no longer reads: the rest is never looked at.
  void Write(std::string_view data) { dr::WriteAll(stdin_, data); }

  // Waits up to 10 s for the end with standard input still open; past that the program is
  // killed and the test fails.
  Outcome FinishWithInputOpen() {
    pollfd err{.fd = stderr_, .events = POLLIN, .revents = 0};
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      // The time left is worked out anew each round, so output that trickles in cannot stretch the
      // 10 seconds.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&err, 1, static_cast<int>(left.count())) == 0) {
        ADD_FAILURE() << "desktop-render waited for the end of its input";
        ::kill(pid_, SIGKILL);
        // Finish still reaps the killed program, whose status then becomes 128 + 9 = 137.
        break;
      }
      char buffer[4096];
      const ssize_t n = ::read(stderr_, buffer, sizeof buffer);
      // The program closing standard error, normally by exiting, wakes the poll too, and the read
      // then returns 0.
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    Outcome outcome = Finish();
    outcome.err = text + outcome.err;
    return outcome;
  }

  // Closes standard input and waits for the end.
  Outcome Finish() {
    ::close(stdin_);
    Outcome outcome;
    // Both streams are drained before waitpid, since a program blocked on a full pipe would never
    // exit.
    outcome.out = ReadAll(stdout_);
    outcome.err = ReadAll(stderr_);
    ::close(stdout_);
    ::close(stderr_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
  }

 private:
  // Finish closes the descriptors and reaps the child, so it is to be called once for each
  // Program, directly or through FinishWithInputOpen.
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
};

Outcome RunProgram(std::string_view input,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
  Program program(env);
  program.Write(input);
  return program.Finish();
}

// A job with a relative encoder path: it decodes, then the encoder run refuses it.
std::string RelativeToolJob(std::string_view cut = "{}") {
  // Doubled braces are fmt's escape for single ones. `cut` goes in as raw JSON, so it must be a
  // complete value for the job to decode.
  return fmt::format(R"({{"cut":{},"sources":{{"m":"/m.mov"}},"ffmpeg":"ffmpeg",)"
                     R"("ffprobe":"/usr/bin/ffprobe","output":"/tmp/out.mp4"}})",
                     cut);
}

// A job of exactly `size` bytes, padded inside the cut's name.
std::string JobOfSize(std::size_t size) {
  // Drops the job's closing brace and opens one more top-level field, x, whose string value takes
  // the padding.
  const std::string head = RelativeToolJob().substr(0, RelativeToolJob().size() - 1) + R"(,"x":")";
  const std::string tail = "\"}";
  // `size` must be at least head plus tail, or the unsigned subtraction wraps. Head is 111 bytes
  // and tail 2, so the limit of 33,554,432 takes 33,554,319 spaces.
  return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

TEST(Intake, FailsWithOneLineAndStatusOne) {
  struct Case {
    std::string name;
    std::string input;
    std::string err;
  };
  // Input without any value gives EOF, while input ending inside a value gives unexpected EOF. The
  // cases expecting kPathError got through decoding: that error shows that null and text after the
  // job are accepted, and that 30 is a valid fps where 30.0 is not.
  const Case cases[] = {
      {"empty input", "", "EOF\n"},
      {"only white space", " \n\t ", "EOF\n"},
      {"truncated job", R"({"cut":{"data":{"timeline":)", "unexpected EOF\n"},
      {"malformed job", R"({"cut" 1})", "invalid character '1' after object key\n"},
      {"fractional fps", RelativeToolJob(R"({"data":{"timeline":{"fps":29.97}}})"),
       "json: cannot unmarshal number 29.97 into field cut.data.timeline.fps of type int64\n"},
      {"whole fps written with a fraction",
       RelativeToolJob(R"({"data":{"timeline":{"fps":30.0}}})"),
       "json: cannot unmarshal number 30.0 into field cut.data.timeline.fps of type int64\n"},
      {"relative encoder path", RelativeToolJob(), std::string(kPathError)},
      {"integer fps", RelativeToolJob(R"({"data":{"timeline":{"fps":30}}})"),
       std::string(kPathError)},
      {"null job", "null", std::string(kPathError)},
      {"job followed by more text", RelativeToolJob() + "\n{\"second\":1}\ngarbage \x01\xff",
       std::string(kPathError)},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunProgram(c.input);
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_EQ(outcome.err, c.err) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
  }
}

TEST(Intake, ReadsAtMostThirtyTwoMebibytes) {
  const std::string exact = JobOfSize(kInputLimit);
  ASSERT_EQ(exact.size(), kInputLimit);
  // The job's closing brace is the last byte within the limit, so the unfinished object after it
  // must have no effect.
  Outcome outcome = RunProgram(exact + "{\"after the limit\":");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, kPathError) << "a job of exactly the limit decodes";

  // One more byte of padding pushes the closing brace just past the limit, leaving the object
  // open.
  outcome = RunProgram(JobOfSize(kInputLimit + 1));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "unexpected EOF\n") << "a job still open at the limit is cut off";
}

TEST(Intake, DebugSwitchAddsNothingWhenNothingLogs) {
  for (const char* value : {"1", "0"}) {
    const Outcome outcome = RunProgram(RelativeToolJob(), {{"APP_DEBUG", value}});
    EXPECT_EQ(outcome.status, 1) << value;
    EXPECT_EQ(outcome.err, kPathError) << "APP_DEBUG=" << value;
  }
}

// Whether the process has installed handlers for SIGINT and SIGTERM (its SigCgt mask).
bool CatchesInterrupts(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    // The mask is hexadecimal and bit n - 1 stands for signal n: SIGINT (2) is 0x2 and SIGTERM
    // (15) is 0x4000, so both bits of 0x4002 must be set.
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    return (mask & wanted) == wanted;
  }
  // A status file that cannot be read counts as not ready, and the caller's loop asks again.
  return false;
}

TEST(Intake, TheJobIsReadWhileStandardInputStaysOpen) {
  Program program;
  program.Write(RelativeToolJob());
  // Nothing marks the end of the input here, so the program has to act on the job's closing brace
  // alone.
  const Outcome outcome = program.FinishWithInputOpen();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, kPathError);
}

TEST(Intake, AnInterruptWhileTheJobIsReadEndsTheRun) {
  for (const int signal : {SIGTERM, SIGINT}) {
    // Each signal gets a fresh program, and is sent only after the handlers are in place; before
    // that, the default action would kill it and SIGTERM would give 143.
    Program program;
    while (!CatchesInterrupts(program.pid())) ::usleep(1000);
    // The string is left open, so the program cannot finish the job and is still waiting for input
    // when the signal arrives.
    program.Write(R"({"cut":{"name":"half)");
    ASSERT_EQ(::kill(program.pid(), signal), 0);
    ASSERT_EQ(::kill(program.pid(), signal), 0) << "a second signal changes nothing";
    const Outcome outcome = program.FinishWithInputOpen();
    // Status 1 rather than 128 + signal shows that the program handled the signal and ended by
    // itself.
    EXPECT_EQ(outcome.status, 1) << signal;
    EXPECT_EQ(outcome.err, "context canceled\n") << signal;
    EXPECT_EQ(outcome.out, "") << signal;
  }
}

}  // namespace
