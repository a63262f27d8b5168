// Tests only: run a tool (FFmpeg, ffprobe) to its end and take its standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "process/process.h"

namespace dr::testing {

// The tool's standard output, or nullopt when it cannot start or fails.
inline std::optional<std::string> RunTool(const char* program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.stdout_mode = OutputMode::kCapture;
  auto done = RunProcess(spec, CancelToken());
  if (!done) return std::nullopt;
  return std::move(done->captured_stdout);
}

}  // namespace dr::testing
