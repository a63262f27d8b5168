// Fresh random identifiers (UUID version 4, lower-case text) for jobs, exported cuts and lease
// tokens. Thread-safe; never fails.
#pragma once

#include <string>

namespace dr::exports {

std::string NewRandomId();

}  // namespace dr::exports
