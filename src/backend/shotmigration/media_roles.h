// A legacy panel's media URLs as shot media rows. A panel names media in six roles (illustration
// and clip candidates from the sequence's per-panel arrays; start frames, end frames,
// production boards and clip posters from the panel), each a candidate list with an optional
// primary URL and an optional approved position. Every URL that resolves to a media asset
// becomes a row; the approved position (else the primary URL's position) gets status
// "approved". A primary URL outside the candidates becomes an extra approved row, so a role can
// yield two approved rows: the database's one-approved-per-role index then refuses the second.
//
// Resolution never fails: a URL the resolver does not find is reported as unresolved.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records/storyboard_panel_metadata.h"
#include "backend/shotmigration/sequence.h"

namespace dr::shotmigration {

// URL -> media asset id, or nullopt when the URL is not known.
using URLResolver = std::function<std::optional<std::string>(std::string_view)>;

// The six roles, in the order they are resolved.
inline constexpr std::string_view kRoleIllustrationCandidate = "illustration_candidate";
inline constexpr std::string_view kRoleClipCandidate = "clip_candidate";
inline constexpr std::string_view kRoleStartFrame = "start_frame";
inline constexpr std::string_view kRoleEndFrame = "end_frame";
inline constexpr std::string_view kRoleProductionBoard = "production_board";
inline constexpr std::string_view kRolePosterFrame = "poster_frame";

inline constexpr std::string_view kMediaApproved = "approved";
inline constexpr std::string_view kMediaCandidate = "candidate";

struct RoleMediaInput {
  std::string Role;
  std::vector<std::string> Candidates;
  std::string Primary;                        // may be empty
  std::optional<std::int64_t> ApprovedIndex;  // a position among the non-blank candidates
};

struct MediaRow {
  std::string Role;
  std::string MediaAssetID;
  std::string Status;  // "approved" or "candidate"
  std::int64_t DisplayOrder = 0;
  friend bool operator==(const MediaRow&, const MediaRow&) = default;
};

struct RoleMediaResult {
  std::vector<MediaRow> Rows;
  std::vector<std::string> Unresolved;  // trimmed URLs
  std::vector<std::string> Reasons;
};

RoleMediaResult resolveRoleMedia(const RoleMediaInput& input, const URLResolver& resolve);

// The six role inputs of the panel at `panel_index`, in role order.
std::vector<RoleMediaInput> panelRoleInputs(const StoryboardSequence& sequence,
                                            std::size_t panel_index,
                                            const StoryboardPanelMetadata& panel);

// The six role results concatenated in role order.
RoleMediaResult resolveAllPanelMedia(const StoryboardSequence& sequence, std::size_t panel_index,
                                     const StoryboardPanelMetadata& panel,
                                     const URLResolver& resolve);

// True when the panel has end-frame URLs, a non-blank single end-frame URL, and the single URL
// (trimmed) is none of the list's entries (trimmed).
bool endFrameAmbiguous(const StoryboardPanelMetadata& panel);

}  // namespace dr::shotmigration
