/*
 * Converts one legacy storyboard sequence inside a single transaction and reports the outcome.
 * migrateOneSequence checks the owners and the parsed input, collects leftovers and review
 * reasons, then runs writeSequence, which writes the intent and storyboard, plans the panels,
 * replaces their rows and ends with the audit. Reasons and counters are passed by reference
 * through these steps and build up until the audit reads them, so it has to come last. An error in
 * any step fails the transaction and becomes a failed result. A dry run does the same work and
 * then rolls it back.
 */
#include "backend/shotmigration/migrate_sequence.h"

#include "backend/shotmigration/backfill.h"
#include "backend/shotmigration/ids.h"
#include "backend/shotmigration/inserts.h"
#include "backend/shotmigration/lookups.h"
#include "backend/shotmigration/media_roles.h"
#include "backend/shotmigration/panel_rows.h"
#include "backend/shotmigration/reasons.h"
#include "backend/shotmigration/stale_rows.h"
#include "base/strings.h"
#include "json/value.h"
#include "json/writer.h"

namespace dr::shotmigration {
namespace {

// Everything one sequence's transaction needs besides the database.
struct SequenceContext {
  // Held by reference, like the intent id and the decision, so the context must not outlive the
  // caller's arguments.
  const StoryboardSequence& sequence;
  SceneOwners owners;  // the sequence's scene and trimmed owners
  std::string storyboard_id;
  const std::string& directing_intent_id;
  const DirectingIntentDecision& decision;
  // Taken once, so the rows written for the sequence share one timestamp.
  Timestamp now;
};

// Every URL the sequence's panels name in any role, for one read of the media index.
std::vector<std::string> mediaURLsOf(const StoryboardSequence& seq) {
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < seq.panel_metadata.size(); ++i) {
    // Uses the same panelRoleInputs as resolveAllPanelMedia, so a change to the sources of a role
    // reaches the prefetch too.
    for (RoleMediaInput& input : panelRoleInputs(seq, i, seq.panel_metadata[i])) {
      for (std::string& url : input.Candidates) urls.push_back(std::move(url));
      // Blank and repeated URLs stay in: a lone end frame, for instance, appears as both candidate
      // and primary.
      urls.push_back(std::move(input.Primary));
    }
  }
  return urls;
}

// Every entity reference of the sequence's panels that is looked up (a known type and a
// non-blank id, both trimmed), for one read of the entity tables.
std::vector<std::pair<std::string, std::string>> referencesOf(const StoryboardSequence& seq) {
  std::vector<std::pair<std::string, std::string>> refs;
  for (const StoryboardPanelMetadata& panel : seq.panel_metadata) {
    for (const StoryboardPanelReference& ref : panel.shot_references) {
      // Trimmed because the prefetching checker expects type and id in the form in which it will
      // be asked.
      refs.emplace_back(TrimSpace(ref.entity_type), TrimSpace(ref.entity_id));
    }
  }
  return refs;
}

// The sequence's own leftovers for the audit (keys sorted when written).
json::Object sequenceLegacyMetadata(const StoryboardSequence& seq,
                                    const DirectingIntentDecision& decision) {
  json::Object meta;
  meta.Set("name", seq.name);
  meta.Set("order", seq.order);
  if (!IsBlank(seq.style_reference_url)) meta.Set("style_reference_url", seq.style_reference_url);
  if (!IsBlank(seq.thumbnail)) meta.Set("thumbnail", seq.thumbnail);
  // Zero counts as not set and is left out, as blank texts are above.
  if (seq.duration != 0) meta.Set("duration", seq.duration);
  if (decision.GeoLayoutDivergent) {
    // The raw value is kept for the audit when the decision marks the sequences as divergent. at()
    // requires an entry for this sequence whenever the flag is set; the art direction below
    // follows the same rule.
    meta.Set("geo_layout_raw", decision.PerSequenceGeoLayout.at(seq.id));
  }
  if (decision.ArtDirectionDivergent) {
    meta.Set("art_direction_raw", decision.PerSequenceArtDirection.at(seq.id));
  }
  return meta;
}

// Adds array_length_mismatch (reason and lengths) when a per-panel array is neither empty nor
// as long as the panel list.
void detectArrayLengthMismatch(const StoryboardSequence& seq, json::Object& meta,
                               std::vector<std::string>& reasons) {
  // Made signed once, for both the comparison and the JSON number.
  const auto panels = static_cast<std::int64_t>(seq.panel_metadata.size());
  const std::pair<const char*, std::size_t> arrays[] = {
      {"storyboard_urls", seq.storyboard_urls.size()},
      {"storyboard_image_urls", seq.storyboard_image_urls.size()},
      {"storyboard_videos", seq.storyboard_videos.size()},
      {"storyboard_video_urls", seq.storyboard_video_urls.size()}};
  json::Object lengths;
  lengths.Set("panel_metadata", panels);
  bool mismatch = false;
  for (const auto& [name, size] : arrays) {
    const auto n = static_cast<std::int64_t>(size);
    lengths.Set(name, n);
    // An empty array means the field was not used. With 3 panels, lengths 3, 0, 2 and 0 are a
    // mismatch because of the 2; all the lengths are then recorded, matching ones included.
    if (n != 0 && n != panels) mismatch = true;
  }
  if (!mismatch) return;
  reasons.emplace_back(kReasonArrayLengthMismatch);
  meta.Set("array_length_mismatch", std::move(lengths));
}

// Keeps the first of equal items and their order, so the reasons read in the order they were
// found. The search is linear per item, meant for short lists.
std::vector<std::string> dedupeStrings(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const std::string& item : items) {
    if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
  }
  return out;
}

