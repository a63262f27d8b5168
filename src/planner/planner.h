// The render planner: one Cut to the argument list of one FFmpeg invocation.
//
// planCutFFmpeg lays the video clips on an exact frame grid over black filler (trimmed,
// scaled and cropped, graded, faded), draws text or overlays pre-rendered titles on top, and
// mixes the clips' sound into one stereo stream exactly as long as the timeline. It runs
// nothing: file checks and audio probes come from the caller through CutRenderInputs.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cut/cut.h"
#include "planner/motion_title.h"

namespace dr {

// The planner's options, built by the caller.
struct CutRenderInputs {
  // When set, eligible text clips become pre-rendered titles appended here; else all text is
  // drawn by the encoder.
  MotionPass* motion = nullptr;
  // Media URL to a checked local path, or an error (wrapped by the planner with clip context).
  std::function<std::expected<std::string, Error>(const std::string& url)> resolve;
  // Whether a local file has an audio stream.
  std::function<bool(const std::string& path)> hasAudio;
  // Video-encoder arguments, copied verbatim into the output options.
  std::vector<std::string> encoder;
  // Pin every input to the file protocol and an explicit input format.
  bool localOnly = false;
  // Seek each media input to its clip's in point ("-ss" before "-i") and trim from 0, so the
  // decoder skips the head of the source instead of decoding and dropping it.
  bool seekInputs = false;
  // Font file for a text style (the style map may be null); empty means the standard search
  // of the font directories. Tests replace it to pin the result.
  std::function<std::string(const json::Object* style)> resolveFont;
};

// The full argument list for the encoder minus the caller's global options, beginning with
// "-y" and ending with outputPath. On failure, one of the planner's error lines.
[[nodiscard]] std::expected<std::vector<std::string>, Error> planCutFFmpeg(
    const Cut& cut, const std::string& outputPath, const CutRenderInputs& inputs);

// The encoder's input-format name for a path by its extension ("mov", "matroska", "mp3",
// "aac", "wav"), or "" for any other extension.
std::string desktopInputFormat(std::string_view path);

// A clip's length on the timeline: duration when positive, else out - in when in < out, else 0.
double clipDuration(const Clip& clip);

// The frame of time t at fps frames per second, rounded half away from zero.
std::int64_t frameAt(double seconds, std::int64_t fps);

}  // namespace dr
