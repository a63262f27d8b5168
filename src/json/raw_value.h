// A JSON value held as its text, exactly as written: decoded without interpretation and written
// back as it is (compacted), so a document's members can be carried through untouched. A JSON
// null decodes to an absent value, and an absent value is written as null.
//
// RawObject is an object of raw members; written with its keys in ascending byte order.
//
// Failure: decoding fails only on JSON syntax (the scanner's messages); writing a text that is
// not one JSON value makes the writer's Finish fail.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "json/decoder.h"

namespace dr::json {

struct RawValue {
  std::optional<std::string> text;
  friend bool operator==(const RawValue&, const RawValue&) = default;
};

using RawObject = std::map<std::string, RawValue>;

const RecordSpec<RawValue>& JsonRecord(const RawValue*);
void Encode(Writer& w, const RawValue& value);

// The value's text, "null" when absent.
inline std::string RawText(const RawValue& value) { return value.text.value_or("null"); }

}  // namespace dr::json
