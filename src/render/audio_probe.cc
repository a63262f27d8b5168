/*
 * Answers from one ffprobe run, by whether it printed anything, and stores the result in the map
 * before returning it.
 */
#include "render/audio_probe.h"

#include "base/strings.h"
#include "planner/planner.h"

namespace dr {
namespace {

bool askFFprobe(const AudioProbe& probe, const std::string& path) {
  ProcessSpec spec;
  spec.program = probe.ffprobe;
  spec.args = {"-v",
               "error",
               "-protocol_whitelist",
               "file",
               "-f",
               desktopInputFormat(path),
               "-select_streams",
               "a",
               "-show_entries",
               "stream=codec_type",
               "-of",
               "csv=p=0",
               path};
  spec.stdout_mode = OutputMode::kCapture;
  const auto result = probe.run(spec, probe.cancel);
  // `-select_streams a` with bare CSV prints a line such as `audio` for each audio stream, so
  // blank output means that the file has none.
  return result && !IsBlank(result->captured_stdout);
}

}  // namespace

bool AudioProbe::operator()(const std::string& path) const {
  if (const auto known = answers->find(path); known != answers->end()) return known->second;
  const bool has_audio = askFFprobe(*this, path);
  answers->emplace(path, has_audio);
  return has_audio;
}

}  // namespace dr