struct Audit {
  std::string status;
  std::vector<std::string> reasons;
};

// Returns the status and reasons it stored, so the caller's result agrees with the audit row.
std::expected<Audit, Error> writeAudit(const db::Handle& tx, const SequenceContext& c,
                                       const std::vector<std::string>& reasons,
                                       const json::Object& meta, const Counters& counters) {
  Audit audit{.status = "", .reasons = dedupeStrings(reasons)};
  // A single reason of any kind is enough to ask for manual review.
  audit.status = std::string(audit.reasons.empty() ? kStatusVerified : kStatusNeedsManualReview);
  json::Object details;
  details.Set("source_sequence_id", c.sequence.id);
  details.Set("sequence_legacy_metadata", meta);
  details.Set("panel_count", static_cast<std::int64_t>(c.sequence.panel_metadata.size()));
  json::Writer w;
  w.Write(details);
  auto details_text = std::move(w).Finish();
  // Failing here fails the transaction, so no converted rows stay behind without their audit.
  if (!details_text) return Fail(details_text.error());
  // The id is derived from the sequence id alone, so another run of the same sequence arrives at
  // the same audit id.
  const AuditRow row{.id = migrationAuditID(c.sequence.id),
                     .source_sequence_id = c.sequence.id,
                     .storyboard_id = c.storyboard_id,
                     .directing_intent_id = c.directing_intent_id,
                     .status = audit.status,
                     .reasons = audit.reasons,
                     .details = std::move(*details_text),
                     .shots_created = counters.shots_created,
                     .media_associations_made = counters.media_associations_made};
  if (Status s = insertAudit(tx, c.owners, row, c.now); !s) return Fail(s.error());
  return audit;
}

