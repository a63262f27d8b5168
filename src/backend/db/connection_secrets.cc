#include "backend/db/connection_secrets.h"

#include <algorithm>

#include "base/strings.h"

namespace dr::db {
namespace {

constexpr std::string_view kPasswordKey = "password";

bool isSpace(char c) { return kAsciiSpace.find(c) != std::string_view::npos; }

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = AsciiLower(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// %XX sequences decoded; a malformed one is kept as it is.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void add(std::vector<std::string>& secrets, std::string_view secret) {
  if (secret.empty()) return;
  secrets.emplace_back(secret);
  const std::string decoded = percentDecoded(secret);
  if (decoded != secret && !decoded.empty()) secrets.push_back(decoded);
}

// "user:password" as a whole and its password (libpq quotes the password alone when it cannot
// decode it); not the bare user name, which libpq's messages name on purpose.
void addUserInfoPart(std::vector<std::string>& secrets, std::string_view user_info) {
  add(secrets, user_info);
  const std::size_t colon = user_info.find(':');
  if (colon != std::string_view::npos) add(secrets, user_info.substr(colon + 1));
}

// The user-info of each "scheme://user-info@host" in the text.
void addUserInfo(std::string_view text, std::vector<std::string>& secrets) {
  for (std::size_t at = text.find("://"); at != std::string_view::npos;
       at = text.find("://", at + 3)) {
    std::string_view authority = text.substr(at + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    authority = authority.substr(
        0, std::find_if(authority.begin(), authority.end(), isSpace) - authority.begin());
    const std::size_t last_at = authority.rfind('@');
    if (last_at != std::string_view::npos) addUserInfoPart(secrets, authority.substr(0, last_at));
  }
}

// "name:secret@host" in any word, as in a misspelt URL ("Postgres:pw@db", "postgres//app:pw@db"):
// what lies between the first ':' and the '@' of the word before each '@'.
void addLooseUserInfo(std::string_view text, std::vector<std::string>& secrets) {
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    std::size_t start = at;
    while (start > 0 && text[start - 1] != '/' && !isSpace(text[start - 1])) --start;
    const std::string_view word = text.substr(start, at - start);
    const std::size_t colon = word.find(':');
    if (colon != std::string_view::npos) add(secrets, word.substr(colon + 1));
  }
}

// A quoted keyword value: 'p w' with \' and \\ escapes; returns the text between the quotes.
std::string_view quotedValue(std::string_view value) {
  std::size_t i = 1;
  while (i < value.size() && value[i] != '\'') i += value[i] == '\\' ? 2 : 1;
  return value.substr(1, std::min(i, value.size()) - 1);
}

// Where the next " key=" begins after `from`, else the end.
std::size_t nextKeyword(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (!isSpace(text[i])) continue;
    std::size_t j = i;
    while (j < text.size() && isSpace(text[j])) ++j;
    std::size_t k = j;
    while (k < text.size() && isKeyChar(text[k])) ++k;
    while (k < text.size() && isSpace(text[k])) ++k;
    if (k > j && k < text.size() && text[k] == '=') return i;
  }
  return text.size();
}

// The value of every "password=" (also sslpassword, any case), in keyword strings and URL
// queries. An unquoted value is taken up to white space, up to '&', and up to the next keyword
// (a password with an unquoted space), with each of its words.
void addPasswords(std::string_view text, std::vector<std::string>& secrets) {
  const std::string lower = AsciiLower(text);
  for (std::size_t at = lower.find(kPasswordKey); at != std::string::npos;
       at = lower.find(kPasswordKey, at + 1)) {
    std::size_t i = at + kPasswordKey.size();
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && isSpace(text[i])) ++i;
    const std::string_view value = text.substr(i);
    if (value.starts_with('\'')) {
      add(secrets, quotedValue(value));
      continue;
    }
    const std::string_view word =
        value.substr(0, std::find_if(value.begin(), value.end(), isSpace) - value.begin());
    add(secrets, word);
    add(secrets, word.substr(0, word.find_first_of("&#")));
    const std::string_view spaced = TrimSpace(text.substr(i, nextKeyword(text, i) - i));
    add(secrets, spaced);
    std::size_t start = 0;
    while (start < spaced.size()) {
      std::size_t end = start;
      while (end < spaced.size() && !isSpace(spaced[end])) ++end;
      add(secrets, spaced.substr(start, end - start));
      start = end;
      while (start < spaced.size() && isSpace(spaced[start])) ++start;
    }
  }
}

}  // namespace

std::vector<std::string> ConnectionSecrets(std::string_view connection) {
  std::vector<std::string> secrets;
  addUserInfo(connection, secrets);
  addLooseUserInfo(connection, secrets);
  addPasswords(connection, secrets);
  std::ranges::sort(secrets, [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
  return secrets;
}

std::string RedactConnectionSecrets(std::string_view message, std::string_view connection) {
  std::string out(message);
  for (const std::string& secret : ConnectionSecrets(connection)) {
    for (std::size_t at = out.find(secret); at != std::string::npos;
         at = out.find(secret, at + kRedacted.size())) {
      out.replace(at, secret.size(), kRedacted);
    }
  }
  return out;
}

}  // namespace dr::db
