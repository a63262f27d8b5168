// The cut export commands of backend-admin: `export-worker` (a worker process over the export
// queue) and `export enqueue` (queue an export of a cut). Registered once in admin.cc.
#pragma once

#include "backend/admin/command.h"

namespace dr::admin {

void AddExportCommands(CLI::App& app, CommandContext& context);

}  // namespace dr::admin
