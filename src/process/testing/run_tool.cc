/*
 * Starts a program with posix_spawn and runs a polling loop on the calling thread that collects
 * its output, reaps it, sends the requested signal and enforces the deadline. The parent closes
 * its write ends right after the start, so the end of both streams can be seen. The loop ends once
 * the child is reaped and both pipes are closed, or at the deadline. The short overload keeps only
 * the output of a successful run.
 */
#include "process/testing/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/unique_fd.h"

extern char** environ;

namespace dr::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds each poll, because poll does not report the child's exit, a change in `ready` or the
// deadline.
constexpr int kTickMs = 25;

// The pointers borrow from `strings`, which must stay alive and unchanged while they are in use.
// The closing null is the end mark posix_spawn needs.
std::vector<char*> cStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Appends what `fd` has now; closes it at the end of the stream.
void drain(UniqueFd& fd, std::string& into) {
  char buffer[16 * 1024];
  // Relies on a non-blocking descriptor: an empty pipe that is still open must give EAGAIN, or
  // this read would hold up the deadline.
  while (fd.valid()) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      fd.Reset();
    }
  }
}

// Follows the shell's convention: exit 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
int statusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// Ties the file actions to a scope, so the early return after a failed start releases them too.
// Copying is off because a copy would destroy them twice.
class Spawn {
 public:
  Spawn() { ::posix_spawn_file_actions_init(&actions); }
  ~Spawn() { ::posix_spawn_file_actions_destroy(&actions); }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;
  posix_spawn_file_actions_t actions;
};

}  // namespace

ToolOutcome RunTool(const ToolRun& run) {
  ToolOutcome outcome;
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps these ends out of children started by other threads; a stray write end there
  // would delay the end of the stream.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    outcome.err = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }
  UniqueFd out_r(out_pipe[0]), out_w(out_pipe[1]), err_r(err_pipe[0]), err_w(err_pipe[1]);
  Spawn spawn;
  ::posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Opened without O_CREAT, so the file must exist. The child then holds no write end of the
  // output pipe, which ends as soon as ours is closed.
  if (run.stdout_file) {
    ::posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, run.stdout_file->c_str(),
                                       O_WRONLY, 0);
  } else {
    ::posix_spawn_file_actions_adddup2(&spawn.actions, out_w.get(), STDOUT_FILENO);
  }
  ::posix_spawn_file_actions_adddup2(&spawn.actions, err_w.get(), STDERR_FILENO);
  // File actions run in the order added, so a relative `stdout_file` is opened before the
  // directory changes.
  if (run.cwd) ::posix_spawn_file_actions_addchdir_np(&spawn.actions, run.cwd->c_str());

  std::vector<std::string> argv_strings{run.program};
  argv_strings.insert(argv_strings.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv = cStrings(argv_strings);
  std::vector<char*> envp;
  if (run.env) envp = cStrings(*run.env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, run.program.c_str(), &spawn.actions, nullptr, argv.data(),
                               run.env ? envp.data() : environ);
  out_w.Reset();
  err_w.Reset();
  // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
  if (rc != 0) {
    outcome.err = "start " + run.program + ": " + std::strerror(rc);
    return outcome;
  }
  for (UniqueFd* fd : {&out_r, &err_r}) ::fcntl(fd->get(), F_SETFL, O_NONBLOCK);

  const auto deadline = Clock::now() + run.timeout;
  bool exited = false;
  // Starts out true when no signal is wanted, so `ready` is then never asked.
  bool signalled = run.signal == 0;
  int wait_status = 0;
  // Until the child is reaped and both pipes are closed; the deadline bounds every wait, also
  // the drain after a kill.
  while (!exited || out_r.valid() || err_r.valid()) {
    pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
    (void)::poll(fds, 2, kTickMs);
    drain(out_r, outcome.out);
    drain(err_r, outcome.err);
    // Reaping comes before the signal step: once reaped, the pid may belong to another process, so
    // both kills below require !exited.
    if (!exited && ::waitpid(pid, &wait_status, WNOHANG) == pid) exited = true;
    if (!exited && !signalled && (!run.ready || run.ready())) {
      ::kill(pid, run.signal);
      signalled = true;
    }
    if (Clock::now() < deadline) continue;
    // The child may already be reaped while a descendant still holds a pipe open. Then nothing is
    // killed; the last drain takes what is there and the loop ends.
    if (!exited) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wait_status, 0);
      exited = true;
    }
    drain(out_r, outcome.out);
    drain(err_r, outcome.err);
    break;
  }
  outcome.status = statusOf(wait_status);
  return outcome;
}

std::optional<std::string> RunTool(const char* program, std::vector<std::string> args) {
  ToolRun run;
  run.program = program;
  run.args = std::move(args);
  ToolOutcome done = RunTool(run);
  if (done.status != 0) return std::nullopt;
  return std::move(done.out);
}

// "a\n\nb\n" gives "a", "" and "b": empty lines inside are kept, a final line end adds none, and
// empty text gives no lines.
std::vector<std::string> OutputLines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace dr::testing
