/*
 * Plans one panel in a fixed order. transformPanel builds the shot, then ids and owners are set on
 * it, references are sorted by class and media are resolved, with findings going to the caller's
 * reasons and counters. Dangling or malformed references and unresolved media get no row of their
 * own and are merged into the shot's legacy metadata instead. The reference, performance and media
 * rows come last, with ids derived from the sequence id and panel index.
 */
#include "backend/shotmigration/panel_rows.h"

#include <algorithm>

#include "backend/shotmigration/column_widths.h"
#include "backend/shotmigration/ids.h"
#include "backend/shotmigration/legacy_metadata_merge.h"
#include "backend/shotmigration/panel_transform.h"
#include "backend/shotmigration/reasons.h"
#include "backend/shotmigration/reconstruction.h"

namespace dr::shotmigration {
namespace {

// Panel 0 is placed at 1000 and panel 1 at 2000, so positions start above zero with unused values
// between neighbours.
constexpr std::int64_t kPositionStep = 1000;

// The references of a panel by class.
struct SortedReferences {
  std::vector<StoryboardPanelReference> valid;
  std::vector<StoryboardPanelReference> dangling;
  std::vector<StoryboardPanelReference> malformed;
};

SortedReferences sortReferences(const std::vector<ClassifiedReference>& classified,
                                std::vector<std::string>& reasons) {
  SortedReferences out;
  for (const ClassifiedReference& c : classified) {
    ReferenceClass klass = c.klass;
    // An id too long for the reference table cannot be kept as a reference.
    if (klass == ReferenceClass::kValid && !storableReference(c.reference)) {
      klass = ReferenceClass::kMalformed;
    }
    switch (klass) {
      case ReferenceClass::kValid:
        out.valid.push_back(c.reference);
        break;
      case ReferenceClass::kDangling:
        out.dangling.push_back(c.reference);
        // One code is added per reference, so a panel with two dangling references adds this one
        // twice.
        reasons.emplace_back(kReasonDanglingReference);
        break;
      case ReferenceClass::kMalformed:
        out.malformed.push_back(c.reference);
        reasons.emplace_back(kReasonMalformedReference);
        break;
    }
  }
  return out;
}

}  // namespace

std::expected<PanelRows, Error> planPanel(const StoryboardSequence& seq, std::size_t index,
                                          const ShotOwners& owners, const URLResolver& media,
                                          const EntityExistsChecker& entities,
                                          std::vector<std::string>& reasons, Counters& counters) {
  // `index` must be below the size of panel_metadata; it is not checked here.
  const StoryboardPanelMetadata& panel = seq.panel_metadata[index];
  const auto panel_index = static_cast<std::int64_t>(index);
  TransformedPanel t = transformPanel(seq.id, panel_index, panel);
  PanelRows out;
  Shot& shot = out.shot;
  // This assignment replaces the whole shot, so it has to come before the id and owner fields are
  // set below.
  shot = std::move(t.shot);
  shot.id = shotID(seq.id, panel_index);
  shot.scene_id = seq.scene_id;
  shot.project_id = owners.project_id;
  shot.user_id = owners.user_id;
  shot.directing_intent_id = owners.directing_intent_id;
  out.position = (panel_index + 1) * kPositionStep;

  const SortedReferences refs = sortReferences(classifyReferences(t.references, entities), reasons);
  // Counted before identical references are collapsed: the same valid reference twice adds 2 here
  // but yields one row.
  counters.references_migrated += static_cast<std::int64_t>(refs.valid.size());

  RoleMediaResult resolved = resolveAllPanelMedia(seq, index, panel, media);
  counters.unresolved_media_count += static_cast<std::int64_t>(resolved.Unresolved.size());
  reasons.insert(reasons.end(), resolved.Reasons.begin(), resolved.Reasons.end());
  if (endFrameAmbiguous(panel)) reasons.emplace_back(kReasonEndFrameAmbiguity);
  if (!reconstructionDiff(panel, shot).empty()) {
    reasons.emplace_back(kReasonReconstructionDifference);
  }
  // With nothing to keep, the merge is skipped and legacy_metadata stays exactly as transformPanel
  // left it. When the merge fails, the reasons and counters added above remain in the caller's
  // objects.
  if (!refs.dangling.empty() || !refs.malformed.empty() || !resolved.Unresolved.empty()) {
    if (Status s =
            mergeLegacyMetadataExtras(shot, refs.dangling, refs.malformed, resolved.Unresolved);
        !s) {
      return Fail(s.error());
    }
  }

  for (const StoryboardPanelReference& ref : refs.valid) {
    // The index is taken in the panel's full list, not in refs.valid, so an id does not shift when
    // another reference changes class. For a dangling A followed by B and B, both B entries get
    // index 1, hence the same id, and the second is skipped.
    std::string id = shotEntityReferenceID(seq.id, panel_index, refIndexOf(t.references, ref));
    // An identical reference earlier in the panel has this row already.
    if (std::any_of(out.references.begin(), out.references.end(),
                    [&id](const ReferenceWrite& w) { return w.id == id; })) {
      continue;
    }
    // The dereference relies on sortReferences, which lets a reference into `valid` only if
    // storableReference returned a value for it.
    out.references.push_back({std::move(id), *storableReference(ref)});
  }
  if (!t.acting.empty()) {
    out.performance = PerformanceWrite{shotPerformanceIntentID(seq.id, panel_index), t.acting};
  }
  for (std::size_t slot = 0; slot < resolved.Rows.size(); ++slot) {
    MediaRow& row = resolved.Rows[slot];
    // The slot runs across all media rows of the panel rather than per role. The id is built
    // before the row is moved, because it reads row.Role.
    std::string id = shotMediaID(seq.id, panel_index, row.Role, static_cast<std::int64_t>(slot));
    out.media.push_back({std::move(id), std::move(row)});
  }
  return out;
}

}  // namespace dr::shotmigration
