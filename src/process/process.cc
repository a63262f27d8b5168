#include "process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/strings.h"
#include "process/unique_fd.h"

extern char** environ;

namespace dr {
namespace {

constexpr std::size_t kIoChunk = 64 * 1024;
// Without process descriptors the wait checks for the child's exit this often (milliseconds).
constexpr int kExitCheckMs = 20;
constexpr int kFirstFreeFd = 3;

std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = AsciiLower(text[0]);
  return text;
}

Error systemError(std::string_view what, int err) {
  return Errorf("{}: {}", what, lowerFirst(std::strerror(err)));
}

// Moves `fd` above the standard descriptors so that the child's dup2 actions never clobber a
// pipe end (possible when this process runs with 0, 1 or 2 closed).
[[nodiscard]] std::expected<UniqueFd, Error> aboveStandardFds(UniqueFd fd) {
  if (fd.get() >= kFirstFreeFd) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, kFirstFreeFd);
  if (moved < 0) return Fail(systemError("pipe", errno));
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

[[nodiscard]] std::expected<Pipe, Error> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(systemError("pipe", errno));
  UniqueFd raw_read(fds[0]);
  UniqueFd raw_write(fds[1]);
  auto read = aboveStandardFds(std::move(raw_read));
  if (!read) return Fail(read.error());
  auto write = aboveStandardFds(std::move(raw_write));
  if (!write) return Fail(write.error());
  return Pipe{std::move(*read), std::move(*write)};
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Our ends of the child's standard streams; invalid where the child has no pipe.
struct ParentEnds {
  UniqueFd stdin_w;
  UniqueFd stdout_r;
  UniqueFd stderr_r;
};

// Everything the child does between its start and exec, prepared here: until exec the child
// shares our memory (and runs while another thread of ours may hold any lock), so it allocates
// nothing, takes no lock and touches nothing but this record.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  // The descriptor that becomes the child's 0, 1 and 2 (always above 2); -1 opens /dev/null.
  int sources[3] = {-1, -1, -1};
  // Our process id: the child's parent unless we died while it started.
  pid_t parent = 0;
  // errno of the step that failed, written by the child before it exits.
  int error = 0;
};

// For the code the child runs before exec: it runs on a stack the address sanitizer does not
// know, which its no-return bookkeeping would take for a corrupt one.
#define DR_CHILD_CODE __attribute__((no_sanitize("address")))

// The exit status of a child that could not reach exec (the error is in ChildPlan::error).
constexpr int kChildFailed = 127;

[[noreturn]] DR_CHILD_CODE void childFails(ChildPlan& plan) {
  plan.error = errno;
  ::_exit(kChildFailed);
}

// Signals we may handle or ignore that the program gets with their default action.
bool resetsToDefault(int sig) {
  return sig == SIGPIPE || sig == SIGINT || sig == SIGTERM || sig == SIGQUIT || sig == SIGHUP;
}

// Our handlers must not run in the child (they would run on our memory), and exec would reset
// them anyway; the signals above also lose an ignore. Every signal is blocked meanwhile.
DR_CHILD_CODE void resetSignals() {
  struct sigaction to_default {};
  to_default.sa_handler = SIG_DFL;
  sigemptyset(&to_default.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;  // not a signal a program may set
    if (current.sa_handler == SIG_DFL) continue;
    if (current.sa_handler == SIG_IGN && !resetsToDefault(sig)) continue;
    ::sigaction(sig, &to_default, nullptr);
  }
}

[[nodiscard]] DR_CHILD_CODE bool connectStandardFd(int source, int target) {
  if (source >= 0) return ::dup2(source, target) == target;
  const int null_fd = ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  if (null_fd < 0) return false;
  if (null_fd == target) return true;
  const bool moved = ::dup2(null_fd, target) == target;
  ::close(null_fd);
  return moved;
}

