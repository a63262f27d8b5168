// Escaping of values written into a drawtext filter inside the filter graph.
//
// A value written as key='...' is unescaped three times by FFmpeg: the graph parser strips the
// single quotes (everything inside is literal except the closing quote), the option parser then
// takes backslash escapes and ':' as the option separator, and drawtext's text expansion takes
// backslash escapes and '%' sequences. Each layer is escaped here in reverse, so that any content
// (brackets, ';', ',', apostrophes, "%{...}") is drawn as written and cannot end the value.
#pragma once

#include <string>
#include <string_view>

namespace dr {

// The text option's value, to be written between single quotes: "text='" + result + "'".
// A line feed passes unchanged (drawtext breaks the line there); NUL bytes are dropped. FFmpeg's
// option parser drops white space at either end of the value, so callers pass trimmed text.
std::string escapeDrawText(std::string_view text);

// A file path (fontfile, textfile) to be written between single quotes. Paths are not expanded
// by drawtext, so only the option and graph levels apply.
std::string escapeDrawTextPath(std::string_view path);

}  // namespace dr
