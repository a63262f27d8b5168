#include "render/desktop_render.h"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>

#include "planner/planner.h"
#include "render/audio_probe.h"
#include "render/bounded_command_output.h"
#include "render/ffmpeg_summary.h"
#include "render/internal/encoder_run.h"
#include "render/media_resolver.h"
#include "render/title_directory.h"
#include "render/title_pass.h"
#include "render/video_encoder.h"

namespace dr {
namespace {

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// The extension of the last path element is exactly ".mp4" (case matters).
bool hasMp4Extension(const std::string& path) {
  const std::string base = path.substr(path.find_last_of('/') + 1);
  const auto dot = base.find_last_of('.');
  return dot != std::string::npos && base.substr(dot) == ".mp4";
}

// The planner looks media up by URL: making every URL the media id sends each lookup through
// the resolver with the id that the job's sources map knows.
void useIdsAsUrls(Cut& cut) {
  if (!cut.data.media) return;
  for (MediaSource& source : *cut.data.media) source.url = source.id;
}

// Title inputs come back from the planner as names relative to the title directory.
void anchorRelativeInputs(std::vector<std::string>& args, const std::string& directory) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i - 1] != "-i" || isAbsolute(args[i])) continue;
    args[i] = args[i].empty() ? directory : directory + "/" + args[i];
  }
}

std::vector<std::string> encoderCommand(const std::vector<std::string>& planned) {
  std::vector<std::string> command = {"-v", "error", "-nostdin", "-progress", "pipe:1"};
  command.insert(command.end(), planned.begin(), planned.end());
  return command;
}

[[nodiscard]] Status runEncoder(const ProcessRunner& run, const CancelToken& cancel,
                                const std::string& ffmpeg, std::vector<std::string> command,
                                int progressFd) {
  BoundedCommandOutput diagnostics;
  ProcessSpec spec;
  spec.program = ffmpeg;
  spec.args = std::move(command);
  spec.stdout_mode = OutputMode::kPassThrough;
  spec.stdout_fd = progressFd;
  spec.stderr_sink = [&diagnostics](std::string_view bytes) { diagnostics.Write(bytes); };
  if (auto done = run(spec, cancel); !done) {
    const Error& cause = done.error();
    return Fail(Wrap(cause, fmt::format("desktop encoder failed: {} ({})", cause.message,
                                        summarizeFFmpegOutput(diagnostics.String()))));
  }
  return {};
}

}  // namespace

Status renderDesktopCutWith(const ProcessRunner& run, const std::string& motion_runner,
                            const CancelToken& cancel, Cut cut,
                            const std::map<std::string, std::string>& sources,
                            const std::string& ffmpeg, const std::string& ffprobe,
                            const std::string& output, int progressFd) {
  if (!isAbsolute(ffmpeg) || !isAbsolute(ffprobe) || !isAbsolute(output) ||
      !hasMp4Extension(output)) {
    return Failf("desktop render requires absolute tool and MP4 output paths");
  }
  useIdsAsUrls(cut);

  MotionPass titles;
  CutRenderInputs inputs;
  inputs.motion = motion_runner.empty() ? nullptr : &titles;
  inputs.resolve = [&sources](const std::string& id) { return resolveDesktopSource(sources, id); };
  inputs.hasAudio = AudioProbe{run, ffprobe, cancel};
  inputs.encoder = desktopVideoEncoder();
  inputs.localOnly = true;
  inputs.seekInputs = true;
  auto planned = planCutFFmpeg(cut, output, inputs);
  if (!planned) return Fail(planned.error());

  // Removed on every way out from here on.
  std::optional<TitleDirectory> title_directory;
  if (!titles.titles.empty()) {
    auto created = TitleDirectory::CreateBeside(output);
    if (!created) return Fail(created.error());
    title_directory.emplace(std::move(*created));
    if (auto rendered = renderLocal(titles, cancel, title_directory->path(), motion_runner, run);
        !rendered) {
      return rendered;
    }
    anchorRelativeInputs(*planned, title_directory->path());
  }
  return runEncoder(run, cancel, ffmpeg, encoderCommand(*planned), progressFd);
}

Status RenderDesktopCut(const CancelToken& cancel, Cut cut,
                        const std::map<std::string, std::string>& sources,
                        const std::string& ffmpeg, const std::string& ffprobe,
                        const std::string& output, int progressFd) {
  const char* motion_runner = std::getenv("VANTORI_MOTION_RUNNER");
  return renderDesktopCutWith(RunProcess, motion_runner ? motion_runner : "", cancel,
                              std::move(cut), sources, ffmpeg, ffprobe, output, progressFd);
}

}  // namespace dr
