#include "render/render_job.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cut/cut_json.h"
#include "json/value_end.h"

namespace dr {
namespace {

constexpr std::size_t kFirstReadSize = 64 * 1024;

constexpr json::FieldSpec<RenderJob> kRenderJobFields[] = {
    json::Field<&RenderJob::cut>("cut"),       json::Field<&RenderJob::sources>("sources"),
    json::Field<&RenderJob::ffmpeg>("ffmpeg"), json::Field<&RenderJob::ffprobe>("ffprobe"),
    json::Field<&RenderJob::output>("output"),
};

// Waits until `fd` has something to read (data, end of input or an error) or `cancel` fires.
Status waitReadable(int fd, const CancelToken& cancel) {
  pollfd fds[2] = {{.fd = fd, .events = POLLIN, .revents = 0},
                   {.fd = cancel.WaitFd(), .events = POLLIN, .revents = 0}};
  for (;;) {
    if (cancel.IsCancelled()) return Fail(kCancelled);
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Failf("read standard input: {}", std::strerror(errno));
    if (fds[1].revents != 0) return Fail(kCancelled);
    if (fds[0].revents != 0) return {};
  }
}

// Reads until the first JSON value is complete, the end of input or `limit` bytes, whichever
// comes first. What arrives after the value's end in the same read is kept but never examined.
std::expected<std::string, Error> readFirstValue(int fd, const CancelToken& cancel,
                                                 std::size_t limit) {
  std::string data;
  std::size_t size = 0;
  json::ValueEnd end;
  while (size < limit && !end.complete()) {
    if (data.size() == size) data.resize(std::min(limit, std::max(kFirstReadSize, size * 2)));
    if (Status ready = waitReadable(fd, cancel); !ready) return Fail(ready.error());
    const ssize_t n = ::read(fd, data.data() + size, data.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failf("read standard input: {}", std::strerror(errno));
    if (n == 0) break;
    json::FeedValueEnd(end, std::string_view(data).substr(size, static_cast<std::size_t>(n)));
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

std::expected<RenderJob, Error> ReadRenderJob(int fd, const CancelToken& cancel) {
  std::expected<std::string, Error> input = readFirstValue(fd, cancel, kRenderJobInputLimit);
  if (!input) return Fail(input.error());
  return DecodeRenderJob(*input);
}

}  // namespace dr
