/*
 * Turns the media URLs of one panel into rows, unresolved URLs and review reasons. panelRoleInputs
 * gathers a candidate list, a primary URL and an approved position for each role, resolveRoleMedia
 * settles one role, and resolveAllPanelMedia chains the two and joins the results. Positions count
 * the non-blank candidates, resolved or not, and approval, display order and mismatch checks all
 * rest on that numbering. The functions keep no state between calls; the database is reached
 * through the resolver passed in.
 */
#include "backend/shotmigration/media_roles.h"

#include <utility>

#include "backend/shotmigration/reasons.h"
#include "base/strings.h"

namespace dr::shotmigration {
namespace {

// An entry without an id yields no row but still holds its position in the list.
struct Candidate {
  std::string url;  // trimmed
  std::optional<std::string> media_asset_id;
};

// Adds one reason per URL, so two lost URLs give the same reason twice; writeAudit drops the
// repeats.
void addUnresolved(RoleMediaResult& result, std::string url) {
  result.Unresolved.push_back(std::move(url));
  result.Reasons.emplace_back(kReasonUnresolvedMedia);
}

// The comparison is exact, so `url` must already be trimmed like the stored ones. Among duplicates
// the first position wins.
std::optional<std::size_t> positionOf(const std::vector<Candidate>& candidates,
                                      std::string_view url) {
  for (std::size_t p = 0; p < candidates.size(); ++p) {
    if (candidates[p].url == url) return p;
  }
  return std::nullopt;
}

// The sign is tested before the cast to unsigned. For one candidate, index 0 is accepted while 5
// and -1 count as no choice.
std::optional<std::size_t> approvedWithin(std::optional<std::int64_t> index, std::size_t count) {
  if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= count) return std::nullopt;
  return static_cast<std::size_t>(*index);
}

// The pointer refers into `list` and lasts no longer than it; null means the list ends before `i`.
template <typename T>
const T* elementAt(const std::vector<T>& list, std::size_t i) {
  return i < list.size() ? &list[i] : nullptr;
}

// Zero in the panel's index fields is read as "nothing chosen", which leaves the decision to the
// primary URL.
std::optional<std::int64_t> nonZero(std::int64_t index) {
  if (index == 0) return std::nullopt;
  return index;
}

}  // namespace

RoleMediaResult resolveRoleMedia(const RoleMediaInput& input, const URLResolver& resolve) {
  RoleMediaResult result;
  std::vector<Candidate> candidates;
  for (const std::string& raw : input.Candidates) {
    const std::string_view url = TrimSpace(raw);
    // Skipped before counting: in {"  ", "a"} the URL "a" has position 0.
    if (url.empty()) continue;
    Candidate c{std::string(url), resolve(url)};
    if (!c.media_asset_id) addUnresolved(result, c.url);
    // Unresolved candidates are kept too; dropping them would shift later positions away from the
    // approved index.
    candidates.push_back(std::move(c));
  }

  const std::string_view primary = TrimSpace(input.Primary);
  const std::optional<std::size_t> primary_pos =
      primary.empty() ? std::nullopt : positionOf(candidates, primary);
  const std::optional<std::size_t> approved = approvedWithin(input.ApprovedIndex, candidates.size());
  // A disagreement needs both choices. With candidates a, b, c, primary "c" (2) and approved index
  // 1, b is approved and the mismatch is reported.
  if (primary_pos && approved && *primary_pos != *approved) {
    result.Reasons.emplace_back(kReasonApprovedCandidateMismatch);
  }
  // If the chosen candidate did not resolve, no other one takes its place.
  const std::optional<std::size_t> effective = approved ? approved : primary_pos;

  for (std::size_t p = 0; p < candidates.size(); ++p) {
    if (!candidates[p].media_asset_id) continue;
    // The order is the candidate's position, so it may have gaps: if the first of two is
    // unresolved, the second still gets 1. An empty `effective` equals no position, leaving all
    // rows as candidates.
    result.Rows.push_back(MediaRow{
        .Role = input.Role,
        .MediaAssetID = *candidates[p].media_asset_id,
        .Status = std::string(effective == p ? kMediaApproved : kMediaCandidate),
        .DisplayOrder = static_cast<std::int64_t>(p)});
  }

  // A primary found among the candidates was resolved there already. One from outside goes after
  // them, at order candidates.size(), and is reported as a mismatch even when no index was
  // approved.
  if (!primary.empty() && !primary_pos) {
    if (std::optional<std::string> id = resolve(primary)) {
      result.Rows.push_back(MediaRow{.Role = input.Role,
                                     .MediaAssetID = std::move(*id),
                                     .Status = std::string(kMediaApproved),
                                     .DisplayOrder = static_cast<std::int64_t>(candidates.size())});
      result.Reasons.emplace_back(kReasonApprovedCandidateMismatch);
    } else {
      addUnresolved(result, std::string(primary));
    }
  }
  return result;
}

