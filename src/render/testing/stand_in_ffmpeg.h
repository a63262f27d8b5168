// For tests: a stand-in FFmpeg, a shell script that appends the arguments of every call as one
// line to a log, lists the encoders it is told to have for "-encoders", and ends each test
// encode (a run to the null muxer) as told for its encoder: "ok", "fail" or "hang" (sleeps
// until killed). Every other run (a render's) ends as the first of `renders` whose pattern
// matches its arguments tells, and else succeeds without writing anything.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render/testing/scratch_dir.h"

namespace dr::testing {

struct StandInFFmpeg {
  std::vector<std::string> listed;
  // Encoder name to the end of its test encode; an encoder not named here passes.
  std::map<std::string, std::string> tests;
  // A shell pattern matched against " <arguments> " (for example "*h264_nvenc*") and the end
  // of the run: "fail" or "hang".
  std::vector<std::pair<std::string, std::string>> renders{};

  // Writes the script as `name` in `dir` (with its log beside it as `name`.calls); returns
  // its path.
  std::string WriteTo(const ScratchDir& dir, const std::string& name = "ffmpeg") const {
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (dir / name) + ".calls'\n";
    script += "case \" $* \" in\n  *\" -encoders \"*)\n";
    script += "    printf 'Encoders:\\n V..... = Video\\n ------\\n'\n";
    script += "    printf ' V....D libx264              libx264 H.264 (codec h264)\\n'\n";
    for (const std::string& encoder : listed) {
      script += "    printf ' V....D " + encoder + "  a GPU encoder (codec h264)\\n'\n";
    }
    script += "    exit 0 ;;\n  *\" -f null \"*) ;;\n";
    for (const auto& [pattern, end] : renders)
      script += "  " + pattern + ") " + ending(end, pattern);
    script += "  *) exit 0 ;;\nesac\n";
    script += "case \" $* \" in\n";
    for (const auto& [encoder, end] : tests) {
      script += "  *\" " + encoder + " \"*) " + ending(end, encoder);
    }
    script += "esac\nexit 0\n";
    return dir.Write(name, script, std::filesystem::perms::owner_all);
  }

 private:
  static std::string ending(const std::string& end, const std::string& what) {
    if (end == "fail") return "echo 'Cannot open " + what + "' >&2; exit 1 ;;\n";
    if (end == "hang") return "sleep 30 ;;\n";
    return "exit 0 ;;\n";
  }
};

// The calls a stand-in written as `path` has logged, one argument line each.
inline std::vector<std::string> StandInCalls(const std::string& path) {
  std::vector<std::string> calls;
  std::istringstream lines(ReadWholeFile(path + ".calls"));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

}  // namespace dr::testing
