/*
 * Compares a panel with its shot through a table of text pairs, followed by separate checks for
 * the flag, the continuity mode and the two lists. Nothing is modified, and an empty result means
 * that no compared field differs.
 */
#include "backend/shotmigration/reconstruction.h"

#include "base/strings.h"

namespace dr::shotmigration {

std::vector<std::string> reconstructionDiff(const StoryboardPanelMetadata& panel,
                                            const Shot& shot) {
  struct TextPair {
    const char* name;
    // References into the two arguments, so building the table copies no text.
    const std::string& from_panel;
    const std::string& in_shot;
  };
  // The row order is the order of the returned names.
  const TextPair texts[] = {
      {"shot_type", panel.shot_type, shot.shot_type},
      {"shot_size", panel.shot_size, shot.shot_size},
      {"movement", panel.movement, shot.movement},
      {"lens", panel.lens, shot.lens},
      {"movement_detail", panel.movement_detail, shot.movement_detail},
      {"lighting", panel.lighting, shot.lighting},
      {"mood", panel.mood, shot.mood},
      {"format_note", panel.format_mode, shot.format_note},
      {"action_timing", panel.action_timing, shot.action_timing},
      {"positive_locks", panel.positive_locks, shot.positive_locks},
      {"camera_mode", panel.camera_mode, shot.camera_mode},
      {"notes", panel.notes, shot.notes},
      {"first_frame_to_start_state", panel.first_frame, shot.start_state},
  };
  std::vector<std::string> diff;
  for (const TextPair& t : texts) {
    if (TrimSpace(t.from_panel) != TrimSpace(t.in_shot)) diff.emplace_back(t.name);
  }
  if (panel.favorite != shot.favorite) diff.emplace_back("favorite");
  // Compared as a yes or no: any mode other than "chain_from_previous" matches a panel whose flag
  // is false.
  if ((shot.continuity_mode == "chain_from_previous") != panel.use_previous_shot_ending) {
    diff.emplace_back("continuity_mode");
  }
  // Lengths alone are compared, so ["a"] against ["b"] is no difference.
  if (panel.color_tone.size() != shot.color_tone.size()) diff.emplace_back("color_tone");
  if (panel.tags.size() != shot.tags.size()) diff.emplace_back("tags");
  return diff;
}

}  // namespace dr::shotmigration
