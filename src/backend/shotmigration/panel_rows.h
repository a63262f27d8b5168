// The rows one legacy panel converts into, planned before anything is written: the shot (with
// its id, owners and legacy metadata), its storyboard position, its valid entity references,
// its performance intent and its media links, each with its deterministic id. Planning reads the
// database only through the two look-ups, which never fail.
//
// Failure: only the merge of unresolved items into the shot's legacy metadata
// (legacy_metadata_merge.h), with its message.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "backend/shotmigration/media_roles.h"
#include "backend/shotmigration/references.h"
#include "backend/shotmigration/report.h"
#include "backend/shotmigration/sequence.h"
#include "backend/shotmigration/shot.h"
#include "base/error.h"

namespace dr::shotmigration {

struct MediaWrite {
  std::string id;
  MediaRow row;
};

struct ReferenceWrite {
  std::string id;
  StoryboardPanelReference reference;  // as written (storableReference)
};

struct PerformanceWrite {
  std::string id;
  std::string action_note;
};

struct PanelRows {
  Shot shot;
  std::int64_t position = 0;
  // The valid references in panel order, one per id (identical references share one).
  std::vector<ReferenceWrite> references;
  std::optional<PerformanceWrite> performance;
  std::vector<MediaWrite> media;  // in slot order
};

// Who the sequence's shots belong to.
struct ShotOwners {
  std::string project_id;  // trimmed
  std::string user_id;     // trimmed
  std::string directing_intent_id;
};

// The panel at `index`. Reasons it raises are appended to `reasons`; the references and
// unresolved URLs it finds are added to `counters`.
[[nodiscard]] std::expected<PanelRows, Error> planPanel(const StoryboardSequence& sequence,
                                                        std::size_t index, const ShotOwners& owners,
                                                        const URLResolver& media,
                                                        const EntityExistsChecker& entities,
                                                        std::vector<std::string>& reasons,
                                                        Counters& counters);

}  // namespace dr::shotmigration
