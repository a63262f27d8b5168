// Errors as values: one human-readable line each.
//
// A failing operation returns std::expected<T, Error>. A layer that adds context builds a new
// Error around the cause with Wrap(); the cause's kind survives wrapping, so a caller can still
// ask Is(err, kUnsafeUrl)-style questions of a sentinel error several layers up.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace dr {

struct Error {
  std::string message;
  // Identity of a sentinel error that callers test for ("" for ordinary errors).
  std::string kind;
};

using Status = std::expected<void, Error>;

// An error whose message is the given text.
inline Error MakeError(std::string message) { return Error{std::move(message), {}}; }

template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error{fmt::format(format, std::forward<Args>(args)...), {}};
}

// A new error with `message` (which normally embeds cause.message) that keeps the cause's kind.
inline Error Wrap(const Error& cause, std::string message) {
  return Error{std::move(message), cause.kind};
}

// True when `err` is, or wraps, the sentinel error `sentinel`.
inline bool Is(const Error& err, const Error& sentinel) {
  return !sentinel.kind.empty() && err.kind == sentinel.kind;
}

inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

template <typename... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(Errorf(format, std::forward<Args>(args)...));
}

}  // namespace dr
