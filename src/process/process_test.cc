/*
 * Runs real programs such as /bin/sh, /bin/cat and /bin/sleep through RunProcess and checks the
 * error text, the captured output and what becomes of the processes. A test fills a ProcessSpec,
 * often through the one-line script helper, and compares the result. After each test the fixture
 * asserts that this process has no children left, so a test that forks by itself must reap what it
 * forked. Tests that need a certain moment use helper threads and poll pid files under a bounded
 * number of tries. Threads are joined and changed signal state is put back before the result is
 * asserted, because a failing ASSERT returns from the test at once.
 */
#include "process/process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace dr {
namespace {

using ::testing::HasSubstr;

// The script travels as one argument to sh -c, so these tests can use redirections, $$ and
// background jobs although RunProcess itself involves no shell.
ProcessSpec shell(std::string script) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  return spec;
}

// A file that does not exist yet reads as an empty string, which lets the polling loops below call
// this before the child has written anything.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every test must leave no child behind, running or zombie.
class ProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // With WNOHANG, waitpid returns 0 while a child still runs and a pid for a zombie. Only -1
    // with ECHILD means there is no child at all, so both values are checked, and errno is cleared
    // first so that an old value cannot pass.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left behind";
    EXPECT_EQ(errno, ECHILD);
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  // Creates the directory on first use, so tests that need no files leave the file system alone.
  std::filesystem::path tempPath(const std::string& name) {
    std::filesystem::create_directories(scratch_);
    return scratch_ / name;
  }

  // The pid in the name keeps test processes that run at the same time out of each other's files.
  const std::filesystem::path scratch_ =
      std::filesystem::temp_directory_path() / ("process_test_" + std::to_string(::getpid()));
};

TEST_F(ProcessTest, ArgumentsReachTheProgramVerbatim) {
  ProcessSpec spec;
  spec.program = "/usr/bin/printf";
  // printf repeats its format for each remaining argument, so four arguments give four bracketed
  // groups. The last group, [], shows that an empty argument is passed on and not dropped.
  spec.args = {"[%s]", "a b", "'$HOME'", "*", ""};
  spec.stdout_mode = OutputMode::kCapture;
  auto result = RunProcess(spec, CancelToken());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->captured_stdout, "[a b]['$HOME'][*][]");
}

TEST_F(ProcessTest, LargeInputAndOutputFlowBothWaysWithoutDeadlock) {
  std::string input;
  // Three megabytes is far more than a pipe holds, and cat writes while it reads. Writing all the
  // input before reading any output would leave both sides blocked. The running numbers make lost
  // or reordered blocks show up in the comparison.
  for (int i = 0; input.size() < 3 * 1024 * 1024; ++i) input += std::to_string(i) + "\n";
  ProcessSpec spec;
  spec.program = "/bin/cat";
  spec.stdin_data = input;
  spec.stdout_mode = OutputMode::kCapture;
  auto result = RunProcess(spec, CancelToken());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->captured_stdout, input);
}

TEST_F(ProcessTest, WithoutInputTheChildReadsAnEmptyStream) {
  ProcessSpec spec;
  spec.program = "/bin/cat";
  spec.stdout_mode = OutputMode::kCapture;
  auto result = RunProcess(spec, CancelToken());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->captured_stdout, "");
}

TEST_F(ProcessTest, InputThatTheChildNeverReadsDoesNotHurtUs) {
  // The child exits without reading: our writes meet a closed pipe (EPIPE, no SIGPIPE).
  ProcessSpec spec;
  spec.program = "/bin/true";
  // Larger than a pipe's buffer, so the write cannot complete by buffering alone and has to meet
  // the closed read end.
  spec.stdin_data = std::string(4 * 1024 * 1024, 'x');
  auto result = RunProcess(spec, CancelToken());
  EXPECT_TRUE(result) << result.error().message;
}

TEST_F(ProcessTest, PassThroughWritesStraightToTheGivenDescriptor) {
  const auto path = tempPath("passthrough.txt");
  // O_CLOEXEC keeps this descriptor number from reaching the child by plain inheritance; the child
  // gets the file only as its standard output.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ProcessSpec spec = shell("echo progress=continue; echo progress=end");
  spec.stdout_mode = OutputMode::kPassThrough;
  spec.stdout_fd = fd;
  auto result = RunProcess(spec, CancelToken());
  ::close(fd);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->captured_stdout, "");
  EXPECT_EQ(readFile(path), "progress=continue\nprogress=end\n");
}

TEST_F(ProcessTest, StandardErrorGoesToTheSinkAndOnlyThere) {
  std::string sink;
  // The non-zero exit shows that standard error is still delivered when the run fails, and that it
  // stays out of the error message.
  ProcessSpec spec = shell("echo out; echo err1 >&2; echo err2 >&2; exit 4");
  spec.stdout_mode = OutputMode::kCapture;
  spec.stderr_sink = [&](std::string_view bytes) { sink.append(bytes); };
  auto result = RunProcess(spec, CancelToken());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "exit status 4");
  EXPECT_EQ(sink, "err1\nerr2\n");
}

