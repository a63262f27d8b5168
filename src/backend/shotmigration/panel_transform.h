// The conversion of one legacy storyboard panel into a shot, with the legacy metadata document
// that keeps what the shot has no column for (under the key "a2_migration": the panel's source
// position, unmapped texts and extra keys, generation settings, continuity and end frames).
//
// transformPanel reads nothing from the database and cannot fail: when the document cannot be
// written (an extra value that is not JSON), legacy_metadata stays empty so the column default
// is stored. The caller sets the shot's id, owners, scene and directing intent.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records/storyboard_panel_metadata.h"
#include "backend/shotmigration/shot.h"

namespace dr::shotmigration {

struct TransformedPanel {
  Shot shot;
  std::string acting;  // the panel's acting text, trimmed
  std::vector<StoryboardPanelReference> references;  // as stored, in order
  bool shot_order_discrepancy = false;
  std::int64_t shot_order = 0;
};

TransformedPanel transformPanel(std::string_view sequence_id, std::int64_t panel_index,
                                const StoryboardPanelMetadata& panel);

// The legacy metadata document of the panel at `panel_index`, or the writer's error.
[[nodiscard]] std::expected<std::string, Error> legacyMetadataDoc(
    std::string_view sequence_id, std::int64_t panel_index, const StoryboardPanelMetadata& panel,
    bool shot_order_discrepancy);

}  // namespace dr::shotmigration
