// seek_plans: reads a render job on standard input and writes the encoder's argument list
// twice, as desktop-render would run it: first with every input read from its start and trimmed
// in the graph, then with every input seeked to its clip's in point. Each argument is followed
// by a NUL byte; an empty argument ends each list. Exit status 1 with one error line on failure.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "planner/planner.h"
#include "process/process.h"
#include "render/media_probe.h"
#include "render/media_resolver.h"
#include "render/render_job.h"
#include "render/video_encoder.h"

namespace {

[[nodiscard]] std::expected<std::vector<std::string>, dr::Error> plan(const dr::RenderJob& job,
                                                                      bool seekInputs) {
  dr::Cut cut = job.cut;
  if (cut.data.media) {
    for (dr::MediaSource& source : *cut.data.media) source.url = source.id;
  }
  dr::CutRenderInputs inputs;
  inputs.resolve = [&job](const std::string& id) {
    return dr::resolveDesktopSource(job.sources, id);
  };
  const dr::MediaProbe probe{dr::RunProcess, job.ffprobe, dr::CancelToken()};
  inputs.hasAudio = [probe](const std::string& path) { return probe.HasAudio(path); };
  inputs.encoder = dr::softwareVideoEncoder().options;
  inputs.localOnly = true;
  inputs.seekInputs = seekInputs;
  return dr::planCutFFmpeg(cut, job.output, inputs);
}

}  // namespace

int main() {
  auto job = dr::ReadRenderJob(STDIN_FILENO, dr::CancelToken::Background());
  if (!job) {
    std::fprintf(stderr, "%s\n", job.error().message.c_str());
    return 1;
  }
  for (const bool seekInputs : {false, true}) {
    auto args = plan(*job, seekInputs);
    if (!args) {
      std::fprintf(stderr, "%s\n", args.error().message.c_str());
      return 1;
    }
    for (const std::string& arg : *args) std::fwrite(arg.c_str(), 1, arg.size() + 1, stdout);
    std::fputc('\0', stdout);
  }
  return 0;
}
