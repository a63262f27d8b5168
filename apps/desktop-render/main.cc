// desktop-render: renders the render job on standard input to an MP4 file.
//
// Exit status 0 after a successful render; 1 after any failure, with the error's message as
// the only line on standard error. Standard output carries the encoder's progress reports.
#include <unistd.h>

#include <string>

#include "base/write_all.h"
#include "render/render_job.h"
#include "process/cancel.h"
#include "render/desktop_render.h"

namespace {

int ExitWithError(const dr::Error& error) {
  dr::WriteAll(STDERR_FILENO, error.message + "\n");
  return 1;
}

}  // namespace

int main() {
  // Armed before anything is read, so an interrupt during intake already reaches the token.
  const dr::CancelToken cancel;
  dr::ArmSignalWatch(cancel);

  // An interrupt while the job is still arriving ends the run: nothing has started yet.
  std::expected<dr::RenderJob, dr::Error> job = dr::ReadRenderJob(STDIN_FILENO, cancel);
  if (!job) return ExitWithError(job.error());

  const dr::Status rendered =
      dr::RenderDesktopCut(cancel, std::move(job->cut), job->sources, job->ffmpeg, job->ffprobe,
                           job->output, STDOUT_FILENO);
  if (!rendered) return ExitWithError(rendered.error());

  dr::DisarmSignalWatch();
  return 0;
}
