/*
 * Turns the spellings of a media reference into a storage key, and keys back into backend URLs.
 * The work rests on extractMediaStorageKeyCandidate, which strips one spelling down in a fixed
 * order of steps. ExtractMediaStorageKey calls ConvertMediaRefToFull, which calls
 * mangledFrontendProxyStorageKey, which calls the candidate function; that one calls none of the
 * other three, so the chain cannot loop. URLs go through encodeLenientURL before the strict parser
 * sees them, and their paths come out decoded.
 */
#include "backend/media/storage_key.h"

#include <array>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <optional>

#include "backend/media/lenient_url.h"

namespace dr {
namespace {

// Matching a route here does not by itself yield a key: only the routes in kRoutedKeyPrefixes have
// their "api/" removed later.
constexpr std::array<std::string_view, 7> kBackendMediaRoutes = {
    "/api/images/", "/api/videos/", "/api/audios/", "/api/inbox/",
    "/api/voices/", "/api/models/", "/api/splats/"};
constexpr std::array<std::string_view, 4> kRoutedKeyPrefixes = {"api/images/", "api/videos/",
                                                                "api/audios/", "api/inbox/"};
// Holds the same six names as kKeySegments, but is matched at the start of a text instead of
// against whole segments; a new kind of key has to go into both.
constexpr std::array<std::string_view, 6> kKeyPrefixes = {"images/", "videos/", "audios/",
                                                          "inbox/",  "models/", "splats/"};
constexpr std::array<std::string_view, 6> kKeySegments = {"images", "videos", "audios",
                                                          "models", "splats", "inbox"};
constexpr std::string_view kRoutePrefix = "api/";

template <std::size_t N>
bool startsWithAny(std::string_view text, const std::array<std::string_view, N>& prefixes) {
  for (std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& values) {
  for (std::string_view value : values) {
    if (text == value) return true;
  }
  return false;
}

// `text` parsed as a URL reference (absolute only when asked), read the way a lenient parser
// reads it: references carry file names with spaces, UTF-8 and other bytes RFC 3986 refuses.
std::optional<boost::urls::url> parseURL(std::string_view text, bool absolute) {
  std::optional<std::string> escaped = encodeLenientURL(text);
  if (!escaped) return std::nullopt;
  auto parsed =
      absolute ? boost::urls::parse_uri(*escaped) : boost::urls::parse_uri_reference(*escaped);
  if (!parsed) return std::nullopt;
  // The parse result only views `escaped`, which dies on return, so the URL is copied into an
  // owning object.
  return boost::urls::url(*parsed);
}

// The decoded path of an absolute URL, or nullopt when `text` does not parse as one.
std::optional<std::string> urlPath(std::string_view text) {
  auto url = parseURL(text, /*absolute=*/true);
  if (!url) return std::nullopt;
  return std::string(url->path());
}

// The segments from the first key segment on, joined with "/", or nullopt.
std::optional<std::string> keyAfterBucketHost(std::string_view text) {
  // For pub-123.r2.dev/uploads/inbox/f.wav the first two segments are skipped and "inbox/f.wav" is
  // returned. Whole segments are compared, so "myimages" does not match.
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t slash = text.find('/', pos);
    if (slash == std::string_view::npos) slash = text.size();
    std::string_view segment = text.substr(pos, slash - pos);
    if (isStorageKeySegment(segment)) return std::string(text.substr(pos));
    pos = slash + 1;
  }
  return std::nullopt;
}

}  // namespace

bool isStorageKeySegment(std::string_view segment) { return isOneOf(segment, kKeySegments); }

bool hasHTTPScheme(std::string_view ref) {
  return ref.starts_with("http://") || ref.starts_with("https://");
}

// "inbox/" is not accepted here, although extractMediaStorageKeyCandidate does return such keys.
bool isMediaStorageKey(std::string_view value) {
  return value.starts_with("images/") || value.starts_with("videos/") ||
         value.starts_with("audios/") || value.starts_with("models/") ||
         value.starts_with("splats/");
}

std::string extractMediaStorageKeyCandidate(std::string_view ref,
                                            const MediaRefSettings& settings) {
  if (ref.empty()) return "";
  // The query is cut before the path is decoded, so an escaped %3F in a file name survives as part
  // of the key.
  std::string text(ref.substr(0, ref.find('?')));
  if (hasHTTPScheme(text)) {
    std::optional<std::string> path = urlPath(text);
    // A URL that does not parse, or has no path, stays whole; the bucket step below can still find
    // a key in it.
    if (path && !path->empty()) text = *path;
  }
  if (std::optional<std::string> base = urlPath(settings.backend_url); base && !base->empty()) {
    if (text.starts_with(*base)) text.erase(0, base->size());
  }
  const std::string& suffix = settings.r2_public_domain_suffix;
  if (!suffix.empty() && text.find(suffix) != std::string::npos) {
    if (std::optional<std::string> key = keyAfterBucketHost(text)) return *key;
  }
  const std::string& r2 = settings.r2_public_url;
  if (!r2.empty() && text.starts_with(r2)) text.erase(0, r2.size());
  if (text.starts_with('/')) text.erase(0, 1);
  // "api/images/a.png" loses the four characters of "api/" and gives "images/a.png";
  // "api/models/m.glb" matches neither list and gives "".
  if (startsWithAny(text, kRoutedKeyPrefixes)) return text.substr(kRoutePrefix.size());
  if (startsWithAny(text, kKeyPrefixes)) return text;
  return "";
}

std::string ExtractMediaStorageKey(std::string_view ref, const MediaRefSettings& settings) {
  if (ref.empty()) return "";
  if (std::string key = extractMediaStorageKeyCandidate(ref, settings); !key.empty()) return key;
  // The full form is parsed as a URL and so decoded: "/%69mages/a.png" gives no key as it stands,
  // but does once the base is put in front.
  if (std::string full = ConvertMediaRefToFull(ref, settings); full != ref) {
    if (std::string key = extractMediaStorageKeyCandidate(full, settings); !key.empty()) return key;
  }
  const std::string& base = settings.backend_url;
  // Reaches backend URLs the parser refuses: after the base is cut off, "/images/bad%zz.png" is
  // read as plain text and gives "images/bad%zz.png".
  if (ref.starts_with(base)) {
    return extractMediaStorageKeyCandidate(ref.substr(base.size()), settings);
  }
  return "";
}

std::string mangledFrontendProxyStorageKey(std::string_view ref, const MediaRefSettings& settings) {
  auto url = parseURL(ref, /*absolute=*/false);
  if (!url || url->encoded_host_and_port().empty()) return "";
  auto backend = parseURL(settings.backend_url, /*absolute=*/false);
  if (!backend) return "";
  // `host` views the buffer of `url`, which must stay alive and unmodified while it is used. The
  // port belongs to the comparison.
  std::string_view host = url->encoded_host_and_port();
  bool known_host = host == backend->encoded_host_and_port() || host == settings.public_api_host;
  if (!known_host || !startsWithAny(std::string_view(url->path()), kBackendMediaRoutes)) return "";
  return extractMediaStorageKeyCandidate(ref, settings);
}

std::string ConvertMediaRefToFull(std::string_view ref, const MediaRefSettings& settings) {
  if (ref.empty()) return "";
  const std::string& base = settings.backend_url;
  // A full URL is rewritten only on a known host. The candidate function ignores the host, so
  // calling it directly here would redirect foreign URLs to the backend.
  if (hasHTTPScheme(ref)) {
    std::string key = mangledFrontendProxyStorageKey(ref, settings);
    return key.empty() ? std::string(ref) : base + "/" + key;
  }
  if (std::string key = extractMediaStorageKeyCandidate(ref, settings); !key.empty()) {
    return base + "/" + key;
  }
  if (ref.starts_with('/')) return base + std::string(ref);
  return std::string(ref);
}

std::string extractMediaStorageKeyCandidate(std::string_view ref) {
  return extractMediaStorageKeyCandidate(ref, CurrentMediaRefSettings());
}
std::string ExtractMediaStorageKey(std::string_view ref) {
  return ExtractMediaStorageKey(ref, CurrentMediaRefSettings());
}
std::string mangledFrontendProxyStorageKey(std::string_view ref) {
  return mangledFrontendProxyStorageKey(ref, CurrentMediaRefSettings());
}
std::string ConvertMediaRefToFull(std::string_view ref) {
  return ConvertMediaRefToFull(ref, CurrentMediaRefSettings());
}

}  // namespace dr
