/*
 * Walks the collected titles in order, turns each into JSON and hands it to a runner process,
 * stopping at the first error.
 */
#include "render/title_pass.h"

#include <fmt/format.h>

#include "render/title_json.h"

namespace dr {

Status renderLocal(const MotionPass& titles, const CancelToken& cancel,
                   const std::string& directory, const std::string& runner,
                   const ProcessRunner& run, std::chrono::milliseconds time_limit) {
  // Checked before the runner path, so a run without titles succeeds even when no runner is set.
  if (titles.titles.empty()) return {};
  if (runner.empty() || runner[0] != '/') {
    return Failf("Motion needs an absolute renderer path");
  }
  const std::vector<std::string> env = EnvironmentWith("HYPERFRAMES_NO_TELEMETRY", "1");
  for (std::size_t n = 0; n < titles.titles.size(); ++n) {
    auto json = motionTitleJson(titles.titles[n]);
    if (!json) return Fail(json.error());
    ProcessSpec spec;
    spec.program = runner;
    // File numbers start at 0 but those in messages at 1: a failure on motion-1.mov is reported as
    // title 2.
    spec.args = {fmt::format("{}/motion-{}.mov", directory, n)};
    spec.env = env;
    spec.stdin_data = std::move(*json);
    spec.timeout = time_limit;
    if (auto done = run(spec, cancel); !done) {
      const Error& cause = done.error();
      return Fail(Wrap(cause, fmt::format("could not render title {}: {}", n + 1, cause.message)));
    }
  }
  return {};
}

}  // namespace dr
