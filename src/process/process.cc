#include "process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // Child ends of the pipes: open until posix_spawn has returned.
  std::vector<UniqueFd> child_ends;
};

// Connects child descriptor `target` to a new pipe; our end is returned.
[[nodiscard]] std::expected<UniqueFd, Error> pipeTo(SpawnSetup& setup, int target) {
  auto pipe = makePipe();
  if (!pipe) return Fail(pipe.error());
  const bool child_reads = target == STDIN_FILENO;
  UniqueFd& child_end = child_reads ? pipe->read : pipe->write;
  ::posix_spawn_file_actions_adddup2(&setup.actions, child_end.get(), target);
  setup.child_ends.push_back(std::move(child_end));
  UniqueFd ours = std::move(child_reads ? pipe->write : pipe->read);
  setNonBlocking(ours.get());
  return ours;
}

void nullTo(SpawnSetup& setup, int target) {
  const int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
  ::posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", flags, 0);
}

[[nodiscard]] Status connectStreams(const ProcessSpec& spec, SpawnSetup& setup, ParentEnds& ends) {
  if (spec.stdin_data) {
    auto fd = pipeTo(setup, STDIN_FILENO);
    if (!fd) return Fail(fd.error());
    ends.stdin_w = std::move(*fd);
  } else {
    nullTo(setup, STDIN_FILENO);
  }

  if (spec.stdout_mode == OutputMode::kCapture) {
    auto fd = pipeTo(setup, STDOUT_FILENO);
    if (!fd) return Fail(fd.error());
    ends.stdout_r = std::move(*fd);
  } else if (spec.stdout_mode == OutputMode::kPassThrough && spec.stdout_fd >= 0) {
    ::posix_spawn_file_actions_adddup2(&setup.actions, spec.stdout_fd, STDOUT_FILENO);
  } else {
    nullTo(setup, STDOUT_FILENO);
  }

  if (spec.stderr_sink) {
    auto fd = pipeTo(setup, STDERR_FILENO);
    if (!fd) return Fail(fd.error());
    ends.stderr_r = std::move(*fd);
  } else {
    nullTo(setup, STDERR_FILENO);
  }

#if !defined(__APPLE__)
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, kFirstFreeFd);
#endif
  return {};
}

// The child starts in a process group of its own (a kill then reaches the child's own
// children too, and a terminal's ^C reaches only us: the cancellation token decides), with no
// blocked signals and default dispositions for the signals we may have handled or ignored.
void setChildAttributes(SpawnSetup& setup) {
  short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
  ::posix_spawnattr_setflags(&setup.attr, flags);
  ::posix_spawnattr_setpgroup(&setup.attr, 0);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&setup.attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP}) sigaddset(&defaults, sig);
  ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
}

std::vector<char*> cStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

[[nodiscard]] std::expected<pid_t, Error> spawnChild(const ProcessSpec& spec, ParentEnds& ends) {
  SpawnSetup setup;
  if (auto connected = connectStreams(spec, setup, ends); !connected) {
    return Fail(connected.error());
  }
  setChildAttributes(setup);
  std::vector<std::string> argv_strings;
  argv_strings.reserve(spec.args.size() + 1);
  argv_strings.push_back(spec.program);
  argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv = cStrings(argv_strings);
  std::vector<char*> envp;
  if (spec.env) envp = cStrings(*spec.env);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(),
                               spec.env ? envp.data() : environ);
  if (rc != 0) return Fail(systemError("start " + spec.program, rc));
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