// The transaction body of one sequence: its directing intent and storyboard, its panels'
// rows (after removing what an earlier run wrote and this one does not), and its audit.
std::expected<Audit, Error> writeSequence(const db::Handle& tx, const SequenceContext& c,
                                          std::vector<std::string>& reasons,
                                          const json::Object& meta, Counters& counters) {
  const StoryboardSequence& seq = c.sequence;
  if (Status s = insertDirectingIntent(
          tx, c.owners, {c.directing_intent_id, c.decision.LocationNote, c.decision.StyleNote},
          c.now);
      !s) {
    return Fail(s.error());
  }
  if (Status s =
          insertStoryboard(tx, c.owners, {c.storyboard_id, seq.name, seq.description}, c.now);
      !s) {
    return Fail(s.error());
  }
  // Both look-ups are built on `tx` and filled before the loop, which spares the panels a query
  // per URL or reference.
  const URLResolver media = prefetchedMediaResolver(tx, mediaURLsOf(seq));
  const EntityExistsChecker entities = prefetchedEntityChecker(tx, referencesOf(seq));
  const ShotOwners owners{c.owners.project_id, c.owners.user_id, c.directing_intent_id};
  std::vector<PanelRows> panels;
  // All panels are planned before any panel row is removed or inserted, because removeStaleRows
  // needs the full set to tell which old rows are still wanted. Planning also adds to `reasons`
  // and `counters`.
  for (std::size_t i = 0; i < seq.panel_metadata.size(); ++i) {
    auto planned = planPanel(seq, i, owners, media, entities, reasons, counters);
    if (!planned) return Fail(planned.error());
    panels.push_back(std::move(*planned));
  }
  // Stale rows go first, so the inserts do not meet leftovers of an earlier run.
  if (Status s = removeStaleRows(tx, seq.id, c.storyboard_id, panels); !s) return Fail(s.error());
  if (Status s = insertPanelRows(tx, c.storyboard_id, panels, c.now, counters); !s) {
    return Fail(s.error());
  }
  // By now the reasons are complete and insertPanelRows has updated the counters that the audit
  // stores.
  return writeAudit(tx, c, reasons, meta, counters);
}

// Keeps whatever ids the result already carries, so a failure can still be traced to its sequence.
SequenceResult failed(SequenceResult result, std::string error) {
  result.status = std::string(kStatusFailed);
  result.error = std::move(error);
  return result;
}

}  // namespace

// Errors come back in the result's status and error text, not as a separate error value. A failed
// result carries no reasons or counters, since these are copied in at the very end.
SequenceResult migrateOneSequence(const db::Handle& db, const ListedSequence& listed,
                                  const std::expected<StoryboardSequence, Error>& sequence,
                                  const std::string& directing_intent_id,
                                  const DirectingIntentDecision& decision, bool dry_run) {
  SequenceResult result;
  result.sequence_id = listed.id;
  result.scene_id = listed.scene_id;
  const std::string project_id(TrimSpace(listed.project_id));
  const std::string user_id(TrimSpace(listed.user_id));
  // Checked before the parse result, so a sequence lacking an owner reports that even if it also
  // failed to parse. Its storyboard id is still empty at this point.
  if (project_id.empty() || user_id.empty()) return failed(std::move(result), "ownership_unresolved");
  result.storyboard_id = CanonicalStoryboardID(listed.id);

  // `sequence` must not be dereferenced before this check; everything below relies on it.
  if (!sequence) return failed(std::move(result), sequence.error().message);

  std::vector<std::string> reasons;
  if (decision.GeoLayoutDivergent) reasons.emplace_back(kReasonDivergentDirectingIntent);
  // The same reason may be added twice here; writeAudit reduces it to one, while the metadata
  // shows which of the two fields diverged.
  if (decision.ArtDirectionDivergent) reasons.emplace_back(kReasonDivergentDirectingIntent);
  json::Object meta = sequenceLegacyMetadata(*sequence, decision);
  detectArrayLengthMismatch(*sequence, meta, reasons);

  const SequenceContext context{.sequence = *sequence,
                                .owners = {listed.scene_id, project_id, user_id},
                                .storyboard_id = result.storyboard_id,
                                .directing_intent_id = directing_intent_id,
                                .decision = decision,
                                .now = NowUTC()};
  Counters counters;
  Audit audit;
  // The lambda fills `audit`, `reasons` and `counters` outside the transaction, so they survive a
  // rollback.
  const Status done = db.Transaction([&](const db::Handle& tx) -> Status {
    auto written = writeSequence(tx, context, reasons, meta, counters);
    if (!written) return Fail(written.error());
    audit = std::move(*written);
    // Returning an error is what makes the transaction roll back. It comes after the audit is
    // saved, so a dry run reports the status, reasons and counters of a real one.
    if (dry_run) return Fail(kDryRunRollback);
    return {};
  });
  // The dry-run marker is the one error that counts as success.
  if (!done && !Is(done.error(), kDryRunRollback)) {
    return failed(std::move(result), done.error().message);
  }
  result.status = audit.status;
  result.reasons = audit.reasons;
  result.counters = counters;
  return result;
}

}  // namespace dr::shotmigration
