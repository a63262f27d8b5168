/*
 * Reads the backend address and media host settings from the environment, with a fallback for each
 * variable that is unset or empty.
 */
#include "backend/media/backend_url.h"

#include <cstdlib>

namespace dr {
namespace {

std::string envOr(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::string(fallback);
  return value;
}

}  // namespace

std::string backendURLFromValue(const char* value) {
  if (value == nullptr || *value == '\0') return std::string(kDefaultBackendURL);
  return value;
}

// The value is fixed at the first call; later changes to BACKEND_URL have no effect in this
// process.
const std::string& BackendURL() {
  // A function-local static is initialised exactly once, also when threads race to it.
  static const std::string url = backendURLFromValue(std::getenv("BACKEND_URL"));
  return url;
}

// Only the backend address is cached; the other three variables are read again on each call.
MediaRefSettings CurrentMediaRefSettings() {
  return MediaRefSettings{
      .backend_url = BackendURL(),
      .r2_public_url = envOr("R2_PUBLIC_URL", ""),
      .public_api_host = envOr("PUBLIC_API_HOST", kDefaultPublicAPIHost),
      .r2_public_domain_suffix = envOr("R2_PUBLIC_DOMAIN_SUFFIX", kDefaultR2PublicDomainSuffix),
  };
}

}  // namespace dr
