#include "render/desktop_render.h"

namespace dr {
namespace {

bool EndsWithMp4Extension(const std::string& path) {
  const std::string base = path.substr(path.find_last_of('/') + 1);
  const auto dot = base.find_last_of('.');
  return dot != std::string::npos && base.substr(dot) == ".mp4";
}

}  // namespace

Status RenderDesktopCut(const CancelToken&, Cut, const std::map<std::string, std::string>&,
                        const std::string& ffmpeg, const std::string& ffprobe,
                        const std::string& output, int) {
  const bool absolute = !ffmpeg.empty() && ffmpeg[0] == '/' && !ffprobe.empty() &&
                        ffprobe[0] == '/' && !output.empty() && output[0] == '/';
  if (!absolute || !EndsWithMp4Extension(output)) {
    return Failf("desktop render requires absolute tool and MP4 output paths");
  }
  // The encoder run is not built yet: fail honestly instead of reporting a render.
  return Failf("desktop encoder failed: not available in this build ()");
}

}  // namespace dr
