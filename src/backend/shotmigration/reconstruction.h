// Checks a built shot against the panel it came from: the names of the compared fields that
// differ, in a fixed order (texts compared after trimming both sides, exactly and
// case-sensitively; flags; the continuity mode against the panel's flag; list lengths). With
// transformPanel the list is empty; it guards that mapping.
#pragma once

#include <string>
#include <vector>

#include "backend/records/storyboard_panel_metadata.h"
#include "backend/shotmigration/shot.h"

namespace dr::shotmigration {

std::vector<std::string> reconstructionDiff(const StoryboardPanelMetadata& panel,
                                            const Shot& shot);

}  // namespace dr::shotmigration
