#include "render/audio_probe.h"

#include "planner/planner.h"

namespace dr {
namespace {

bool hasNonBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\v\f") != std::string::npos;
}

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
  return result && hasNonBlank(result->captured_stdout);
}

}  // namespace

bool AudioProbe::operator()(const std::string& path) const {
  if (const auto known = answers->find(path); known != answers->end()) return known->second;
  const bool has_audio = askFFprobe(*this, path);
  answers->emplace(path, has_audio);
  return has_audio;
}

}  // namespace dr