TEST_F(ProcessTest, FailureCauses) {
  // An executable text without "#!" is not handed to a shell.
  const auto no_interpreter = tempPath("no-interpreter");
  // The temporary stream closes at the end of this statement. Were the file still open for
  // writing, starting it would fail with "text file busy" instead of the expected format error.
  std::ofstream(no_interpreter) << "exit 0\n";
  std::filesystem::permissions(no_interpreter, std::filesystem::perms::owner_all);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"/bin/sh", {"-c", "exit 3"}, "exit status 3"},
      {"/bin/sh", {"-c", "kill -KILL $$"}, "signal: killed"},
      {"/bin/sh", {"-c", "kill -TERM $$"}, "signal: terminated"},
      {"/nonexistent/ffmpeg", {}, "start /nonexistent/ffmpeg: no such file or directory"},
      {no_interpreter.string(), {}, "start " + no_interpreter.string() + ": exec format error"},
  };
  for (const Case& c : cases) {
    ProcessSpec spec;
    spec.program = c.program;
    spec.args = c.args;
    auto result = RunProcess(spec, CancelToken());
    ASSERT_FALSE(result) << c.program;
    EXPECT_EQ(result.error().message, c.message) << c.program;
  }
}

// A search of PATH would find sh and exit with 0, so the failure to start is the proof that no
// search took place.
TEST_F(ProcessTest, RelativeProgramIsNotSearchedOnThePath) {
  ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "exit 0"};
  auto result = RunProcess(spec, CancelToken());
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message, HasSubstr("start sh:"));
}

TEST_F(ProcessTest, CancelledTokenStartsNothing) {
  const auto marker = tempPath("started");
  // The test's evidence is that this file is absent, so a leftover one must be gone before the
  // run.
  std::filesystem::remove(marker);
  CancelToken cancel;
  cancel.Cancel();
  auto result = RunProcess(shell("touch '" + marker.string() + "'"), cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "context canceled");
  EXPECT_TRUE(Is(result.error(), kCancelled));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, CancellingWakesTheWaitAndKillsTheChild) {
  CancelToken cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Cancel();
  });
  ProcessSpec spec;
  spec.program = "/bin/sleep";
  spec.args = {"30"};
  auto result = RunProcess(spec, cancel);
  // Joined before the assertions: an early return with a joinable thread would end the whole test
  // program through std::terminate.
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "signal: killed");
  EXPECT_TRUE(Is(result.error(), kCancelled)) << "the token stopped it";
}

// Reads the start of the stat line, for example "4242 (sleep) Z", where the third field is the
// state. Splitting at blanks fits process names without spaces, such as the ones used here.
bool processGone(pid_t pid) {
  // Reparented to init once its parent dies; gone or a zombie waiting there is dead enough.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string pid_field, name, state;
  stat >> pid_field >> name >> state;
  return state == "Z";
}