// Only 0, 1 and 2 reach the program: other threads of ours may open descriptors without
// close-on-exec at any time.
DR_CHILD_CODE void closeInheritedFds() {
#if defined(__linux__)
  ::closefrom(kFirstFreeFd);
#else
  for (int fd = kFirstFreeFd, top = ::getdtablesize(); fd < top; ++fd) ::close(fd);
#endif
}

[[noreturn]] DR_CHILD_CODE void childMain(ChildPlan& plan) {
  resetSignals();
  // A process group of its own: a kill then reaches the child's own children too, and a
  // terminal's ^C reaches only us (the cancellation token decides).
  if (::setpgid(0, 0) != 0) childFails(plan);
#if defined(__linux__)
  // The child dies with us, however we end: a crash or SIGKILL of ours runs no clean-up.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childFails(plan);
  // If we died before the line above ran, the child already has another parent.
  if (::getppid() != plan.parent) ::_exit(kChildFailed);
#endif
  for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
    if (!connectStandardFd(plan.sources[target], target)) childFails(plan);
  }
  closeInheritedFds();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  childFails(plan);
}

#if defined(__linux__)
// The child's own stack until exec: ours stays untouched while it runs.
constexpr std::size_t kChildStackBytes = 256 * 1024;

DR_CHILD_CODE int childEntry(void* plan) { childMain(*static_cast<ChildPlan*>(plan)); }

// Starts the child and returns once it has exec'd or exited (-1 and errno when it cannot
// start). CLONE_VFORK suspends only this thread; CLONE_VM spares copying our memory.
pid_t startChild(ChildPlan& plan) {
  void* stack = ::mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  // Stacks grow down on every architecture this builds for.
  const pid_t pid = ::clone(childEntry, static_cast<char*>(stack) + kChildStackBytes,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int saved_errno = errno;
  ::munmap(stack, kChildStackBytes);
  errno = saved_errno;
  return pid;
}
#else
pid_t startChild(ChildPlan& plan) {
  const pid_t pid = ::vfork();
  if (pid == 0) childMain(plan);
  return pid;
}
#endif

// Connects child descriptor `target` to a new pipe: the child's end goes to `plan` and stays
// open in `child_ends` until the child has started; our end is returned.
[[nodiscard]] std::expected<UniqueFd, Error> pipeTo(ChildPlan& plan,
                                                    std::vector<UniqueFd>& child_ends, int target) {
  auto pipe = makePipe();
  if (!pipe) return Fail(pipe.error());
  const bool child_reads = target == STDIN_FILENO;
  UniqueFd& child_end = child_reads ? pipe->read : pipe->write;
  plan.sources[target] = child_end.get();
  child_ends.push_back(std::move(child_end));
  UniqueFd ours = std::move(child_reads ? pipe->write : pipe->read);
  setNonBlocking(ours.get());
  return ours;
}

[[nodiscard]] Status connectStreams(const ProcessSpec& spec, ChildPlan& plan,
                                    std::vector<UniqueFd>& child_ends, ParentEnds& ends) {
  if (spec.stdin_data) {
    auto fd = pipeTo(plan, child_ends, STDIN_FILENO);
    if (!fd) return Fail(fd.error());
    ends.stdin_w = std::move(*fd);
  }

  if (spec.stdout_mode == OutputMode::kCapture) {
    auto fd = pipeTo(plan, child_ends, STDOUT_FILENO);
    if (!fd) return Fail(fd.error());
    ends.stdout_r = std::move(*fd);
  } else if (spec.stdout_mode == OutputMode::kPassThrough && spec.stdout_fd >= 0) {
    // A copy above the standard descriptors: the child's dup2 then always clears close-on-exec,
    // and no earlier dup2 can clobber it.
    const int copy = ::fcntl(spec.stdout_fd, F_DUPFD_CLOEXEC, kFirstFreeFd);
    if (copy < 0) return Fail(systemError("start " + spec.program, errno));
    plan.sources[STDOUT_FILENO] = copy;
    child_ends.emplace_back(copy);
  }

  if (spec.stderr_sink) {
    auto fd = pipeTo(plan, child_ends, STDERR_FILENO);
    if (!fd) return Fail(fd.error());
    ends.stderr_r = std::move(*fd);
  }
  return {};
}

std::vector<char*> cStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

[[nodiscard]] std::expected<pid_t, Error> spawnChild(const ProcessSpec& spec, ParentEnds& ends) {
  ChildPlan plan;
  std::vector<UniqueFd> child_ends;
  if (auto connected = connectStreams(spec, plan, child_ends, ends); !connected) {
    return Fail(connected.error());
  }
  std::vector<std::string> argv_strings;
  argv_strings.reserve(spec.args.size() + 1);
  argv_strings.push_back(spec.program);
  argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv = cStrings(argv_strings);
  std::vector<char*> envp;
  if (spec.env) envp = cStrings(*spec.env);
  plan.program = spec.program.c_str();
  plan.argv = argv.data();
  plan.envp = spec.env ? envp.data() : environ;
  plan.parent = ::getpid();

  // No handler of ours may run in the child before it has reset them.
  sigset_t all;
  sigset_t old_mask;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  const pid_t pid = startChild(plan);
  const int start_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  if (pid < 0) return Fail(systemError("start " + spec.program, start_errno));
  if (plan.error != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Fail(systemError("start " + spec.program, plan.error));
  }
  return pid;
}

// write(2) that reports a closed pipe as EPIPE without raising SIGPIPE in this process.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set;
  sigset_t old_mask;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  sigset_t pending;
  ::sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE);

  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int saved_errno = errno;
  if (n < 0 && saved_errno == EPIPE && !already_pending) {
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_set, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved_errno;
  return n;
}

