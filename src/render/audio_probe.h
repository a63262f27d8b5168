// The audio probe: does a local file have an audio stream? Asks ffprobe, bound to the run's
// cancellation token, at most once per distinct path: the planner asks once per video clip,
// and repeated questions are answered from the memo that all copies of one probe share.
//
// Any failure (ffprobe missing, an error status, a cancelled run) reads as "no audio" and is
// never reported; it is remembered like any other answer.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "process/cancel.h"
#include "process/process.h"

namespace dr {

struct AudioProbe {
  ProcessRunner run;
  std::string ffprobe;
  CancelToken cancel;
  // Path to answer. Shared, so that the copies a std::function makes remember for each other;
  // create one probe per render run.
  std::shared_ptr<std::map<std::string, bool>> answers =
      std::make_shared<std::map<std::string, bool>>();

  bool operator()(const std::string& path) const;
};

}  // namespace dr
