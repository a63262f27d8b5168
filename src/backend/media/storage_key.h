// Reduction of media references to object-store storage keys, and their expansion into full
// URLs on the backend.
//
// A storage key is a relative path whose first segment is images, videos, audios, models,
// splats or inbox ("images/a.png"): no leading slash, no query. References come as bare keys,
// keys with a leading slash, backend media routes (/api/images/...), full URLs of the backend
// or of the public API host, and public object-store URLs. Nothing here fails: a reference
// without a key gives "" (or, for ConvertMediaRefToFull, comes back unchanged).
//
// The one-argument forms read the current settings (backend_url.h); the forms taking a
// MediaRefSettings use exactly the given ones.
#pragma once

#include <string>
#include <string_view>

#include "backend/media/backend_url.h"

namespace dr {

// True when `value` begins with "images/", "videos/", "audios/", "models/" or "splats/".
bool isMediaStorageKey(std::string_view value);

// True for the first segment of a storage key: images, videos, audios, models, splats, inbox.
bool isStorageKeySegment(std::string_view segment);

// True when `ref` begins with "http://" or "https://".
bool hasHTTPScheme(std::string_view ref);

// The storage key of one spelling of a reference, or "".
std::string extractMediaStorageKeyCandidate(std::string_view ref);
std::string extractMediaStorageKeyCandidate(std::string_view ref, const MediaRefSettings& settings);

// The storage key of a reference, trying the reference itself, its full backend form and the
// reference without the backend's base URL; "" when none gives a key.
std::string ExtractMediaStorageKey(std::string_view ref);
std::string ExtractMediaStorageKey(std::string_view ref, const MediaRefSettings& settings);

// The storage key of a full URL on the backend's host or the public API host whose path is a
// backend media route; "" for anything else.
std::string mangledFrontendProxyStorageKey(std::string_view ref);
std::string mangledFrontendProxyStorageKey(std::string_view ref, const MediaRefSettings& settings);

// The full backend URL of a reference that names a storage key (or of a root-relative path);
// any other reference unchanged.
std::string ConvertMediaRefToFull(std::string_view ref);
std::string ConvertMediaRefToFull(std::string_view ref, const MediaRefSettings& settings);

}  // namespace dr
