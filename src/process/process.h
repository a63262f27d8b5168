// Child processes: start a program by path with an argument vector (never through a shell),
// feed its standard input, route its standard output and error, and wait for its end.
//
// The wait wakes at once when the cancellation token fires or the deadline passes; the child's
// whole process group is then killed with SIGKILL and reaped, so no child outlives the call and
// none is left a zombie. Only descriptors 0, 1 and 2 reach the child.
//
// On Linux the child also dies (SIGKILL) when this process dies in any way, a crash or a
// SIGKILL included, so no encoder runs on after its render. The kernel ties that to the thread
// that started the child; RunProcess starts and waits on the calling thread and returns only
// once the child is reaped, so any thread may call it (the child's own children are its
// business: they are in its process group, which a cancellation kills).
//
// Failure is one error line: "exit status N", "signal: killed" (the lower-case signal name),
// "context canceled" (kCancelled) when the token was cancelled before the start, or the
// system's reason when the program cannot be started. A child killed because the token fired
// fails with "signal: killed" that Is(err, kCancelled).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "process/cancel.h"

namespace dr {

// Where the child's standard output goes.
enum class OutputMode {
  kDiscard,      // /dev/null
  kCapture,      // collected into ProcessResult::captured_stdout
  kPassThrough,  // the descriptor ProcessSpec::stdout_fd, shared with the child as it is
};

struct ProcessSpec {
  // The program's path, used as given (no search path).
  std::string program;
  // argv[1..]; argv[0] is the program path.
  std::vector<std::string> args;
  // The child's whole environment ("NAME=value"); absent means this process's own.
  std::optional<std::vector<std::string>> env;
  // Written to the child's standard input, which then ends; without it the child reads
  // /dev/null.
  std::optional<std::string> stdin_data;
  OutputMode stdout_mode = OutputMode::kDiscard;
  int stdout_fd = -1;
  // Receives the child's standard error as it arrives; without it standard error is discarded.
  std::function<void(std::string_view)> stderr_sink;
  // The child is killed when this much time has passed since its start.
  std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessResult {
  std::string captured_stdout;
};

// Runs `spec` to its end. Succeeds only when the child exits with status 0.
[[nodiscard]] std::expected<ProcessResult, Error> RunProcess(const ProcessSpec& spec,
                                                             const CancelToken& cancel);

// The seam for callers whose tests replace the real runner.
using ProcessRunner =
    std::function<std::expected<ProcessResult, Error>(const ProcessSpec&, const CancelToken&)>;

// This process's environment with `name` set to `value` (an earlier value is replaced).
std::vector<std::string> EnvironmentWith(std::string_view name, std::string_view value);

}  // namespace dr
