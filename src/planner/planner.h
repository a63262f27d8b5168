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
  // Media URL (or id, with resolveByID) to a checked local path, or an error (wrapped by the
  // planner with clip context, naming the same key).
  std::function<std::expected<std::string, Error>(const std::string& url)> resolve;
  // Media are named by their id instead of their URL: the desktop job maps ids to files.
  bool resolveByID = false;
  // Whether a local file has an audio stream.
  std::function<bool(const std::string& path)> hasAudio;
  // Video-encoder arguments, copied verbatim into the output options.
  std::vector<std::string> encoder;
  // Pin every input to the file protocol and an explicit input format.
  bool localOnly = false;
  // Seek each media input to its clip's in point ("-ss" before "-i") and trim from 0, so the
  // decoder skips the head of the source instead of decoding and dropping it.
  bool seekInputs = false;
  // Decoder threads of each media input ("-threads" before "-i"); 0 leaves FFmpeg's default.
  int decoderThreads = 0;
  // Font file for a text style (the style map may be null); empty means the standard search
  // of the font directories. Tests replace it to pin the result.
  std::function<std::string(const json::Object* style)> resolveFont;
};

// One encoder input: its options in order, then "-i" and its path.
struct PlanInput {
  enum class Kind {
    kMedia,  // a media file: the absolute path the resolver returned
    kTitle,  // a pre-rendered title: its file name relative to the title directory
  };
  Kind kind = Kind::kMedia;
  std::vector<std::string> options;
  std::string path;
};

// The output options, all encoder settings in one place. Written in this order after the maps:
// video encoder, "-r", "-movflags", "-s", then the audio encoder when there is sound.
struct OutputOptions {
  std::vector<std::string> videoEncoder;  // CutRenderInputs::encoder
  std::vector<std::string> rate;          // "-r" fps
  std::vector<std::string> container;     // "-movflags" "+faststart"
  std::vector<std::string> size;          // "-s" WxH
  std::vector<std::string> audioEncoder;  // "-c:a" "aac" "-b:a" "128k", empty without sound
};

// A piece of the video stream: frames [startFrame, endFrame) of the output, a clip's or black.
struct VideoPiece {
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;
  bool clip = false;
};

// What one FFmpeg run does, and the layout a segmented render splits.
struct FFmpegPlan {
  std::vector<PlanInput> inputs;
  std::vector<std::string> filters;  // the graph's chains, joined with ";"
  std::vector<std::string> maps;     // "[outv]", "[aout]", ...
  OutputOptions output;
  std::string outputPath;

  std::int64_t fps = 30;
  double timelineDuration = 0;
  std::int64_t totalFrames = 0;    // frame(timelineDuration): the output's frame count
  std::vector<VideoPiece> pieces;  // the whole timeline's pieces, in order
  std::size_t videoClips = 0;      // rendered video clips of the whole timeline
  bool hasAudio = false;           // the plan maps "[aout]"
};

// Which part of the render a plan covers.
struct PlanScope {
  enum class Part {
    kAll,          // the whole render in one run
    kVideoWindow,  // frames [startFrame, endFrame) of the video only, from frame 0 of the run
    kAudio,        // the whole timeline's sound only
    kAudioWindow,  // the sound of frames [startFrame, endFrame) only, at kWindowSampleRate
  };
  Part part = Part::kAll;
  // For the windows: bounds on the frame grid. A video window's lie at boundaries between
  // pieces; a sound window that ends at the last frame runs on to the timeline's end.
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;
};

// Sound windows are mixed at this rate, so that they join sample for sample.
inline constexpr std::int64_t kWindowSampleRate = 48000;

// The graph text: the chains joined with ";".
std::string filterGraph(const FFmpegPlan& plan);

// The plan as an argument list: "-y", the inputs, the graph ("-filter_complex" and its text,
// or "-filter_complex_script" and `graphScript` when that is given), the maps, the output
// options and the output path.
std::vector<std::string> planArguments(const FFmpegPlan& plan, const std::string& graphScript = "");

// Plans `scope` of the render of `cut`. Errors as planCutFFmpeg; a window or the sound plans
// only the inputs its part reads, numbered from 0 in walk order. A window's titles are filed
// in inputs.motion under the same numbers as in the whole render.
[[nodiscard]] std::expected<FFmpegPlan, Error> planCut(const Cut& cut, const std::string& outputPath,
                                         const CutRenderInputs& inputs,
                                         const PlanScope& scope = {});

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