// Everything the wait loop moves between the child and the caller.
struct ChildIo {
  ParentEnds ends;
  std::string_view stdin_left;
  ProcessResult* result = nullptr;
  const std::function<void(std::string_view)>* stderr_sink = nullptr;
};

// Reads what is available from `fd` and hands it on; closes it at end of stream or error.
void readAvailable(UniqueFd& fd, const std::function<void(std::string_view)>& deliver) {
  char buffer[kIoChunk];
  while (fd.valid()) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      deliver(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    fd.Reset();
  }
}

void readOutputs(ChildIo& io) {
  readAvailable(io.ends.stdout_r,
                [&](std::string_view bytes) { io.result->captured_stdout.append(bytes); });
  readAvailable(io.ends.stderr_r, *io.stderr_sink);
}

void writeStdin(ChildIo& io) {
  while (io.ends.stdin_w.valid() && !io.stdin_left.empty()) {
    const ssize_t n = writeWithoutSigpipe(io.ends.stdin_w.get(), io.stdin_left.data(),
                                          std::min(io.stdin_left.size(), kIoChunk));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) break;  // the child closed its input (EPIPE): it gets no more
    io.stdin_left.remove_prefix(static_cast<std::size_t>(n));
  }
  io.ends.stdin_w.Reset();
}

int openProcessFd(pid_t pid) {
#if defined(SYS_pidfd_open)
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void killGroup(pid_t pid) {
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

using Clock = std::chrono::steady_clock;

int pollTimeoutMs(const std::optional<Clock::time_point>& deadline, bool have_process_fd) {
  int timeout = have_process_fd ? -1 : kExitCheckMs;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    const int left_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    timeout = timeout < 0 ? left_ms : std::min(timeout, left_ms);
  }
  return timeout;
}

// The wait status of `pid` once it has ended; nullopt while it runs (only with WNOHANG).
[[nodiscard]] std::expected<std::optional<int>, Error> reap(pid_t pid, int options) {
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid, &status, options);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) return Fail(systemError("wait", errno));
  if (reaped == 0) return std::nullopt;
  return status;
}

