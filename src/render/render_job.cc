#include "render/render_job.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cut/cut_json.h"

namespace dr {
namespace {

constexpr std::size_t kFirstReadSize = 64 * 1024;

constexpr json::FieldSpec<RenderJob> kRenderJobFields[] = {
    json::Field<&RenderJob::cut>("cut"),       json::Field<&RenderJob::sources>("sources"),
    json::Field<&RenderJob::ffmpeg>("ffmpeg"), json::Field<&RenderJob::ffprobe>("ffprobe"),
    json::Field<&RenderJob::output>("output"),
};

// Reads until end of input or `limit` bytes, whichever comes first.
std::expected<std::string, Error> ReadAtMost(int fd, std::size_t limit) {
  std::string data;
  std::size_t size = 0;
  while (size < limit) {
    if (data.size() == size) data.resize(std::min(limit, std::max(kFirstReadSize, size * 2)));
    const ssize_t n = ::read(fd, data.data() + size, data.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failf("read standard input: {}", std::strerror(errno));
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  data.resize(size);
  return data;
}

}  // namespace

const json::RecordSpec<RenderJob>& JsonRecord(const RenderJob*) {
  static constexpr json::RecordSpec<RenderJob> spec{"RenderJob", kRenderJobFields};
  return spec;
}

std::expected<RenderJob, Error> DecodeRenderJob(std::string_view text) {
  RenderJob job;
  if (Status s = json::Unmarshal(text, job); !s) return Fail(s.error());
  return job;
}

std::expected<RenderJob, Error> ReadRenderJob(int fd) {
  std::expected<std::string, Error> input = ReadAtMost(fd, kRenderJobInputLimit);
  if (!input) return Fail(input.error());
  return DecodeRenderJob(*input);
}

}  // namespace dr
