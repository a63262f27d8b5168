#include "backend/net/external_host.h"

#include "base/strings.h"

namespace dr::net {

std::string normalizeExternalHostname(std::string_view host) {
  std::string normalized = AsciiLower(TrimSpace(host));
  if (normalized.ends_with('.')) normalized.pop_back();
  return normalized;
}

bool externalHostAllowed(std::string_view host, std::span<const std::string> allowed) {
  if (allowed.empty()) return true;
  const std::string normalized = normalizeExternalHostname(host);
  for (const std::string& entry : allowed) {
    const std::string suffix = normalizeExternalHostname(entry);
    if (suffix.empty()) continue;
    if (normalized == suffix) return true;
    if (normalized.size() > suffix.size() && normalized.ends_with(suffix) &&
        normalized[normalized.size() - suffix.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace dr::net
