// The desktop media resolver: a media identifier to the local file that the job mapped it to.
//
// Only absolute paths with an extension the encoder can name are usable ("source %s needs a
// local file"); the file, links followed, must be a non-empty regular file ("source %s is
// missing or unreadable"). The placeholder is the media identifier.
#pragma once

#include <expected>
#include <map>
#include <string>

#include "base/error.h"

namespace dr {

[[nodiscard]] std::expected<std::string, Error> resolveDesktopSource(
    const std::map<std::string, std::string>& sources, const std::string& id);

}  // namespace dr
