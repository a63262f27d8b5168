// Tests only: run a program (FFmpeg, ffprobe, backend-admin) to its end and take what it printed
// and its exit status, whatever the status.
//
// The child gets the given environment, standard input from /dev/null, and standard output
// and error through pipes (or standard output into a file, such as /dev/full). A run is bounded:
// past its timeout the child is killed with SIGKILL. With `signal` set, the signal is sent once
// `ready` holds (asked every 25 ms while the child runs), so a test can interrupt a child at a
// chosen moment; the child is never signalled after it has been reaped. Runs on the calling
// thread; several runs may go on at once on different threads.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dr::testing {

struct ToolRun {
  std::string program;
  std::vector<std::string> args;
  // The child's whole environment ("NAME=value"); absent means this process's own.
  std::optional<std::vector<std::string>> env;
  // The child's working directory; absent means this process's own.
  std::optional<std::string> cwd;
  // Killed with SIGKILL when it has run this long.
  std::chrono::milliseconds timeout = std::chrono::seconds(120);
  // Standard output goes to this file instead of being captured.
  std::optional<std::string> stdout_file;
  // Sent once `ready` returns true (at once when `ready` is empty); 0 sends nothing.
  int signal = 0;
  std::function<bool()> ready;
};

struct ToolOutcome {
  // The exit status; 128 + N after signal N; -1 when the program could not be started (then
  // `err` says why).
  int status = -1;
  std::string out;
  std::string err;
};

ToolOutcome RunTool(const ToolRun& run);

// The tool's standard output, or nullopt when it cannot start or fails.
std::optional<std::string> RunTool(const char* program, std::vector<std::string> args);

// The lines of what a tool printed, without their line ends.
std::vector<std::string> OutputLines(std::string_view text);

}  // namespace dr::testing
