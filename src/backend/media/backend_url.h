// The backend's own base URL and the deployment values that media references are compared
// against. All come from the environment; none of these functions fails.
//
// BACKEND_URL is read once, on the first call of BackendURL(), and kept for the life of the
// process. The other settings are read again on every call of CurrentMediaRefSettings().
#pragma once

#include <string>
#include <string_view>

namespace dr {

inline constexpr std::string_view kDefaultBackendURL = "http://localhost:8080";
inline constexpr std::string_view kDefaultPublicAPIHost = "api.vantori.com";
inline constexpr std::string_view kDefaultR2PublicDomainSuffix = ".r2.dev";

// The backend's base URL: BACKEND_URL, or kDefaultBackendURL when unset or empty. Thread-safe;
// later changes to the environment are not seen.
const std::string& BackendURL();

// The base URL that an environment value gives (null or empty: the default).
std::string backendURLFromValue(const char* value);

// Everything the media reference functions read besides their input.
struct MediaRefSettings {
  std::string backend_url;      // BackendURL()
  std::string r2_public_url;    // R2_PUBLIC_URL; empty means no stripping
  std::string public_api_host;  // PUBLIC_API_HOST, default kDefaultPublicAPIHost
  std::string
      r2_public_domain_suffix;  // R2_PUBLIC_DOMAIN_SUFFIX, default kDefaultR2PublicDomainSuffix
};

// The settings as the process sees them now.
MediaRefSettings CurrentMediaRefSettings();

}  // namespace dr