std::vector<RoleMediaInput> panelRoleInputs(const StoryboardSequence& sequence,
                                            std::size_t panel_index,
                                            const StoryboardPanelMetadata& panel) {
  // The per-panel arrays may be shorter than the panel list; a missing entry becomes an empty
  // list, or empty text in textAt.
  const auto listAt = [panel_index](const std::vector<std::vector<std::string>>& lists) {
    const auto* list = elementAt(lists, panel_index);
    return list ? *list : std::vector<std::string>{};
  };
  const auto textAt = [panel_index](const std::vector<std::string>& texts) {
    const auto* text = elementAt(texts, panel_index);
    return text ? *text : std::string();
  };

  std::vector<std::string> end_frames = panel.end_frame_urls;
  // The single URL stands in for a missing list. As it is also passed as the primary, it matches
  // position 0 and becomes the approved one.
  if (end_frames.empty() && !IsBlank(panel.end_frame_url)) end_frames = {panel.end_frame_url};
  std::vector<std::string> posters;
  for (const auto& [key, url] : panel.clip_poster_urls) posters.push_back(url);  // key order

  std::vector<RoleMediaInput> inputs;
  inputs.push_back({std::string(kRoleIllustrationCandidate),
                    listAt(sequence.storyboard_image_urls), textAt(sequence.storyboard_urls),
                    std::nullopt});
  inputs.push_back({std::string(kRoleClipCandidate), listAt(sequence.storyboard_video_urls),
                    textAt(sequence.storyboard_videos), nonZero(panel.approved_clip_index)});
  inputs.push_back({std::string(kRoleStartFrame), panel.start_frame_urls, "",
                    nonZero(panel.approved_start_frame_index)});
  // The approved index refers to end_frame_urls, so it is dropped when the list was replaced by
  // the single URL.
  inputs.push_back({std::string(kRoleEndFrame), std::move(end_frames), panel.end_frame_url,
                    panel.end_frame_urls.empty() ? std::nullopt
                                                 : nonZero(panel.approved_end_frame_index)});
  inputs.push_back({std::string(kRoleProductionBoard), panel.production_board_urls,
                    panel.production_board_image_url,
                    nonZero(panel.approved_production_board_index)});
  // Posters have neither primary nor approved index, so they stay candidates.
  inputs.push_back({std::string(kRolePosterFrame), std::move(posters), "", std::nullopt});
  return inputs;
}

RoleMediaResult resolveAllPanelMedia(const StoryboardSequence& sequence, std::size_t panel_index,
                                     const StoryboardPanelMetadata& panel,
                                     const URLResolver& resolve) {
  RoleMediaResult all;
  for (const RoleMediaInput& input : panelRoleInputs(sequence, panel_index, panel)) {
    RoleMediaResult role = resolveRoleMedia(input, resolve);
    for (MediaRow& row : role.Rows) all.Rows.push_back(std::move(row));
    for (std::string& url : role.Unresolved) all.Unresolved.push_back(std::move(url));
    for (std::string& reason : role.Reasons) all.Reasons.push_back(std::move(reason));
  }
  return all;
}

// Both sides are trimmed, so " y " in the list matches "y". An empty list is not ambiguous, since
// the single URL is then the sole source.
bool endFrameAmbiguous(const StoryboardPanelMetadata& panel) {
  const std::string_view single = TrimSpace(panel.end_frame_url);
  if (panel.end_frame_urls.empty() || single.empty()) return false;
  for (const std::string& url : panel.end_frame_urls) {
    if (TrimSpace(url) == single) return false;
  }
  return true;
}

}  // namespace dr::shotmigration
