// The audio probe: does a local file have an audio stream? Asks ffprobe, one child per
// question, bound to the run's cancellation token.
//
// Any failure (ffprobe missing, an error status, a cancelled run) reads as "no audio" and is
// never reported.
#pragma once

#include <string>

#include "process/cancel.h"
#include "process/process.h"

namespace dr {

struct AudioProbe {
  ProcessRunner run;
  std::string ffprobe;
  CancelToken cancel;

  bool operator()(const std::string& path) const;
};

}  // namespace dr
