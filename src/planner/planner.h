// The render planner: one Cut to the argument list of one FFmpeg invocation.
//
// planCutFFmpeg lays the video clips on an exact frame grid over black filler (trimmed,
// scaled and cropped, graded, faded), draws text or overlays pre-rendered titles on top, and
// mixes the clips' sound into one stereo stream exactly as long as the timeline. It runs
// nothing: file checks and audio probes come from the caller through CutRenderInputs. A render
// made of several runs lays the cut out once (layoutCut) and plans each run's part of it
// (planPart). Single-threaded; errors are the planner's one-line messages.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cut/cut.h"
#include "planner/motion_title.h"

namespace dr {

// What the render knows of a local media file; a member it could not learn is absent.
struct MediaFacts {
  bool hasAudio = false;
  // Where the last video frame starts, in seconds on the encoder's clock for the file (0 at
  // its start). A clip whose in point lies past it shows no picture of its source.
  std::optional<double> lastVideoFrame;
};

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
  // When set, replaces hasAudio: the facts of every file of the video clips, asked once for
  // all of them (so that the caller may find them out at the same time).
  std::function<std::map<std::string, MediaFacts>(const std::vector<std::string>& paths)> describe;
  // Video-encoder arguments, copied verbatim into the output options.
  std::vector<std::string> encoder;
  // Pin every input to the file protocol and an explicit input format.
  bool localOnly = false;
  // Open each media input at its clip's in point ("-ss", with "-itsoffset" keeping the file's
  // own clock), so that the decoder skips the head of the source. A video window may then
  // also begin inside a clip: each piece of the clip opens the source at its own point.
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
  // A window may begin at frame f of the piece when startFrame < f < splitEnd and f -
  // startFrame is a multiple of splitStep: anywhere in black, inside a clip only where a run
  // can show it from there (splitEnd == startFrame: nowhere).
  std::int64_t splitEnd = 0;
  std::int64_t splitStep = 1;
};

// The timestamps of a file's video frames around some point, in ticks of the stream's time
// base as the file holds them; the encoder's clock for the file starts at its start time.
struct FrameTimes {
  std::int64_t timeBaseNum = 0;
  std::int64_t timeBaseDen = 0;
  std::int64_t fileStartMicroseconds = 0;
  std::vector<std::int64_t> pts;
};

// Where a clip's frames lie on its file's clock, so that a run may show it from a later frame
// exactly as a run from its first: the first frame's timestamp and where its trim ends.
struct ClipClock {
  std::int64_t firstPts = 0;
  std::int64_t endPts = 0;
  std::int64_t timeBaseNum = 1;
  std::int64_t timeBaseDen = 1;
};

// A video clip that a window could begin inside, once its clock is known: its frames from
// `in` in `path`.
struct SplitCandidate {
  std::size_t clip = 0;  // the clip's number in the layout
  std::string path;
  double in = 0;
};

// What one FFmpeg run does.
struct FFmpegPlan {
  std::vector<PlanInput> inputs;
  std::vector<std::string> filters;  // the graph's chains, joined with ";"
  std::vector<std::string> maps;     // "[outv]", "[aout]", ...
  OutputOptions output;
  std::string outputPath;
  bool hasAudio = false;  // the plan maps "[aout]"
};

struct LayoutDetail;

// A cut laid out once for all the runs of its render: the walk, the resolved files, the order
// and frames of the clips, the text overlays and the sound's segments. Points into the Cut it
// was made from, which must outlive it.
struct CutLayout {
  VideoFormat format;  // the selected output format, defaults filled
  std::int64_t fps = 30;
  double timelineDuration = 0;
  std::int64_t totalFrames = 0;    // frame(timelineDuration): the output's frame count
  std::vector<VideoPiece> pieces;  // the whole timeline's pieces, in order
  std::size_t videoClips = 0;      // rendered video clips
  bool hasAudio = false;           // some clip sounds: the render has an audio stream
  // The local file of each sound segment, in the order the mix reads them.
  std::vector<std::string> soundSources;
  std::shared_ptr<const LayoutDetail> detail;  // the planner's own
};

// Which part of the render a plan covers.
struct PlanScope {
  enum class Part {
    kAll,          // the whole render in one run
    kVideoWindow,  // frames [startFrame, endFrame) of the video only, from frame 0 of the run
    kAudio,        // the whole timeline's sound only
    kAudioWindow,  // the sound of frames [startFrame, endFrame) only, at sampleRate
  };
  Part part = Part::kAll;
  // For the windows: bounds on the frame grid. A video window's lie where a window may begin
  // (VideoPiece); a sound window that ends at the last frame runs on to the timeline's end.
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;
  // The rate a sound window mixes at (the whole render's), so that the windows join sample for
  // sample.
  std::int64_t sampleRate = 48000;
};

// The graph text: the chains joined with ";".
std::string filterGraph(const FFmpegPlan& plan);

// The plan as an argument list: "-y", the inputs, the graph ("-filter_complex" and its text,
// or "-filter_complex_script" and `graphScript` when that is given), the maps, the output
// options and the output path.
std::vector<std::string> planArguments(const FFmpegPlan& plan, const std::string& graphScript = "");

// Lays out `cut`: checks the timeline, walks, resolves and sorts the clips, learns about their
// files (inputs.describe or inputs.hasAudio), places the clips on the frame grid and reads the
// text clips, filing titles in inputs.motion. Emits the planner's debug events but the final
// one. Errors as planCutFFmpeg.
[[nodiscard]] std::expected<CutLayout, Error> layoutCut(const Cut& cut,
                                                        const CutRenderInputs& inputs);

// The run of `scope` of a laid-out render. A window or the sound plans only the inputs its part
// reads, numbered from 0 in walk order. Uses the input and output options of `inputs`.
FFmpegPlan planPart(const CutLayout& layout, const std::string& outputPath,
                    const CutRenderInputs& inputs, const PlanScope& scope = {});

// The video clips of at least `minFrames` frames that a window could begin inside (with
// seekInputs and a known last frame of their sources).
std::vector<SplitCandidate> splitCandidates(const CutLayout& layout, std::int64_t minFrames);

// `layout` with windows allowed inside the clips whose frame times around their in points are
// given (by SplitCandidate::clip); its pieces say where.
CutLayout allowSplits(const CutLayout& layout, const std::map<std::size_t, FrameTimes>& times);

// The output options of the whole render of a laid-out cut.
OutputOptions wholeOutputOptions(const CutLayout& layout, const CutRenderInputs& inputs);

// layoutCut, then planPart.
[[nodiscard]] std::expected<FFmpegPlan, Error> planCut(const Cut& cut,
                                                       const std::string& outputPath,
                                                       const CutRenderInputs& inputs,
                                                       const PlanScope& scope = {});

// The debug event of the arguments a run is started with (planCutFFmpeg's last event).
void logPlannedRun(const std::vector<std::string>& args, std::size_t filterCount);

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

// The first sample of a sound window that begins at `frame` (the samples before it, at `rate`).
std::int64_t sampleAtFrame(std::int64_t frame, std::int64_t fps, std::int64_t rate);

}  // namespace dr
