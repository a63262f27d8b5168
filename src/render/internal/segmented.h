// The segmented render: video windows of the timeline (between clips or inside long ones)
// encoded several at once into the run's work directory, the sound mixed in windows and encoded
// in one run beside them, then a join without re-encoding and the mux into the MP4, every frame
// on the frame grid. Each window plans its part of the render's one layout. Not for callers
// outside the render.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cut/cut.h"
#include "planner/planner.h"
#include "process/cancel.h"
#include "process/process.h"
#include "render/media_probe.h"
#include "render/segments.h"
#include "render/video_encoder.h"

namespace dr {

struct EncoderContext {
  const ProcessRunner& run;
  const CancelToken& cancel;
  const std::string& ffmpeg;
  int progressFd = -1;
  // The video windows' encoder; a GPU's falls back to the software encoder.
  VideoEncoder video = softwareVideoEncoder();
};

// The parts of a laid-out render beside the encoder: its layout (each window plans its part of
// it with `inputs`), its output, its title directory ("" when there are no titles) and the
// probe that tells the sound's formats.
struct SegmentedCut {
  const CutLayout& layout;
  const CutRenderInputs& inputs;
  const std::string& output;
  const std::string& titleDirectory;
  const MediaProbe& probe;
};

// Renders the cut in windows of the timeline into its output.
Status renderSegmented(const EncoderContext& encoder, const SegmentedCut& cut,
                       const SegmentBounds& bounds, std::size_t concurrency);

// The MP4's own clock, fine enough that the lengths of the picture and of the sound are written
// exactly: the muxer keeps them in milliseconds otherwise, a sound of 166.666667 s becoming
// 166.666 s. A whole number of ticks for every frame at `fps` and every 48 kHz sample.
std::vector<std::string> exactMovieClock(std::int64_t fps);

// The encoder's command: its global options, then `planned`.
std::vector<std::string> encoderCommand(const std::vector<std::string>& planned);

// Title inputs name files of the title directory.
void anchorTitles(FFmpegPlan& plan, const std::string& titleDirectory);

// The plan's arguments, with the graph in a file of `directory` (named after `name`) when it
// would come near the kernel's limit for one argument. `directory` "" allows no file: the
// caller checks graphNeedsScript first.
[[nodiscard]] std::expected<std::vector<std::string>, Error> argumentsWithGraph(
    const FFmpegPlan& plan, const std::string& directory, const std::string& name);
bool graphNeedsScript(const FFmpegPlan& plan);

// One FFmpeg run of `args` (`step` names it in the error, "" for none); standard output goes
// to `stdoutFd` when given and is discarded otherwise.
[[nodiscard]] Status runEncoderStep(const EncoderContext& encoder, const std::string& step,
                                    std::vector<std::string> args, const CancelToken& cancel,
                                    std::optional<int> stdoutFd);

// "desktop encoder failed: <step: >cause (summary of the diagnostics)".
Error encoderFailure(const Error& cause, const std::string& step, const std::string& diagnostics);

}  // namespace dr
