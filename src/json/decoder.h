// The JSON binder: decodes the first JSON value of a text into records, lists, maps and
// free-form values, and writes them back with the JSON writer.
//
// Decoding rules:
//  - object keys match record members exactly first, then apart from letter case (underscores
//    and hyphens count); keys that match nothing are skipped; a later duplicate wins;
//  - null leaves plain members unchanged and makes optional, list, map and raw members absent;
//  - a value of the wrong JSON type fails the whole decoding with one line naming the field
//    path ("json: cannot unmarshal number 29.97 into field cut.data.timeline.fps of type
//    int64"); int members take only integer literals within int64 (29.97, 30.0, 3e1 fail);
//  - free-form values keep every number as a double; timestamps are RFC 3339 text;
//  - raw members keep the JSON text of the value exactly as written;
//  - invalid UTF-8 in the input is replaced by U+FFFD.
// Syntax failures carry the scanner's messages ("EOF", "unexpected EOF", "invalid character
// ..."). A failed decoding may leave the target partly filled.
//
// A record type takes part by one table of its members, returned by a JsonRecord overload
// found by argument-dependent lookup:
//
//   constexpr json::FieldSpec<Clip> kClipFields[] = {
//       json::Field<&Clip::id>("id"),
//       json::Field<&Clip::clip_type, json::kOmitEmpty>("clipType"),
//       json::RawField<&Clip::origin>("origin"),
//   };
//   const json::RecordSpec<Clip>& JsonRecord(const Clip*) {
//     static constexpr json::RecordSpec<Clip> spec{"Clip", kClipFields};
//     return spec;
//   }
//
// The table gives the members' keys, their order when written and which are left out when
// empty. A record with a custom reader sets RecordSpec::decode.
#pragma once

#include <simdjson.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/timestamp.h"
#include "json/value.h"
#include "json/writer.h"

