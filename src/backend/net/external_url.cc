#include "backend/net/external_url.h"

#include <algorithm>
#include <boost/url/parse.hpp>

#include "backend/net/external_host.h"
#include "base/strings.h"

namespace dr::net {

namespace {

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Boost.URL 1.81 reads "http://host:port/" as an empty port followed by the path "port/"; such
// URLs, and ports that are not digits, are not URLs at all.
bool wellFormedPortAndPath(const boost::urls::url_view& url) {
  const std::string_view port = url.port();
  if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return false;
  return url.path().empty() || url.path().front() == '/';
}

bool allAddressesAdmitted(std::string_view host, const DestinationPolicy& policy) {
  std::expected<std::vector<IPAddress>, Error> addresses = policy.resolve(host);
  if (!addresses || addresses->empty()) return false;
  return std::ranges::all_of(*addresses, policy.admit);
}

}  // namespace

std::expected<boost::urls::url, Error> ValidateExternalURL(std::string_view rawURL,
                                                           std::span<const std::string> allowed,
                                                           const DestinationPolicy& policy) {
  if (rawURL.empty()) return Fail(ErrUnsafeURL);
  boost::system::result<boost::urls::url_view> parsed = boost::urls::parse_uri(rawURL);
  if (!parsed || !wellFormedPortAndPath(*parsed)) return Fail(ErrUnsafeURL);
  const std::string scheme = AsciiLower(parsed->scheme());
  if (scheme != "http" && scheme != "https") return Fail(ErrUnsafeURL);
  if (parsed->has_userinfo()) return Fail(ErrUnsafeURL);

  // host_address() is the decoded host without port and without IPv6 brackets.
  const std::string host = parsed->host_address();
  if (host.empty() || std::ranges::any_of(host, isControl)) return Fail(ErrUnsafeURL);
  if (!allowed.empty() && !externalHostAllowed(host, allowed)) return Fail(ErrUnsafeURL);
  if (!allAddressesAdmitted(host, policy)) return Fail(ErrUnsafeURL);
  return boost::urls::url(*parsed);
}

}  // namespace dr::net