TEST_F(ProcessTest, KillReachesTheChildsOwnChildrenThatHoldItsPipes) {
  // The grandchild keeps standard error open: the wait must not hang on it, and the kill
  // must reach it too.
  const auto pid_file = tempPath("grandchild.pid");
  CancelToken cancel;
  // The shell records the background sleep's pid and then waits, so both processes are alive when
  // the token fires.
  ProcessSpec spec = shell("sleep 30 & echo $! > '" + pid_file.string() + "'; wait");
  spec.stderr_sink = [](std::string_view) {};
  std::thread canceller([&] {
    // Cancels as soon as the pid is on file. After 500 tries of 10 ms, about 5 s, it cancels
    // anyway so that RunProcess cannot wait for the full sleep.
    for (int i = 0; i < 500 && readFile(pid_file).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cancel.Cancel();
  });
  auto result = RunProcess(spec, cancel);
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "signal: killed");
  const pid_t grandchild = std::stoi(readFile(pid_file));
  bool gone = false;
  // The grandchild is not ours to wait for, so its end is observed through /proc, for about 2 s at
  // most.
  for (int i = 0; i < 200 && !(gone = processGone(grandchild)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "grandchild " << grandchild << " survived";
}

// Waits (bounded) until `path` holds a line; its number.
std::optional<pid_t> pidWrittenTo(const std::filesystem::path& path) {
  for (int i = 0; i < 500; ++i) {
    const std::string text = readFile(path);
    // The line end shows that the number is complete; a file that is still empty or cut short is
    // read again on the next try.
    if (text.ends_with('\n')) return std::stoi(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

bool goneWithin2s(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (processGone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(ProcessTest, ChildDiesWithAParentThatIsKilled) {
  // A stand-in for the render: a process that starts a child from its main thread or from a
  // worker thread (as the segmented render does) and is then killed outright.
  for (const bool from_worker : {false, true}) {
    // One file per round, so the second round cannot pick up the pid left by the first.
    const auto pid_file = tempPath(from_worker ? "worker-child.pid" : "main-child.pid");
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      // exec replaces the shell with sleep under the same pid, so the number written through $$ is
      // that of the process whose death is checked.
      auto run = [&] {
        (void)RunProcess(shell("echo $$ > '" + pid_file.string() + "'; exec sleep 30"),
                         CancelToken());
      };
      if (from_worker) {
        std::thread(run).join();
      } else {
        run();
      }
      ::_exit(0);
    }
    const std::optional<pid_t> child = pidWrittenTo(pid_file);
    ::kill(parent, SIGKILL);
    // Reaps the forked parent before the checks that may return, so the fixture finds no zombie.
    // The sleep is that parent's child and never shows up in our own waitpid.
    ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
    ASSERT_TRUE(child.has_value()) << "the child never started";
    EXPECT_TRUE(goneWithin2s(*child)) << "child " << *child << " outlived its parent"
                                      << (from_worker ? " (started by a worker thread)" : "");
  }
}

TEST_F(ProcessTest, DeadlineKillsTheChild) {
  ProcessSpec spec;
  spec.program = "/bin/sleep";
  spec.args = {"30"};
  spec.timeout = std::chrono::milliseconds(100);
  // This token is never cancelled, so the kill can come only from the deadline. The message is the
  // same as for a cancellation; only the Is check tells them apart.
  auto result = RunProcess(spec, CancelToken());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "signal: killed");
  EXPECT_FALSE(Is(result.error(), kCancelled)) << "the deadline, not the token";
}

TEST_F(ProcessTest, ChildSeesOnlyTheStandardDescriptors) {
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);  // deliberately without O_CLOEXEC
  struct Case {
    int fd;
    bool open_in_child;
  };
  const Case cases[] = {{0, true}, {1, true}, {2, true}, {leaked[0], false}, {leaked[1], false}};
  for (const Case& c : cases) {
    // test exits with 0 when the shell has that descriptor open and with 1 otherwise, so success
    // of the run stands for "open in the child".
    ProcessSpec spec = shell("test -e /proc/$$/fd/" + std::to_string(c.fd));
    spec.stdout_mode = OutputMode::kCapture;
    spec.stderr_sink = [](std::string_view) {};
    auto result = RunProcess(spec, CancelToken());
    EXPECT_EQ(result.has_value(), c.open_in_child) << "fd " << c.fd;
  }
  ::close(leaked[0]);
  ::close(leaked[1]);
}

TEST_F(ProcessTest, InterruptedSystemCallsAreRetried) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: poll, read and waitpid see EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  std::atomic<bool> done{false};
  const pthread_t runner = ::pthread_self();
  // Signals the very thread that is inside RunProcess, about every millisecond, so its blocking
  // calls are interrupted many times during the script's quarter second of sleeps.
  std::thread interrupter([&] {
    while (!done) {
      ::pthread_kill(runner, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ProcessSpec spec = shell("for i in 1 2 3 4 5; do echo line$i; echo err$i >&2; sleep 0.05; done");
  // The script never reads this, and it exceeds the usual pipe capacity, so input stays pending
  // while the output is being read.
  spec.stdin_data = std::string(256 * 1024, 'x');
  spec.stdout_mode = OutputMode::kCapture;
  std::string errors;
  spec.stderr_sink = [&](std::string_view bytes) { errors.append(bytes); };
  auto result = RunProcess(spec, CancelToken());
  done = true;
  // The interrupter must have stopped before the old handler returns, since the default action of
  // SIGUSR1 would end the test program.
  interrupter.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->captured_stdout, "line1\nline2\nline3\nline4\nline5\n");
  EXPECT_EQ(errors, "err1\nerr2\nerr3\nerr4\nerr5\n");
}

TEST_F(ProcessTest, EnvironmentReplacesTheNamedVariableOnce) {
  ::setenv("PROCESS_TEST_VAR", "old", 1);
  // The variable is already set to "old", so an entry appended instead of replaced would show up
  // as a second line or the wrong value.
  ProcessSpec spec = shell("env | grep '^PROCESS_TEST_VAR='");
  spec.env = EnvironmentWith("PROCESS_TEST_VAR", "1");
  spec.stdout_mode = OutputMode::kCapture;
  auto result = RunProcess(spec, CancelToken());
  ::unsetenv("PROCESS_TEST_VAR");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->captured_stdout, "PROCESS_TEST_VAR=1\n");
}

TEST_F(ProcessTest, ChildIsNotHeldBackByOurSignalState) {
  // A blocked SIGTERM here must not be blocked in the child.
  sigset_t term;
  sigset_t old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, &old);
  // A blocked signal mask survives exec. If the child kept ours, SIGTERM would stay pending, sleep
  // would finish and the shell would exit with 0.
  auto result = RunProcess(shell("kill -TERM $$; sleep 5"), CancelToken());
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "signal: terminated");
}

}  // namespace
}  // namespace dr
