// Records what a panel left unresolved in its shot's legacy metadata: dangling and malformed
// entity references and unresolved media URLs go under "a2_migration" as
// "dangling_references", "malformed_references" and "unresolved_media" (each only when there
// are any). Both the outer object and "a2_migration" are written back with sorted keys.
//
// mergeCutTexts records, the same way, the full text of the columns cut to their width under
// "truncated" (column name -> full text).
//
// Failure: a legacy_metadata that is no JSON object gives "shotmigration: decode
// legacy_metadata for merge: <cause>", an "a2_migration" that is none gives "shotmigration:
// decode a2_migration for merge: <cause>"; a writer error is returned unchanged. On failure the
// shot is unchanged.
#pragma once

#include <string>
#include <vector>

#include "backend/records/storyboard_panel_metadata.h"
#include "backend/shotmigration/column_widths.h"
#include "backend/shotmigration/shot.h"
#include "base/error.h"

namespace dr::shotmigration {

[[nodiscard]] Status mergeLegacyMetadataExtras(
    Shot& shot, const std::vector<StoryboardPanelReference>& dangling,
    const std::vector<StoryboardPanelReference>& malformed,
    const std::vector<std::string>& unresolved);

[[nodiscard]] Status mergeCutTexts(Shot& shot, const std::vector<CutText>& cut);

}  // namespace dr::shotmigration
