/*
 * Decodes the first JSON value of a text with simdjson's on-demand parser. DecodeFirstValue
 * measures the value with the scanner, repairs its UTF-8, wraps it in an array and passes a cursor
 * to the caller's reader, which can use the Read overloads; those call one another for nested
 * values. The string helpers check no bounds and depend on that earlier scan. Null leaves scalars
 * as they were but empties objects, and path_ supplies the field names in mismatch messages.
 */
#include "json/decoder.h"

#include <fmt/format.h>

#include <cstring>
#include <unordered_set>

#include "base/strings.h"
#include "json/scanner.h"
#include "json/utf8.h"

namespace dr::json {
namespace {

using simdjson::ondemand::json_type;

// Objects up to this size resolve duplicate keys by a linear search; larger ones by a hash set.
constexpr std::size_t kLinearDuplicateLimit = 16;

std::string_view KindName(json_type type) {
  switch (type) {
    case json_type::array:
      return "array";
    case json_type::object:
      return "object";
    case json_type::number:
      return "number";
    case json_type::string:
      return "string";
    case json_type::boolean:
      return "bool";
    case json_type::null:
      return "null";
  }
  return "value";
}

// The content of a string that the scanner has checked, from just after its opening quote.
std::string_view StringBody(const char* start, bool& escaped) {
  escaped = false;
  const char* p = start;
  // The loop has no end check of its own; it stops at the closing quote that the scan has already
  // found.
  for (;;) {
    if (*p == '"') return std::string_view(start, static_cast<std::size_t>(p - start));
    if (*p == '\\') {
      escaped = true;
      p += 2;
      continue;
    }
    ++p;
  }
}

// Expects a valid hex digit: whatever is not 0-9 or a-f is computed as if it were A-F.
unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

unsigned Hex4(std::string_view s) {
  unsigned value = 0;
  for (char c : s.substr(0, 4)) value = value * 16 + HexValue(c);
  return value;
}

// Splits a code point into a lead byte and groups of six bits. U+00E9 becomes C3 A9: 0xE9 >> 6 is
// 3, and the low six bits are 0x29. Surrogates must be dealt with by the caller, as this would
// encode them like other values.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsHighSurrogate(unsigned c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(unsigned c) { return c >= 0xDC00 && c < 0xE000; }

// Decodes the \uXXXX escape at the start of `s` (after "\u"), joining a surrogate pair; a lone
// surrogate becomes U+FFFD. Returns the number of bytes used.
std::size_t UnescapeUnicode(std::string_view s, std::string& out) {
  unsigned code = Hex4(s);
  if (!IsHighSurrogate(code) && !IsLowSurrogate(code)) {
    AppendUtf8(out, code);
    return 4;
  }
  if (IsHighSurrogate(code) && s.size() >= 10 && s[4] == '\\' && s[5] == 'u') {
    const unsigned low = Hex4(s.substr(6));
    if (IsLowSurrogate(low)) {
      // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
      return 10;
    }
  }
  AppendUtf8(out, 0xFFFD);
  return 4;
}

// The text of a checked string body with its escapes resolved.
std::string Unescape(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // A checked body cannot end in a lone backslash, so this index is in range.
    const char e = body[i + 1];
    i += 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        i += UnescapeUnicode(body.substr(i), out);
        break;
      default:
        out += e;
        break;  // '"', '\\' and '/'
    }
  }
  return out;
}

bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The literal of a number value, without the white space that may follow it.
std::string_view NumberLiteral(Cursor& v) {
  const std::string_view token = v.raw_json_token();
  std::size_t end = 0;
  while (end < token.size() && IsNumberChar(token[end])) ++end;
  return token.substr(0, end);
}

// Collects an object's members; a later duplicate replaces the value of the earlier one in
// its place, in constant time per member.
class MemberCollector {
 public:
  // The hash and equality objects keep the address of members_. Copying or moving a collector
  // would leave its index looking into the old one's vector.
  MemberCollector() : index_(0, KeyHash{&members_}, KeyEqual{&members_}) {}

  void Add(std::string key, Value value) {
    if (members_.size() < kLinearDuplicateLimit) {
      for (Member& m : members_) {
        if (m.key == key) {
          m.value = std::move(value);
          return;
        }
      }
      members_.push_back(Member{std::move(key), std::move(value)});
      // On reaching the limit every position is entered at once, so that the hash path, which
      // starts with the next call, knows all earlier keys.
      if (members_.size() == kLinearDuplicateLimit) {
        for (std::size_t i = 0; i < members_.size(); ++i) index_.insert(i);
      }
      return;
    }
    // The index stores positions, not keys, so the new member must be in the vector before its
    // position can be hashed and compared.
    members_.push_back(Member{std::move(key), std::move(value)});
    const auto [it, inserted] = index_.insert(members_.size() - 1);
    if (inserted) return;
    // The insert found an equal key at an earlier position. Its value is replaced there and the
    // new tail is dropped; the index never took the tail's position, so no stale entry remains.
    members_[*it].value = std::move(members_.back().value);
    members_.pop_back();
  }

