#include "backend/net/redirect_policy.h"

#include <fmt/format.h>

#include "backend/net/external_url.h"

namespace dr::net {

Status checkRedirect(std::string_view target, int followed, std::span<const std::string> allowed,
                     const DestinationPolicy& policy) {
  if (followed >= kMaxRedirects) return Fail(MakeError("too many redirects"));
  auto validated = ValidateExternalURL(target, allowed, policy);
  if (!validated) {
    const Error& cause = validated.error();
    return Fail(Wrap(cause, fmt::format("redirect target is not allowed: {}", cause.message)));
  }
  return {};
}

}  // namespace dr::net
