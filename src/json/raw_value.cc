/*
 * Connects RawValue to the decoder through a custom reader that takes the value's text whole, and
 * to the writer, which gets that text back or null.
 */
#include "json/raw_value.h"

namespace dr::json {
namespace {

[[nodiscard]] Status decodeRawValue(Decoder& d, Cursor& v, RawValue& out) {
  return d.ReadRaw(v, out.text);
}

}  // namespace

const RecordSpec<RawValue>& JsonRecord(const RawValue*) {
  static constexpr RecordSpec<RawValue> spec{"json.RawMessage", {}, &decodeRawValue};
  return spec;
}

void Encode(Writer& w, const RawValue& value) {
  if (!value.text) {
    w.Null();
    return;
  }
  w.RawJson(*value.text);
}

}  // namespace dr::json
