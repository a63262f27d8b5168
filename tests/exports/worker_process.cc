/*
 * Starts a backend-admin child with its output sent to files, and keeps its pid and exit status so
 * a test can signal it, wait for it and read what it wrote. The status is set once, when the spawn
 * fails or the child is reaped; after that, signalling, waiting and the destructor leave the pid
 * alone, because the system may give it to another process. Waiting for the child and for swept
 * processes goes through one polling loop.
 */
#include "worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace dr::exports::e2e {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> environment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Names about to be changed are dropped here and added back below, so a changed name ends up
    // with one entry. With changes {A: "", B: "2"}, A disappears and B=2 replaces the inherited B.
    if (!changes.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) env.push_back(name + "=" + value);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  // These point into the strings' own buffers, so the vector must stay alive and unchanged until
  // the spawn has returned.
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

AdminProcess::AdminProcess(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const fs::path& logs,
                           const std::string& name)
    : out_(logs / (name + ".out")), err_(logs / (name + ".err")) {
  std::vector<std::string> argv = {BACKEND_ADMIN_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = environment(env);
  std::vector<char*> argv_ptrs = pointers(argv);
  std::vector<char*> envp_ptrs = pointers(envp);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argv_ptrs.data(),
                    envp_ptrs.data()) != 0) {
    // A failed spawn looks like a child that has already ended with 127: Wait returns at once and
    // there is nothing to kill or reap.
    pid_ = -1;
    status_ = 127;
  }
  posix_spawn_file_actions_destroy(&actions);
}

AdminProcess::~AdminProcess() {
  if (status_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void AdminProcess::Signal(int signal) const {
  if (!status_ && pid_ > 0) ::kill(pid_, signal);
}

std::optional<int> AdminProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  WaitUntil(
      [&] {
        int status = 0;
        // WNOHANG gives 0 while the child runs, which keeps the polling going.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // A child ended by SIGKILL (9) gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout);
  return status_;
}

std::string AdminProcess::Out() const { return readFile(out_); }
std::string AdminProcess::Err() const { return readFile(err_); }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Testing before the deadline means even a zero timeout tries the condition once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void KillProcessesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // /proc also lists entries that are not processes, such as "meminfo"; a pid is all digits.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    // Arguments in cmdline are separated by NUL bytes, so a text that spans two of them does not
    // match. A process that has gone meanwhile reads as empty.
    if (readFile(it->path() / "cmdline").find(text) != std::string::npos) found.push_back(pid);
  }
  for (pid_t pid : found) ::kill(pid, SIGKILL);
  WaitUntil(
      [&] {
        for (pid_t pid : found) {
          // Signal 0 delivers nothing and only tells whether the pid exists, which an ended
          // process does until it is reaped.
          if (::kill(pid, 0) == 0) return false;
        }
        return true;
      },
      std::chrono::seconds(5));
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

}  // namespace dr::exports::e2e