namespace dr::json {

// A JSON value being read. Values are read once, front to back.
using Cursor = simdjson::ondemand::value;

class Decoder;

template <typename R>
struct FieldSpec {
  std::string_view key;
  Status (*decode)(Decoder&, Cursor&, R&);
  // Writes the key and the member, or nothing when the member is left out.
  void (*encode)(Writer&, std::string_view key, const R&);
};

template <typename R>
struct RecordSpec {
  std::string_view name;  // the type's name in messages
  std::span<const FieldSpec<R>> fields;
  // A custom reader used instead of walking `fields` (which then serve the writer only).
  Status (*decode)(Decoder&, Cursor&, R&) = nullptr;
};

template <typename T>
concept JsonRecordType = requires(const T* p) {
  {JsonRecord(p)};
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

// The names of the scalar member types in messages, as Go spells them.
template <typename T>
constexpr std::string_view kScalarTypeName = "value";
template <>
inline constexpr std::string_view kScalarTypeName<std::string> = "string";
template <>
inline constexpr std::string_view kScalarTypeName<double> = "float64";
template <>
inline constexpr std::string_view kScalarTypeName<std::int64_t> = "int64";
template <>
inline constexpr std::string_view kScalarTypeName<bool> = "bool";
template <>
inline constexpr std::string_view kScalarTypeName<Timestamp> = "time.Time";
template <>
inline constexpr std::string_view kScalarTypeName<Value> = "interface {}";
template <>
inline constexpr std::string_view kScalarTypeName<Object> = "map[string]interface {}";

// The name of a member type in messages ("int64", "[]Clip", "map[string]string").
template <typename T>
std::string TypeName() {
  if constexpr (IsOptional<T>::value) {
    return TypeName<typename T::value_type>();
  } else if constexpr (IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else if constexpr (IsStringMap<T>::value) {
    return "map[string]" + TypeName<typename T::mapped_type>();
  } else if constexpr (JsonRecordType<T>) {
    return std::string(JsonRecord(static_cast<const T*>(nullptr)).name);
  } else {
    return std::string(kScalarTypeName<T>);
  }
}

class Decoder {
 public:
  // `end` is the end of the text the cursors point into (raw members are cut from it).
  explicit Decoder(const char* end) : end_(end) {}

  [[nodiscard]] Status Read(Cursor& v, std::string& out);
  [[nodiscard]] Status Read(Cursor& v, double& out);
  [[nodiscard]] Status Read(Cursor& v, std::int64_t& out);
  [[nodiscard]] Status Read(Cursor& v, bool& out);
  [[nodiscard]] Status Read(Cursor& v, Timestamp& out);
  [[nodiscard]] Status Read(Cursor& v, Value& out);
  // A free-form map; null clears it.
  [[nodiscard]] Status Read(Cursor& v, Object& out);
  // The value's JSON text exactly as written; null makes it absent.
  [[nodiscard]] Status ReadRaw(Cursor& v, std::optional<std::string>& out);

  template <typename T>
  [[nodiscard]] Status Read(Cursor& v, std::optional<T>& out);
  template <typename T>
  [[nodiscard]] Status Read(Cursor& v, std::vector<T>& out);
  template <typename T>
  [[nodiscard]] Status Read(Cursor& v, std::map<std::string, T>& out);
  template <JsonRecordType T>
  [[nodiscard]] Status Read(Cursor& v, T& out);

  // Reads an object member by member through `fields`.
  template <typename R>
  [[nodiscard]] Status ReadFields(Cursor& v, R& out, std::string_view type_name,
                                  std::span<const FieldSpec<R>> fields);

  // Consumes a null value and answers true, or answers false and leaves the value unread.
  [[nodiscard]] std::expected<bool, Error> TakeNull(Cursor& v);
  // "json: cannot unmarshal <what> into field <path> of type <type>".
  Error Mismatch(std::string_view what, std::string_view type_name) const;
  // The dotted path of JSON keys from the document root to the value being read.
  std::string Path() const;

 private:
  // Checks that `v` is an object (false for null, which the caller then ignores).
  [[nodiscard]] std::expected<bool, Error> StartObject(Cursor& v,
                                                       simdjson::ondemand::object& object,
                                                       std::string_view type_name);
  [[nodiscard]] std::expected<bool, Error> StartArray(Cursor& v, simdjson::ondemand::array& array,
                                                      std::string_view type_name);
  // The unescaped key of `field`; `storage` holds it when it had to be unescaped.
  [[nodiscard]] Status ReadKey(simdjson::ondemand::field& field, std::string_view& key,
                               std::string& storage);
  // Calls fn(key, storage, value) for each member; `storage` owns the key when it held escapes.
  template <typename Fn>
  [[nodiscard]] Status ForEachMember(simdjson::ondemand::object& object, Fn&& fn);
  // Reads `v` with `key` on the path.
  template <typename T>
  [[nodiscard]] Status ReadNamed(std::string_view key, Cursor& v, T& out);
  [[nodiscard]] Status ReadArray(Cursor& v, Array& out);
  // After a scalar of another kind was expected: success for null (consumed), else the
  // mismatch error.
  [[nodiscard]] Status NullOrMismatch(Cursor& v, std::string_view type_name);
  Error Internal(simdjson::error_code code) const;

  const char* end_;
  std::vector<std::string_view> path_;
};

// Whether `key` equals `name` apart from letter case (as Go folds keys: also 'ſ' for s and the
// Kelvin sign for k).
bool EqualFold(std::string_view key, std::string_view name);

// The field of `fields` that `key` selects: an exact match, else a match apart from case.
template <typename R>
const FieldSpec<R>* FindField(std::span<const FieldSpec<R>> fields, std::string_view key) {
  for (const FieldSpec<R>& f : fields) {
    if (f.key == key) return &f;
  }
  for (const FieldSpec<R>& f : fields) {
    if (EqualFold(key, f.key)) return &f;
  }
  return nullptr;
}

template <typename Fn>
[[nodiscard]] Status Decoder::ForEachMember(simdjson::ondemand::object& object, Fn&& fn) {
  for (auto member : object) {
    simdjson::ondemand::field field;
    if (auto code = std::move(member).get(field)) return Fail(Internal(code));
    std::string storage;
    std::string_view key;
    if (Status s = ReadKey(field, key, storage); !s) return s;
    if (Status s = fn(key, storage, field.value()); !s) return s;
  }
  return {};
}

template <typename T>
[[nodiscard]] Status Decoder::ReadNamed(std::string_view key, Cursor& v, T& out) {
  path_.push_back(key);
  Status s = Read(v, out);
  path_.pop_back();
  return s;
}

template <typename T>
[[nodiscard]] Status Decoder::Read(Cursor& v, std::optional<T>& out) {
  std::expected<bool, Error> null = TakeNull(v);
  if (!null) return Fail(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  if (!out) out.emplace();
  return Read(v, *out);
}

template <typename T>
[[nodiscard]] Status Decoder::Read(Cursor& v, std::vector<T>& out) {
  simdjson::ondemand::array array;
  std::expected<bool, Error> started = StartArray(v, array, TypeName<std::vector<T>>());
  if (!started) return Fail(started.error());
  out.clear();
  if (!*started) return {};
  for (auto element : array) {
    Cursor item_value;
    if (auto code = std::move(element).get(item_value)) return Fail(Internal(code));
    T item{};
    if (Status s = Read(item_value, item); !s) return s;
    out.push_back(std::move(item));
  }
  return {};
}

template <typename T>
[[nodiscard]] Status Decoder::Read(Cursor& v, std::map<std::string, T>& out) {
  simdjson::ondemand::object object;
  std::expected<bool, Error> started = StartObject(v, object, TypeName<std::map<std::string, T>>());
  if (!started) return Fail(started.error());
  out.clear();
  if (!*started) return {};
  return ForEachMember(object, [&](std::string_view key, std::string&, Cursor& value) {
    T item{};
    if (Status s = ReadNamed(key, value, item); !s) return s;
    out.insert_or_assign(std::string(key), std::move(item));
    return Status{};
  });
}

template <JsonRecordType T>
[[nodiscard]] Status Decoder::Read(Cursor& v, T& out) {
  const RecordSpec<T>& spec = JsonRecord(static_cast<const T*>(nullptr));
  if (spec.decode != nullptr) return spec.decode(*this, v, out);
  return ReadFields(v, out, spec.name, spec.fields);
}

template <typename R>
[[nodiscard]] Status Decoder::ReadFields(Cursor& v, R& out, std::string_view type_name,
                                         std::span<const FieldSpec<R>> fields) {
  simdjson::ondemand::object object;
  std::expected<bool, Error> started = StartObject(v, object, type_name);
  if (!started) return Fail(started.error());
  if (!*started) return {};  // null leaves the record as it is
  return ForEachMember(object, [&](std::string_view key, std::string&, Cursor& value) {
    const FieldSpec<R>* spec = FindField(fields, key);
    if (spec == nullptr) return Status{};  // unread values are skipped by the parser
    path_.push_back(spec->key);
    Status s = spec->decode(*this, value, out);
    path_.pop_back();
    return s;
  });
}

// Calls `read` with the first JSON value of `text`, after checking its syntax and repairing
// its UTF-8. Whatever follows the first value is never examined.
[[nodiscard]] Status DecodeFirstValue(std::string_view text,
                                      const std::function<Status(Decoder&, Cursor&)>& read);

// Decodes the first JSON value of `text` into `out`.
template <typename T>
[[nodiscard]] Status Unmarshal(std::string_view text, T& out) {
  return DecodeFirstValue(text, [&out](Decoder& d, Cursor& v) { return d.Read(v, out); });
}

// Writing.

inline void Encode(Writer& w, const std::string& s) { w.String(s); }
inline void Encode(Writer& w, double d) { w.Number(d); }
inline void Encode(Writer& w, std::int64_t i) { w.Int(i); }
inline void Encode(Writer& w, bool b) { w.Bool(b); }
inline void Encode(Writer& w, const Value& v) { w.Write(v); }
inline void Encode(Writer& w, const Object& o) { w.Write(o); }
void Encode(Writer& w, const Timestamp& t);

template <typename T>
void Encode(Writer& w, const std::optional<T>& o);
template <typename T>
void Encode(Writer& w, const std::vector<T>& list);
template <typename T>
void Encode(Writer& w, const std::map<std::string, T>& map);
template <JsonRecordType T>
void Encode(Writer& w, const T& record);

template <typename T>
void Encode(Writer& w, const std::optional<T>& o) {
  if (!o) {
    w.Null();
    return;
  }
  Encode(w, *o);
}

template <typename T>
void Encode(Writer& w, const std::vector<T>& list) {
  w.BeginArray();
  for (const T& item : list) Encode(w, item);
  w.EndArray();
}

template <typename T>
void Encode(Writer& w, const std::map<std::string, T>& map) {
  w.BeginObject();
  for (const auto& [key, item] : map) {
    w.Key(key);
    Encode(w, item);
  }
  w.EndObject();
}

template <typename R>
void EncodeFields(Writer& w, const R& record, std::span<const FieldSpec<R>> fields) {
  w.BeginObject();
  for (const FieldSpec<R>& f : fields) f.encode(w, f.key, record);
  w.EndObject();
}

template <JsonRecordType T>
void Encode(Writer& w, const T& record) {
  EncodeFields(w, record, JsonRecord(static_cast<const T*>(nullptr)).fields);
}

// Writes `value` as compact JSON.
template <typename T>
[[nodiscard]] std::expected<std::string, Error> Marshal(const T& value,
                                                        WriterOptions options = {}) {
  Writer w(options);
  Encode(w, value);
  return std::move(w).Finish();
}

// Emptiness as "omit when empty" judges it: false, 0, "", an absent optional, an empty list or
// map. A record is never empty.
template <typename T>
constexpr bool kIsContainer =
    std::same_as<T, Object> || IsVector<T>::value || IsStringMap<T>::value;

template <typename T>
bool IsEmptyValue(const T& v) {
  if constexpr (std::same_as<T, std::string> || kIsContainer<T>) {
    return v.empty();
  } else if constexpr (std::same_as<T, double> || std::same_as<T, std::int64_t>) {
    return v == 0;
  } else if constexpr (std::same_as<T, bool>) {
    return !v;
  } else if constexpr (std::same_as<T, Value>) {
    return v.is_null();
  } else if constexpr (IsOptional<T>::value) {
    if constexpr (kIsContainer<typename T::value_type>) return !v || v->empty();
    return !v.has_value();
  } else {
    return false;
  }
}

// Member tables.

enum class Omit { kNever, kWhenEmpty };
inline constexpr Omit kOmitEmpty = Omit::kWhenEmpty;

template <typename T>
struct MemberPointer;
template <typename C, typename M>
struct MemberPointer<M C::*> {
  using Class = C;
  using Member = M;
};
template <auto M>
using ClassOf = typename MemberPointer<decltype(M)>::Class;

template <auto M>
[[nodiscard]] Status DecodeMember(Decoder& d, Cursor& v, ClassOf<M>& record) {
  return d.Read(v, record.*M);
}

template <auto M, Omit O>
void EncodeMember(Writer& w, std::string_view key, const ClassOf<M>& record) {
  const auto& member = record.*M;
  if (O == Omit::kWhenEmpty && IsEmptyValue(member)) return;
  w.Key(key);
  Encode(w, member);
}

template <auto M>
[[nodiscard]] Status DecodeRawMember(Decoder& d, Cursor& v, ClassOf<M>& record) {
  return d.ReadRaw(v, record.*M);
}

template <auto M, Omit O>
void EncodeRawMember(Writer& w, std::string_view key, const ClassOf<M>& record) {
  const std::optional<std::string>& raw = record.*M;
  const bool empty = !raw || raw->empty();
  if (O == Omit::kWhenEmpty && empty) return;
  w.Key(key);
  if (empty) {
    w.Null();
    return;
  }
  w.RawJson(*raw);
}

// A member decoded and written by its type.
template <auto M, Omit O = Omit::kNever>
constexpr FieldSpec<ClassOf<M>> Field(std::string_view key) {
  return {key, &DecodeMember<M>, &EncodeMember<M, O>};
}

// A raw member (std::optional<std::string> holding JSON text), left out when empty by default.
template <auto M, Omit O = Omit::kWhenEmpty>
constexpr FieldSpec<ClassOf<M>> RawField(std::string_view key) {
  return {key, &DecodeRawMember<M>, &EncodeRawMember<M, O>};
}

}  // namespace dr::json
