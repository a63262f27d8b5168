// The planner tests' table-backed resolver and argument readers, with the Cut builders.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cut/cut.h"
#include "cut/testing/cut_builders.h"
#include "planner/planner.h"

namespace dr::testing {

// Media URLs to local files, and the files that have sound. Counts the resolver's calls.
struct MediaFiles {
  std::map<std::string, std::string> paths;
  std::set<std::string> withAudio;
  std::shared_ptr<int> resolveCalls = std::make_shared<int>(0);

  CutRenderInputs inputs(bool localOnly = true) const {
    CutRenderInputs in;
    in.resolve = [paths = paths, calls = resolveCalls](
                     const std::string& url) -> std::expected<std::string, Error> {
      ++*calls;
      const auto found = paths.find(url);
      if (found == paths.end()) return Failf("source {} needs a local file", url);
      return found->second;
    };
    in.hasAudio = [withAudio = withAudio](const std::string& path) {
      return withAudio.contains(path);
    };
    in.encoder = {"-c:v",     "h264_videotoolbox", "-allow_sw", "1",
                  "-pix_fmt", "yuv420p",           "-b:v",      "25M"};
    in.localOnly = localOnly;
    in.resolveFont = [](const json::Object*) { return std::string(); };
    return in;
  }
};

// The value following the first `flag` in `args`, or "" when there is none.
inline std::string argAfter(const std::vector<std::string>& args, std::string_view flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return "";
}

}  // namespace dr::testing

namespace dr::testing {

// The chains of the "-filter_complex" argument (split at ";").
inline std::vector<std::string> filtersOf(const std::vector<std::string>& args) {
  std::vector<std::string> chains;
  const std::string graph = argAfter(args, "-filter_complex");
  std::size_t begin = 0;
  while (begin <= graph.size() && !graph.empty()) {
    const std::size_t end = std::min(graph.find(';', begin), graph.size());
    chains.push_back(graph.substr(begin, end - begin));
    begin = end + 1;
  }
  return chains;
}

}  // namespace dr::testing
