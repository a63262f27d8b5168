#include "render/video_encoder.h"

namespace dr {

std::vector<std::string> desktopVideoEncoder() {
#if defined(__APPLE__)
  return {"-c:v", "h264_videotoolbox", "-allow_sw", "1", "-pix_fmt", "yuv420p", "-b:v", "25M"};
#else
  return {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v", "25M"};
#endif
}

}  // namespace dr