  // Add has kept the keys unique, which is what FromUniqueMembers takes for granted. The collector
  // is spent afterwards.
  Object Take() { return Object::FromUniqueMembers(std::move(members_)); }

 private:
  struct KeyHash {
    const std::vector<Member>* members;
    std::size_t operator()(std::size_t i) const {
      return std::hash<std::string_view>{}((*members)[i].key);
    }
  };
  struct KeyEqual {
    const std::vector<Member>* members;
    bool operator()(std::size_t a, std::size_t b) const {
      return (*members)[a].key == (*members)[b].key;
    }
  };

  std::vector<Member> members_;
  std::unordered_set<std::size_t, KeyHash, KeyEqual> index_;
};

// Looks at the kind without consuming the value, so the caller can still read it.
[[nodiscard]] std::expected<json_type, Error> TypeOf(Cursor& v) {
  json_type type;
  if (auto code = v.type().get(type)) {
    return Failf("json: {}", simdjson::error_message(code));
  }
  return type;
}

// A null that was consumed, as "nothing to read".
[[nodiscard]] std::expected<bool, Error> NullAsAbsent(std::expected<bool, Error> taken) {
  // The flag itself is dropped, since callers come here after seeing the null kind; false tells
  // them that there is no container to walk.
  if (!taken) return Fail(taken.error());
  return false;
}

// The scalar readers end here on null and report success without touching `out`, so the target
// keeps its earlier value.
[[nodiscard]] Status Consumed(std::expected<bool, Error> taken) {
  if (!taken) return Fail(taken.error());
  return {};
}

}  // namespace

