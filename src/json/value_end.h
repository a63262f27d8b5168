// Finds where the first JSON value of a stream ends while the stream is still arriving, so a
// reader can stop reading as soon as the value is complete instead of waiting for the end of
// its input.
//
// The tracker only follows nesting and strings; it does not check the syntax (the scanner does
// that once the value is read). It reports completion at the byte that closes the first
// top-level object, array or string, at the last letter of a literal, at the first byte after
// a number, and at a byte that cannot begin a value (the decoder then reports the error).
// Malformed text that never balances is complete only at the end of the input.
#pragma once

#include <cstdint>
#include <string_view>

namespace dr::json {

struct ValueEnd {
  enum class Mode { kLeading, kNested, kString, kNumber, kLiteral, kComplete };
  Mode mode = Mode::kLeading;
  std::int64_t depth = 0;        // open objects and arrays (kNested)
  bool in_string = false;        // inside a string of a nested value
  bool escaped = false;          // the previous byte of a string was an unescaped backslash
  std::size_t literal_left = 0;  // letters still to come of true, false or null

  bool complete() const { return mode == Mode::kComplete; }
};

// Follows `chunk`, the next bytes of the stream. Returns true once the first value is complete
// (the bytes after its end do not matter).
bool FeedValueEnd(ValueEnd& state, std::string_view chunk);

}  // namespace dr::json
