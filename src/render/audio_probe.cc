#include "render/audio_probe.h"

#include "planner/planner.h"

namespace dr {
namespace {

bool hasNonBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\v\f") != std::string::npos;
}

}  // namespace

bool AudioProbe::operator()(const std::string& path) const {
  ProcessSpec spec;
  spec.program = ffprobe;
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
  const auto result = run(spec, cancel);
  return result && hasNonBlank(result->captured_stdout);
}

}  // namespace dr
