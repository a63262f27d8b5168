// The secret parts of a database connection text, and messages cleaned of them.
//
// A connection text may carry a password: in the user-info of a URL
// ("postgres://app:pw@db/app", also misspelt: "Postgres:pw@db", "postgres//app:pw@db"), in a
// keyword string ("host=db password=pw", "password='p w'") or in a URL's query
// ("?password=pw"). libpq quotes
// pieces of a malformed connection text in its errors, and a command line parser quotes the
// arguments it could not place; RedactConnectionSecrets cleans such a message of every secret
// that `connection` holds, in the form written and percent-decoded, so that no error line shows
// one. The user-info goes as a whole, and its password alone. Pure functions; never fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dr::db {

// What replaces a secret.
inline constexpr std::string_view kRedacted = "***";

// Every secret in `connection`, longest first (empty when it holds none).
std::vector<std::string> ConnectionSecrets(std::string_view connection);

// `message` with every secret of `connection` replaced by kRedacted.
std::string RedactConnectionSecrets(std::string_view message, std::string_view connection);

}  // namespace dr::db
