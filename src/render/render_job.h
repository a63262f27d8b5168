// The render job: what the desktop editor writes to the program's standard input, one JSON
// object with the cut, the local files of its media and the paths of the tools and output.
//
// Intake reads at most kRenderJobInputLimit bytes, as if the input ended there, and decodes the
// first JSON value by the binder's rules; whatever follows that value is never examined.
// Failures are returned as the decoder's one-line message ("EOF" for empty input, "unexpected
// EOF" for a value still open at the end or at the limit, "invalid character ..." or "json:
// cannot unmarshal ..." for bad JSON). The top-level null gives an empty job.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cut/cut.h"

namespace dr {

// 32 MiB.
inline constexpr std::size_t kRenderJobInputLimit = 33'554'432;

struct RenderJob {
  Cut cut;                                     // "cut"
  std::map<std::string, std::string> sources;  // "sources": media id -> local file
  std::string ffmpeg;                          // "ffmpeg": encoder path
  std::string ffprobe;                         // "ffprobe": probe path
  std::string output;                          // "output": MP4 file to write
  friend bool operator==(const RenderJob&, const RenderJob&) = default;
};

// Decodes a job from the first JSON value of `text`.
[[nodiscard]] std::expected<RenderJob, Error> DecodeRenderJob(std::string_view text);

// Reads the descriptor up to its end or kRenderJobInputLimit bytes and decodes the job. A read
// failure is returned as "read standard input: <reason>".
[[nodiscard]] std::expected<RenderJob, Error> ReadRenderJob(int fd);

}  // namespace dr
