// The shot model's migrations, one function per body (the group function collects them).
#pragma once

#include <functional>
#include <string_view>

#include "backend/migrations/migration.h"

namespace dr::migrations::internal {

Migration Migration068();
Migration Migration069();
Migration Migration070();
Migration Migration071();
Migration Migration087();

// Receives one line for the backend's log.
using LogFn = std::function<void(std::string_view)>;

// The body of 087 with its log line sent to `log`.
[[nodiscard]] Status RetireLegacyStoryboardSequences(const db::Handle& db, const LogFn& log);

}  // namespace dr::migrations::internal
