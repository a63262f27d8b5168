// Rows that an earlier run of the backfill wrote for a sequence and that this run does not
// write, removed inside the sequence's transaction before its rows are written, so that a re-run
// leaves exactly the rows a first run on today's data would: media links and entity references
// whose id this run writes with another asset or entity, or not at all (a URL that stopped or
// started resolving shifts the slots), the performance intent of a panel that lost its acting
// text, and the shots of panels the sequence no longer has (with everything that hangs off
// them). Only rows whose ids the backfill derives for this sequence are touched; whatever else
// hangs off its shots stays.
//
// Failure: the engine's error of the read or of a delete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/db/db.h"
#include "backend/shotmigration/panel_rows.h"
#include "base/error.h"

namespace dr::shotmigration {

[[nodiscard]] Status removeStaleRows(const db::Handle& tx, std::string_view sequence_id,
                                     const std::string& storyboard_id,
                                     const std::vector<PanelRows>& panels);

}  // namespace dr::shotmigration