// Compares `key` with an ASCII `name`, ignoring case. The two indexes move separately because
// U+017F takes two bytes and U+212A three where the name has one letter.
bool EqualFold(std::string_view key, std::string_view name) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < key.size() && j < name.size()) {
    const char n = AsciiLower(name[j]);
    if (static_cast<unsigned char>(key[i]) < 0x80) {
      if (AsciiLower(key[i]) != n) return false;
      ++i;
      ++j;
      continue;
    }
    // The only letters outside ASCII whose case folds into ASCII.
    if (n == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else if (n == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
    ++j;
  }
  // Both must be used up, or a mere prefix would count as a match.
  return i == key.size() && j == name.size();
}

Error Decoder::Internal(simdjson::error_code code) const {
  return Errorf("json: {}", simdjson::error_message(code));
}

// Joins the open keys with dots. ReadArray adds no entry, so an error inside an element names the
// enclosing fields but not the index.
std::string Decoder::Path() const {
  std::string path;
  for (std::string_view key : path_) {
    if (!path.empty()) path += '.';
    path += OneLineText(key);
  }
  return path;
}

Error Decoder::Mismatch(std::string_view what, std::string_view type_name) const {
  if (path_.empty())
    return Errorf("json: cannot unmarshal {} into value of type {}", what, type_name);
  return Errorf("json: cannot unmarshal {} into field {} of type {}", what, Path(), type_name);
}

std::expected<bool, Error> Decoder::TakeNull(Cursor& v) {
  bool null = false;
  if (auto code = v.is_null().get(null)) return Fail(Internal(code));
  return null;
}

// Has three outcomes: true with `object` ready to walk, false for a null that was consumed, or an
// error. Callers must test the result first and then the flag; StartArray works the same way.
std::expected<bool, Error> Decoder::StartObject(Cursor& v, simdjson::ondemand::object& object,
                                                std::string_view type_name) {
  std::expected<json_type, Error> type = TypeOf(v);
  if (!type) return Fail(type.error());
  if (*type == json_type::null) return NullAsAbsent(TakeNull(v));
  if (*type != json_type::object) return Fail(Mismatch(KindName(*type), type_name));
  if (auto code = v.get_object().get(object)) return Fail(Internal(code));
  return true;
}

std::expected<bool, Error> Decoder::StartArray(Cursor& v, simdjson::ondemand::array& array,
                                               std::string_view type_name) {
  std::expected<json_type, Error> type = TypeOf(v);
  if (!type) return Fail(type.error());
  if (*type == json_type::null) return NullAsAbsent(TakeNull(v));
  if (*type != json_type::array) return Fail(Mismatch(KindName(*type), type_name));
  if (auto code = v.get_array().get(array)) return Fail(Internal(code));
  return true;
}

Status Decoder::ReadKey(simdjson::ondemand::field& field, std::string_view& key,
                        std::string& storage) {
  bool escaped = false;
  // Without escapes the key is a view into the input and `storage` is not written. With escapes it
  // is a view into `storage`, which must then outlive it.
  key = StringBody(field.key().raw(), escaped);
  if (!escaped) return {};
  storage = Unescape(key);
  key = storage;
  return {};
}

Status Decoder::NullOrMismatch(Cursor& v, std::string_view type_name) {
  std::expected<json_type, Error> type = TypeOf(v);
  if (!type) return Fail(type.error());
  if (*type == json_type::null) return Consumed(TakeNull(v));
  if (*type == json_type::number) {
    // Numbers are quoted as written, as in "cannot unmarshal number 30.0 into value of type
    // int64".
    return Fail(Mismatch(fmt::format("number {}", NumberLiteral(v)), type_name));
  }
  return Fail(Mismatch(KindName(*type), type_name));
}

// Each scalar reader tries the expected kind first; a value of another kind is not consumed
// by the failed attempt and goes to NullOrMismatch.

Status Decoder::Read(Cursor& v, std::string& out) {
  simdjson::ondemand::raw_json_string raw;
  // Taking the raw string leaves the escapes to Unescape, which turns a lone surrogate into U+FFFD
  // instead of failing.
  if (v.get_raw_json_string().get(raw) != simdjson::SUCCESS) {
    // A string is the one kind whose mismatch message names no literal.
    std::expected<json_type, Error> type = TypeOf(v);
    if (!type) return Fail(type.error());
    if (*type == json_type::null) return Consumed(TakeNull(v));
    return Fail(Mismatch(KindName(*type), "string"));
  }
  bool escaped = false;
  const std::string_view body = StringBody(raw.raw(), escaped);
  if (escaped) {
    out = Unescape(body);
  } else {
    out.assign(body);
  }
  return {};
}

Status Decoder::Read(Cursor& v, double& out) {
  double number = 0;
  if (v.get_double().get(number) != simdjson::SUCCESS) return NullOrMismatch(v, "float64");
  out = number;
  return {};
}

Status Decoder::Read(Cursor& v, std::int64_t& out) {
  // Only an integer literal: 30.0 and 3e1 are whole but still refused.
  const std::string_view literal = NumberLiteral(v);
  // The literal is empty when the value is not a number, which also sends null and text to
  // NullOrMismatch.
  const bool integer_literal =
      !literal.empty() && literal.find_first_of(".eE") == std::string_view::npos;
  std::int64_t number = 0;
  // An integer outside the 64-bit range, such as 9223372036854775808, passes the literal check but
  // fails here and is reported as a mismatch.
  if (!integer_literal || v.get_int64().get(number) != simdjson::SUCCESS) {
    return NullOrMismatch(v, "int64");
  }
  out = number;
  return {};
}

Status Decoder::Read(Cursor& v, bool& out) {
  bool flag = false;
  if (v.get_bool().get(flag) != simdjson::SUCCESS) return NullOrMismatch(v, "bool");
  out = flag;
  return {};
}

Status Decoder::Read(Cursor& v, Timestamp& out) {
  std::expected<json_type, Error> type = TypeOf(v);
  if (!type) return Fail(type.error());
  if (*type == json_type::null) return Consumed(TakeNull(v));
  // The kind is checked here because the string reader would name "string" as the wanted type
  // instead of "time.Time".
  if (*type != json_type::string) return Fail(Mismatch(KindName(*type), "time.Time"));
  std::string text;
  if (Status s = Read(v, text); !s) return s;
  std::expected<Timestamp, Error> parsed = ParseRFC3339(text);
  if (!parsed) {
    if (path_.empty()) return Failf("json: {}", parsed.error().message);
    return Failf("json: field {}: {}", Path(), parsed.error().message);
  }
  out = *parsed;
  return {};
}

Status Decoder::Read(Cursor& v, Object& out) {
  simdjson::ondemand::object object;
  std::expected<bool, Error> started = StartObject(v, object, TypeName<Object>());
  if (!started) return Fail(started.error());
  if (!*started) {
    out = Object();
    return {};
  }
  MemberCollector members;
  Status read =
      ForEachMember(object, [&](std::string_view key, std::string& storage, Cursor& value) {
        Value item;
        if (Status s = ReadNamed(key, value, item); !s) return s;
        // A filled `storage` holds the unescaped key and is moved instead of copied; `key` is a
        // view into it and must not be used after that.
        members.Add(storage.empty() ? std::string(key) : std::move(storage), std::move(item));
        return Status{};
      });
  if (!read) return read;
  // Assigned only after all members were read, so a failure leaves the caller's object as it was.
  out = members.Take();
  return {};
}

Status Decoder::ReadArray(Cursor& v, Array& out) {
  simdjson::ondemand::array array;
  if (auto code = v.get_array().get(array)) return Fail(Internal(code));
  for (auto element : array) {
    Cursor item_value;
    if (auto code = std::move(element).get(item_value)) return Fail(Internal(code));
    Value item;
    if (Status s = Read(item_value, item); !s) return s;
    // Appends as it goes and never clears `out`, so the caller passes an empty array and discards
    // it on failure.
    out.push_back(std::move(item));
  }
  return {};
}

Status Decoder::Read(Cursor& v, Value& out) {
  std::expected<json_type, Error> type = TypeOf(v);
  if (!type) return Fail(type.error());
  switch (*type) {
    case json_type::null:
      out = Value();
      return Consumed(TakeNull(v));
    case json_type::boolean: {
      bool flag = false;
      if (Status s = Read(v, flag); !s) return s;
      out = Value(flag);
      return {};
    }
    case json_type::number: {
      // Numbers in free-form values become doubles whatever their spelling: 30 and 30.0 decode
      // alike, and integers beyond 2^53 may be rounded.
      double number = 0;
      if (Status s = Read(v, number); !s) return s;
      out = Value(number);
      return {};
    }
    case json_type::string: {
      std::string text;
      if (Status s = Read(v, text); !s) return s;
      out = Value(std::move(text));
      return {};
    }
    case json_type::array: {
      Array items;
      if (Status s = ReadArray(v, items); !s) return s;
      out = Value(std::move(items));
      return {};
    }
    case json_type::object: {
      Object object;
      if (Status s = Read(v, object); !s) return s;
      out = Value(std::move(object));
      return {};
    }
  }
  return Fail(Mismatch("value", "interface {}"));
}

Status Decoder::ReadRaw(Cursor& v, std::optional<std::string>& out) {
  std::expected<bool, Error> null = TakeNull(v);
  if (!null) return Fail(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  // The value is left unread: the parser skips it, and its text is cut from the input.
  const char* start = v.raw_json_token().data();
  // The search may run up to the end of the wrapped text; the scanner finds where this value
  // stops.
  std::expected<std::size_t, Error> length =
      FirstValueLength(std::string_view(start, static_cast<std::size_t>(end_ - start)));
  if (!length) return Fail(length.error());
  // Copies the bytes with their escapes and inner white space, so the result does not depend on
  // the parser's buffer.
  out.emplace(start, *length);
  return {};
}

Status DecodeFirstValue(std::string_view text,
                        const std::function<Status(Decoder&, Cursor&)>& read) {
  // Whatever follows the first value is cut off here and never reaches the parser.
  std::expected<std::size_t, Error> length = FirstValueLength(text);
  if (!length) return Fail(length.error());
  std::string_view value = text.substr(0, *length);
  std::string repaired;
  if (!IsValidUtf8(value)) {
    repaired = ReplaceInvalidUtf8(value);
    // `repaired` is declared outside this block because `value` now points into it until the copy
    // below.
    value = repaired;
  }
  // The value goes inside an array so that scalars and containers are read alike.
  const std::size_t size = value.size() + 2;
  // simdjson reads past the end of its input, and padded_string allocates the extra bytes that
  // this needs.
  simdjson::padded_string padded(size);
  char* data = padded.data();
  data[0] = '[';
  std::memcpy(data + 1, value.data(), value.size());
  data[size - 1] = ']';

  simdjson::ondemand::parser parser;
  // One level more than kMaxDepth makes up for the wrapping array.
  if (auto code = parser.allocate(size, kMaxDepth + 1)) {
    return Failf("json: {}", simdjson::error_message(code));
  }
  simdjson::ondemand::document document;
  simdjson::ondemand::array array;
  if (auto code = parser.iterate(padded).get(document)) {
    return Failf("json: {}", simdjson::error_message(code));
  }
  if (auto code = document.get_array().get(array)) {
    return Failf("json: {}", simdjson::error_message(code));
  }
  Decoder decoder(data + size);
  for (auto element : array) {
    Cursor cursor;
    if (auto code = std::move(element).get(cursor))
      return Failf("json: {}", simdjson::error_message(code));
    // Returns during the first pass, so `read` is called at most once. The cursor and what it
    // points to end with this function, so the reader must copy what it keeps.
    return read(decoder, cursor);
  }
  // Reached only when the wrapping array turns out to have no element.
  return Fail(MakeError("EOF"));
}

void Encode(Writer& w, const Timestamp& t) { w.String(FormatRFC3339(t)); }

}  // namespace dr::json
