/*
 * Finds the local file from which a video's thumbnail can be taken. getVideoPath unwraps a proxy
 * URL, tries the result as a file below the uploads root, and turns to the downloader only when
 * that file is absent or too small. The result may thus be a permanent upload or a temporary copy;
 * removeTempVideoIfNeeded tells them apart by location.
 */
#include "backend/thumbnails/thumbnail_video_source.h"

#include <boost/url/decode_view.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <optional>
#include <system_error>

#include "backend/thumbnails/thumbnail_paths.h"
#include "backend/thumbnails/thumbnail_print.h"
#include "base/strings.h"

namespace dr {
namespace {

namespace fs = std::filesystem;
namespace urls = boost::urls;

// Smaller files are placeholders or broken uploads, not videos worth reading.
constexpr std::uintmax_t kMinLocalVideoBytes = 1024;
constexpr std::string_view kURLParam = "?url=";

urls::encoding_opts plusAsSpace() {
  urls::encoding_opts opts;
  opts.space_as_plus = true;
  return opts;
}

// Percent-decodes query text ("+" reads as a space); nullopt for a malformed escape.
std::optional<std::string> queryUnescape(std::string_view text) {
  // The escapes are validated before decoding, so "%zz" ends here as nullopt.
  auto escaped = urls::make_pct_string_view(text);
  if (!escaped) return std::nullopt;
  std::string decoded;
  for (char c : urls::decode_view(*escaped, plusAsSpace())) decoded.push_back(c);
  return decoded;
}

// A file of 1023 bytes is refused and one of 1024 accepted. Directories, missing files and a
// failed size query all give false.
bool isLargeRegularFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const std::uintmax_t size = fs::file_size(path, ec);
  return !ec && size >= kMinLocalVideoBytes;
}

}  // namespace

std::string extractOriginalUrlFromProxy(std::string_view url) {
  if (url.find("video-proxy") == std::string_view::npos &&
      url.find("audio-proxy") == std::string_view::npos) {
    return std::string(url);
  }
  if (auto parsed = urls::parse_uri_reference(url)) {
    // find() returns the first match, so the first of several "url" parameters decides; if it has
    // no value or an empty one, the input comes back unchanged.
    auto params = parsed->params(plusAsSpace());
    auto it = params.find("url");
    if (it != params.end() && (*it).has_value && !(*it).value.empty()) return (*it).value;
    return std::string(url);
  }
  const std::size_t at = url.find(kURLParam);
  if (at == std::string_view::npos) return std::string(url);
  // Reached only for text that does not parse as a URL. Everything up to the end is taken,
  // including any later "&" parameters.
  const std::string_view raw = url.substr(at + kURLParam.size());
  return queryUnescape(raw).value_or(std::string(raw));
}

fs::path getVideoPath(std::string_view url, MediaDownloader* downloader) {
  const std::string original = extractOriginalUrlFromProxy(url);
  if (IsBlank(original)) return {};
  const fs::path local = convertURLToFilePath(original);
  // A local file that is too small falls through to the download, which gets the unwrapped URL and
  // not the local path.
  if (!local.empty() && isLargeRegularFile(local)) return local;
  if (downloader == nullptr) {
    printThumbnailLine("⚠️ Cannot resolve video for thumbnail without a media downloader: {}",
                       original);
    return {};
  }
  auto downloaded = downloader->DownloadFileToTemp(original);
  if (!downloaded) {
    printThumbnailLine("⚠️ Failed to download video for thumbnail: {}",
                       downloaded.error().message);
    return {};
  }
  return *downloaded;
}

}  // namespace dr
