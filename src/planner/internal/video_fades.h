// Video fades from and to black at a clip's start and end. Transitions between clips are not
// rendered: clips are joined cut to cut.
#pragma once

#include <string>

#include "cut/cut.h"

namespace dr {

// The fade chain of a clip lasting `duration` seconds, times relative to its first frame;
// "" when the clip has no fades. Each fade is limited to the clip's length on its own.
std::string buildVideoFadeFilterChain(double duration, const ClipVideo* video);

}  // namespace dr
