// For the end-to-end tests: a started backend-admin whose pid the test holds (to signal it),
// with its standard output and error in files, and the suite's tiny media.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dr::exports::e2e {

class AdminProcess {
 public:
  // Starts backend-admin with `args`, this process's environment changed by `env` (an empty
  // value removes the variable), standard output and error into `logs`/<name>.out and .err.
  AdminProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::filesystem::path& logs, const std::string& name);
  ~AdminProcess();
  AdminProcess(const AdminProcess&) = delete;
  AdminProcess& operator=(const AdminProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const;
  // The exit status (128 + the signal for a killed process), or nullopt while it still runs
  // after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  std::string Out() const;
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_;
  std::filesystem::path err_;
};

// Polls `done` every 20 ms for at most `timeout`; true once it held.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// SIGKILL to every process whose command line mentions `text` (what a killed worker left
// running), and waits a little for them to go.
void KillProcessesMentioning(const std::string& text);

// The lines of `text` that begin with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);

}  // namespace dr::exports::e2e
