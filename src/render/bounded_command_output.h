// A write sink for a child's diagnostics that keeps only the first 64 KiB written to it.
//
// Writes never fail and always report the full length, so the writer never sees a short or
// failed write however much it produces; what does not fit is silently dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dr {

inline constexpr std::size_t kCommandOutputLimit = 65536;

struct BoundedCommandOutput {
  std::string buffer;
  std::size_t remaining = kCommandOutputLimit;

  // Keeps what still fits of `bytes`; returns bytes.size() in every case.
  std::size_t Write(std::string_view bytes);
  // The bytes held, as text.
  std::string String() const { return buffer; }
};

}  // namespace dr
