/*
 * Turns a local video into a cut's thumbnail by having ffmpeg extract one JPEG frame.
 * generateVideoThumbnail drives the steps in a fixed order: make the output directory, check that
 * it lies below the uploads root, let ffmpeg fill a partial file, rename that to its final name,
 * then hand it to the media store. One file name serves the local path, the storage key and the
 * returned value, so the three agree. Trouble up to the rename is returned as an error, while a
 * store failure after it is only printed.
 */
#include "backend/thumbnails/thumbnail_generate.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "backend/thumbnails/thumbnail_paths.h"
#include "backend/thumbnails/thumbnail_print.h"
#include "base/strings.h"
#include "process/process.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCutIDPrefixLength = 8;
// The key and the URL value differ only in the leading slash; cutThumbnailStorageKey maps the
// second form back to the first.
constexpr std::string_view kCutThumbnailKeyPrefix = "images/cuts/";
constexpr std::string_view kCutThumbnailURLPrefix = "/images/cuts/";

// Explicit ASCII ranges keep the answer independent of the locale. Each byte of a multi-byte UTF-8
// character fails the test and is replaced on its own.
bool isFileNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::int64_t unixSecondsNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Keeps the output beside the status because the message for a failed run quotes both.
struct CommandOutcome {
  Status status;
  std::string output;  // standard output and standard error together
};

// Diagnostics on one line: line breaks become spaces.
std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Without an ffmpeg on the search path, `run` is not called and the output stays empty.
CommandOutcome runFFmpeg(const ProcessRunner& run, const std::vector<std::string>& args) {
  auto program = lookPath("ffmpeg");
  if (!program) return {std::unexpected(program.error()), ""};
  std::string output;
  ProcessSpec spec;
  spec.program = program->string();
  spec.args = args;
  spec.stdout_mode = OutputMode::kCapture;
  // The sink holds a reference to the local `output`, so it must not be called once this function
  // has returned.
  spec.stderr_sink = [&output](std::string_view chunk) { output.append(chunk); };
  auto result = run(spec, CancelToken::Background());
  if (!result) return {std::unexpected(result.error()), oneLine(std::move(output))};
  // Captured standard output comes first and standard error after it, whatever order they were
  // written in.
  return {Status{}, oneLine(result->captured_stdout + output)};
}

}  // namespace

std::string cutThumbnailFileName(std::string_view cut_id, std::int64_t unix_seconds) {
  // The cut counts bytes and a shorter id is used whole. For example "ab/c:12345" at 1700000000
  // gives "cut-ab_c_123-1700000000.jpg".
  std::string prefix(cut_id.substr(0, kCutIDPrefixLength));
  for (char& c : prefix) {
    if (!isFileNameByte(c)) c = '_';
  }
  return fmt::format("cut-{}-{}.jpg", prefix, unix_seconds);
}

std::expected<fs::path, Error> lookPath(std::string_view name) {
  const char* path_env = std::getenv("PATH");
  // An unset PATH is searched as one empty entry, which is not absolute, so the loop ends in the
  // not-found error.
  std::string_view dirs = path_env == nullptr ? "" : path_env;
  while (true) {
    std::size_t colon = dirs.find(':');
    fs::path dir(std::string(dirs.substr(0, colon)));
    // Relative entries ("", ".") would run whatever the current directory holds.
    if (dir.is_absolute()) {
      fs::path candidate = dir / std::string(name);
      std::error_code ec;
      // Directories usually carry the execute bit too, so access() alone would accept one that has
      // the program's name.
      if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Failf("exec: \"{}\": executable file not found in $PATH", name);
}

Status persistCutThumbnail(MediaDownloader* downloader, std::string_view key,
                           const fs::path& local_path) {
  if (downloader == nullptr || IsBlank(key)) {
    return {};
  }
  return downloader->PersistGeneratedFile(key, local_path, "image/jpeg");
}

std::expected<std::string, Error> generateVideoThumbnail(std::string_view cut_id,
                                                         const fs::path& video_path,
                                                         MediaDownloader* downloader,
                                                         double seek_seconds,
                                                         const ProcessRunner& run) {
  const fs::path dir = cutThumbnailDir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Failf("failed to create cuts directory: {}", ec.message());
  // A linked directory must not carry the written file out of the uploads root.
  if (!isWithinDirectory(dir, UploadsRoot())) {
    return Failf("failed to create cuts directory: {} leaves the uploads root", dir.string());
  }

  const std::string file_name = cutThumbnailFileName(cut_id, unixSecondsNow());
  const fs::path local_path = dir / file_name;
  const std::string key = std::string(kCutThumbnailKeyPrefix) + file_name;

  // ffmpeg writes a private file that then replaces the final name in one step, so two
  // refreshes within the same second never leave a half-written thumbnail behind.
  // The partial file keeps the name's extension, which tells ffmpeg the output format.
  auto partial = createUniqueFile(dir, ".partial-", "-" + file_name);
  if (!partial) return Failf("failed to create cuts directory: {}", partial.error().message);
  // The comparison is also false for NaN, which therefore seeks to 0 like a negative value.
  const double seek = seek_seconds > 0 ? seek_seconds : 0;
  // "-y" lets ffmpeg write over a file that already exists at the partial path instead of asking
  // or refusing.
  CommandOutcome ffmpeg = runFFmpeg(run, {"-ss", fmt::format("{:.3f}", seek), "-i", video_path.string(),
                                     "-vframes", "1", "-q:v", "2", "-y", partial->string()});
  // `ec` is still clear from the directory step, so after this line it can only hold a rename
  // error.
  if (ffmpeg.status) fs::rename(*partial, local_path, ec);
  if (!ffmpeg.status || ec) {
    // The removal gets its own error code so that `ec` keeps the rename error for the message
    // below.
    std::error_code ignored;
    fs::remove(*partial, ignored);
    if (ffmpeg.status) return Failf("failed to store thumbnail {}: {}", file_name, ec.message());
    return Failf("ffmpeg failed: {} - output: {}", ffmpeg.status.error().message, ffmpeg.output);
  }

  if (Status stored = persistCutThumbnail(downloader, key, local_path); !stored) {
    printThumbnailLine("⚠️ Failed to persist cut thumbnail {}: {}", key,
                       stored.error().message);
  }
  return std::string(kCutThumbnailURLPrefix) + file_name;
}

}  // namespace dr