// Moves data until the child has exited (killing it when cancelled or past the deadline),
// then takes what is left in the pipes. Returns the reaped child's wait status.
// `cancelled` tells whether the kill came from the token.
[[nodiscard]] std::expected<int, Error> superviseChild(pid_t pid, ChildIo& io,
                                                       const CancelToken& cancel,
                                                       std::optional<Clock::time_point> deadline,
                                                       bool& cancelled) {
  UniqueFd process_fd(openProcessFd(pid));
  bool killed = false;
  for (;;) {
    auto status = reap(pid, WNOHANG);
    if (!status) return Fail(status.error());
    if (status->has_value()) {
      // The child is gone; its own children may still hold the pipes, so take only what is
      // there now.
      readOutputs(io);
      return **status;
    }

    std::vector<pollfd> fds;
    auto watch = [&](int fd, short events) {
      if (fd >= 0) fds.push_back(pollfd{fd, events, 0});
    };
    if (!killed) watch(cancel.WaitFd(), POLLIN);
    watch(process_fd.get(), POLLIN);
    watch(io.ends.stdin_w.get(), POLLOUT);
    watch(io.ends.stdout_r.get(), POLLIN);
    watch(io.ends.stderr_r.get(), POLLIN);
    const int timeout = killed ? pollTimeoutMs(std::nullopt, process_fd.valid())
                               : pollTimeoutMs(deadline, process_fd.valid());
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      const Error failure = systemError("poll", errno);
      killGroup(pid);
      (void)reap(pid, 0);  // only collects the killed child: the poll failure is the error
      return Fail(failure);
    }

    if (!killed && (cancel.IsCancelled() || (deadline && Clock::now() >= *deadline))) {
      cancelled = cancel.IsCancelled();
      killGroup(pid);
      killed = true;
      io.ends.stdin_w.Reset();
    }
    writeStdin(io);
    readOutputs(io);
  }
}

std::string signalName(int sig) {
#if defined(__GLIBC__)
  const char* description = ::sigdescr_np(sig);
#else
  const char* description = ::strsignal(sig);
#endif
  if (description == nullptr) return "signal " + std::to_string(sig);
  return AsciiLower(description);
}

[[nodiscard]] Status statusOutcome(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return Failf("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return Failf("signal: {}", signalName(WTERMSIG(status)));
  return Failf("exit status unknown");
}

}  // namespace

std::expected<ProcessResult, Error> RunProcess(const ProcessSpec& spec, const CancelToken& cancel) {
  if (cancel.IsCancelled()) return Fail(kCancelled);
  if (spec.timeout && spec.timeout->count() <= 0) return Failf("context deadline exceeded");

  ProcessResult result;
  const std::function<void(std::string_view)> discard = [](std::string_view) {};
  ChildIo io;
  io.result = &result;
  io.stderr_sink = spec.stderr_sink ? &spec.stderr_sink : &discard;
  if (spec.stdin_data) io.stdin_left = *spec.stdin_data;

  const auto started = Clock::now();
  auto pid = spawnChild(spec, io.ends);
  if (!pid) return Fail(pid.error());
  std::optional<Clock::time_point> deadline;
  if (spec.timeout) deadline = started + *spec.timeout;

  bool cancelled = false;
  const auto status = superviseChild(*pid, io, cancel, deadline, cancelled);
  if (!status) return Fail(status.error());
  if (auto outcome = statusOutcome(*status); !outcome) {
    // The message stays the child's ("signal: killed"); the kind says the token stopped it.
    if (cancelled) return Fail(Wrap(kCancelled, outcome.error().message));
    return Fail(outcome.error());
  }
  return result;
}

std::vector<std::string> EnvironmentWith(std::string_view name, std::string_view value) {
  std::vector<std::string> env;
  const std::string prefix = std::string(name) + "=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!text.starts_with(prefix)) env.emplace_back(text);
  }
  env.push_back(prefix + std::string(value));
  return env;
}

}  // namespace dr
