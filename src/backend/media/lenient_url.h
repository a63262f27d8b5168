// URL text as a lenient parser reads it (Go's net/url, a browser's address bar), made strict
// enough for an RFC 3986 parser.
//
// References from documents carry bytes that RFC 3986 does not allow but lenient parsers accept
// and read as themselves: spaces and other printable ASCII such as | " < > { } ^ ` \ in the
// path, query and fragment, "[" and "]" outside the host, UTF-8 file names, a second "#" in the
// fragment, and in the query a "%" that does not begin an escape. Each such byte is
// percent-encoded, so a strict parser then decodes exactly the bytes that were written. The
// scheme and authority are left as they are. Text that lenient parsers refuse too, a control
// byte (below 0x20, or 0x7f) anywhere or a malformed escape in the path or fragment, stays
// unparseable: control bytes give nullopt, malformed escapes are left for the parser to refuse.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dr {

std::optional<std::string> encodeLenientURL(std::string_view text);

}  // namespace dr
