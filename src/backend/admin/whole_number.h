// A CLI11 check for options that take a whole number within a range: the text must be decimal
// digits (no sign, no fraction) naming a value from `min` to `max`. Its refusal says what is
// allowed and what was given, e.g. `--lock-timeout: must be a whole number of seconds from 1 to
// 86400 (one day), not "0"` (CLI11 puts the option's name in front).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace dr::admin {

// `allowed` completes "must be ...", e.g. "a whole number of seconds from 1 to 86400".
CLI::Validator WholeNumber(std::int64_t min, std::int64_t max, std::string allowed);

}  // namespace dr::admin
