#include "backend/shotmigration/migrate_sequence.h"

#include "backend/records/string_array.h"
#include "backend/schema/shots.h"
#include "backend/shotmigration/backfill.h"
#include "backend/shotmigration/column_widths.h"
#include "backend/shotmigration/ids.h"
#include "backend/shotmigration/legacy_metadata_merge.h"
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

ColumnValue textArray(const std::vector<std::string>& items) {
  // The literal writer never fails.
  return StringArray{items}.Value().value_or(ColumnValue{std::string("{}")});
}

template <typename T>
ColumnValue orNull(const std::optional<T>& value) {
  if (!value) return ColumnNull{};
  return *value;
}

// Every inserted column except the key and the creation time.
std::vector<std::string> allBut(const std::vector<std::string>& columns,
                                std::initializer_list<std::string_view> kept) {
  std::vector<std::string> out;
  for (const std::string& c : columns) {
    if (std::find(kept.begin(), kept.end(), c) == kept.end()) out.push_back(c);
  }
  return out;
}

Status insert(const db::Handle& tx, db::InsertStatement statement) {
  if (auto written = tx.Insert(statement); !written) return Fail(written.error());
  return {};
}

// Everything one sequence's transaction needs besides the database.
struct SequenceContext {
  const StoryboardSequence& sequence;
  std::string project_id;  // trimmed
  std::string user_id;     // trimmed
  std::string storyboard_id;
  const std::string& directing_intent_id;
  const DirectingIntentDecision& decision;
  Timestamp now;
};

Status insertDirectingIntent(const db::Handle& tx, const SequenceContext& c) {
  return insert(tx, {.table = "directing_intents",
                     .columns = {"id", "scene_id", "project_id", "user_id", "location_note",
                                 "style_note", "created_at", "updated_at"},
                     .values = {c.directing_intent_id, c.sequence.scene_id, c.project_id,
                                c.user_id, c.decision.LocationNote, c.decision.StyleNote, c.now,
                                c.now},
                     .on_conflict = db::OnConflict{
                         .columns = {"id"}, .update = {"location_note", "style_note", "updated_at"}}});
}

Status insertStoryboard(const db::Handle& tx, const SequenceContext& c) {
  return insert(tx, {.table = "storyboards",
                     .columns = {"id", "scene_id", "project_id", "user_id", "name", "description",
                                 "status", "created_at", "updated_at"},
                     .values = {c.storyboard_id, c.sequence.scene_id, c.project_id, c.user_id,
                                c.sequence.name, c.sequence.description, std::string("draft"),
                                c.now, c.now},
                     .on_conflict = db::OnConflict{
                         .columns = {"id"}, .update = {"name", "description", "updated_at"}}});
}

db::InsertStatement shotInsert(const Shot& s, const Timestamp& now) {
  db::InsertStatement st{
      .table = "shots",
      .columns = {"id", "scene_id", "project_id", "user_id", "directing_intent_id", "status",
                  "semantic_version", "duration", "start_state", "end_state", "shot_type",
                  "shot_size", "shot_size_custom", "camera_mode", "movement", "movement_detail",
                  "lens", "normalized_directing_fields", "camera_intent", "lens_intent",
                  "movement_intent", "composition_intent", "lighting_intent",
                  "atmosphere_intent", "temporal_intent", "lighting", "mood", "format_note",
                  "color_tone", "continuity_mode", "action_timing", "positive_locks",
                  "location_override", "tags", "notes", "favorite", "label", "blocking",
                  "legacy_metadata", "created_at", "updated_at"},
      .values = {s.id, s.scene_id, s.project_id, s.user_id, s.directing_intent_id, s.status,
                 s.semantic_version, orNull(s.duration), s.start_state, s.end_state, s.shot_type,
                 s.shot_size, s.shot_size_custom, s.camera_mode, s.movement, s.movement_detail,
                 s.lens, textArray(s.normalized_directing_fields), s.camera_intent,
                 s.lens_intent, s.movement_intent, s.composition_intent, s.lighting_intent,
                 s.atmosphere_intent, s.temporal_intent, s.lighting, s.mood, s.format_note,
                 textArray(s.color_tone), s.continuity_mode, s.action_timing, s.positive_locks,
                 orNull(s.location_override), textArray(s.tags), s.notes, s.favorite, s.label,
                 orNull(s.blocking),
                 s.legacy_metadata.empty() ? std::string("{}") : s.legacy_metadata, now, now},
      .on_conflict = std::nullopt};
  st.on_conflict = db::OnConflict{.columns = {"id"}, .update = allBut(st.columns, {"id", "created_at"})};
  return st;
}

// Inserts the shot with its bounded columns cut to their widths; the full text of what was cut
// goes into its legacy metadata.
Status insertShot(const db::Handle& tx, Shot& shot, const Timestamp& now) {
  db::InsertStatement st = shotInsert(shot, now);
  const std::vector<CutText> cut = cutToDeclaredWidths(st, schema::ShotsTable());
  if (!cut.empty()) {
    if (Status s = mergeCutTexts(shot, cut); !s) return s;
    st = shotInsert(shot, now);
    cutToDeclaredWidths(st, schema::ShotsTable());
  }
  return insert(tx, std::move(st));
}

Status insertMembership(const db::Handle& tx, const std::string& storyboard_id,
                        const std::string& shot_id, std::int64_t position, const Timestamp& now) {
  return insert(tx, {.table = "storyboard_shots",
                     .columns = {"storyboard_id", "shot_id", "position", "created_at",
                                 "updated_at"},
                     .values = {storyboard_id, shot_id, position, now, now},
                     .on_conflict = db::OnConflict{.columns = {"storyboard_id", "shot_id"},
                                                   .update = {"position"}}});
}

Status insertReference(const db::Handle& tx, const std::string& id, const std::string& shot_id,
                       const StoryboardPanelReference& ref, const Timestamp& now) {
  return insert(tx, {.table = "shot_entity_references",
                     .columns = {"id", "shot_id", "entity_type", "entity_id", "created_at"},
                     .values = {id, shot_id, ref.entity_type, ref.entity_id, now},
                     .on_conflict = db::OnConflict{.columns = {"id"}, .update = {}}});
}

Status insertPerformance(const db::Handle& tx, const std::string& id, const std::string& shot_id,
                         const std::string& acting, const Timestamp& now) {
  return insert(tx, {.table = "shot_performance_intents",
                     .columns = {"id", "shot_id", "entity_id", "action_note", "emotion_note",
                                 "created_at", "updated_at"},
                     .values = {id, shot_id, ColumnNull{}, acting, std::string(), now, now},
                     .on_conflict = db::OnConflict{.columns = {"id"},
                                                   .update = {"action_note", "updated_at"}}});
}

Status insertMedia(const db::Handle& tx, const std::string& id, const std::string& shot_id,
                   const MediaRow& row, const Timestamp& now) {
  return insert(tx, {.table = "shot_media",
                     .columns = {"id", "shot_id", "media_asset_id", "role", "status",
                                 "display_order", "created_at", "updated_at"},
                     .values = {id, shot_id, row.MediaAssetID, row.Role, row.Status,
                                row.DisplayOrder, now, now},
                     .on_conflict = db::OnConflict{
                         .columns = {"id"}, .update = {"status", "display_order", "updated_at"}}});
}

// Writes one panel's planned rows: the shot, its membership, references, performance intent
// and media links, in that order.
Status writePanel(const db::Handle& tx, const SequenceContext& c, PanelRows& rows,
                  Counters& counters) {
  const std::string& shot_id = rows.shot.id;
  if (Status s = insertShot(tx, rows.shot, c.now); !s) return s;
  ++counters.shots_created;
  if (Status s = insertMembership(tx, c.storyboard_id, shot_id, rows.position, c.now); !s) {
    return s;
  }
  for (const ReferenceWrite& ref : rows.references) {
    if (Status s = insertReference(tx, ref.id, shot_id, ref.reference, c.now); !s) return s;
  }
  if (rows.performance) {
    if (Status s = insertPerformance(tx, rows.performance->id, shot_id,
                                     rows.performance->action_note, c.now);
        !s) {
      return s;
    }
    ++counters.performance_rows_created;
  }
  for (const MediaWrite& media : rows.media) {
    if (Status s = insertMedia(tx, media.id, shot_id, media.row, c.now); !s) return s;
    ++counters.media_associations_made;
    ++counters.media_assets_reused;
  }
  return {};
}

// Every URL the sequence's panels name in any role, for one read of the media index.
std::vector<std::string> mediaURLsOf(const StoryboardSequence& seq) {
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < seq.panel_metadata.size(); ++i) {
    for (RoleMediaInput& input : panelRoleInputs(seq, i, seq.panel_metadata[i])) {
      for (std::string& url : input.Candidates) urls.push_back(std::move(url));
      urls.push_back(std::move(input.Primary));
    }
  }
  return urls;
}

// The sequence's own leftovers for the audit (keys sorted when written).
json::Object sequenceLegacyMetadata(const StoryboardSequence& seq,
                                    const DirectingIntentDecision& decision) {
  json::Object meta;
  meta.Set("name", seq.name);
  meta.Set("order", seq.order);
  if (!IsBlank(seq.style_reference_url)) meta.Set("style_reference_url", seq.style_reference_url);
  if (!IsBlank(seq.thumbnail)) meta.Set("thumbnail", seq.thumbnail);
  if (seq.duration != 0) meta.Set("duration", seq.duration);
  if (decision.GeoLayoutDivergent) {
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
    if (n != 0 && n != panels) mismatch = true;
  }
  if (!mismatch) return;
  reasons.emplace_back(kReasonArrayLengthMismatch);
  meta.Set("array_length_mismatch", std::move(lengths));
}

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

std::expected<Audit, Error> writeAudit(const db::Handle& tx, const SequenceContext& c,
                                       const std::vector<std::string>& reasons,
                                       const json::Object& meta, const Counters& counters) {
  Audit audit{.status = "", .reasons = dedupeStrings(reasons)};
  audit.status = std::string(audit.reasons.empty() ? kStatusVerified : kStatusNeedsManualReview);
  json::Object details;
  details.Set("source_sequence_id", c.sequence.id);
  details.Set("sequence_legacy_metadata", meta);
  details.Set("panel_count", static_cast<std::int64_t>(c.sequence.panel_metadata.size()));
  json::Writer w;
  w.Write(details);
  auto details_text = std::move(w).Finish();
  if (!details_text) return Fail(details_text.error());

  db::InsertStatement st{
      .table = "shot_migration_audits",
      .columns = {"id", "source_sequence_id", "scene_id", "project_id", "user_id",
                  "storyboard_id", "directing_intent_id", "status", "reasons", "details",
                  "shots_created", "media_associations_made", "attempted_at", "created_at",
                  "updated_at"},
      .values = {migrationAuditID(c.sequence.id), c.sequence.id, c.sequence.scene_id,
                 c.project_id, c.user_id, c.storyboard_id, c.directing_intent_id, audit.status,
                 textArray(audit.reasons), *details_text, counters.shots_created,
                 counters.media_associations_made, c.now, c.now, c.now},
      .on_conflict = std::nullopt};
  st.on_conflict = db::OnConflict{.columns = {"id"}, .update = allBut(st.columns, {"id", "created_at"})};
  if (Status s = insert(tx, std::move(st)); !s) return Fail(s.error());
  return audit;
}

SequenceResult failed(SequenceResult result, std::string error) {
  result.status = std::string(kStatusFailed);
  result.error = std::move(error);
  return result;
}

}  // namespace

SequenceResult migrateOneSequence(const db::Handle& db, const ListedSequence& listed,
                                  const std::string& directing_intent_id,
                                  const DirectingIntentDecision& decision, bool dry_run) {
  SequenceResult result;
  result.sequence_id = listed.id;
  result.scene_id = listed.scene_id;
  const std::string project_id(TrimSpace(listed.project_id));
  const std::string user_id(TrimSpace(listed.user_id));
  if (project_id.empty() || user_id.empty()) return failed(std::move(result), "ownership_unresolved");
  result.storyboard_id = CanonicalStoryboardID(listed.id);

  auto sequence = loadSequence(db, listed.id);
  if (!sequence) return failed(std::move(result), sequence.error().message);

  std::vector<std::string> reasons;
  if (decision.GeoLayoutDivergent) reasons.emplace_back(kReasonDivergentDirectingIntent);
  if (decision.ArtDirectionDivergent) reasons.emplace_back(kReasonDivergentDirectingIntent);
  json::Object meta = sequenceLegacyMetadata(*sequence, decision);
  detectArrayLengthMismatch(*sequence, meta, reasons);

  const SequenceContext context{.sequence = *sequence,
                                .project_id = project_id,
                                .user_id = user_id,
                                .storyboard_id = result.storyboard_id,
                                .directing_intent_id = directing_intent_id,
                                .decision = decision,
                                .now = NowUTC()};
  Counters counters;
  Audit audit;
  const Status done = db.Transaction([&](const db::Handle& tx) -> Status {
    if (Status s = insertDirectingIntent(tx, context); !s) return s;
    if (Status s = insertStoryboard(tx, context); !s) return s;
    const URLResolver media = prefetchedMediaResolver(tx, mediaURLsOf(context.sequence));
    const EntityExistsChecker entities = memoised(entityExistsChecker(tx));
    const ShotOwners owners{project_id, user_id, directing_intent_id};
    std::vector<PanelRows> panels;
    for (std::size_t i = 0; i < context.sequence.panel_metadata.size(); ++i) {
      auto planned = planPanel(context.sequence, i, owners, media, entities, reasons, counters);
      if (!planned) return Fail(planned.error());
      panels.push_back(std::move(*planned));
    }
    if (Status s = removeStaleRows(tx, listed.id, context.storyboard_id, panels); !s) return s;
    for (PanelRows& rows : panels) {
      if (Status s = writePanel(tx, context, rows, counters); !s) return s;
    }
    auto written = writeAudit(tx, context, reasons, meta, counters);
    if (!written) return Fail(written.error());
    audit = std::move(*written);
    if (dry_run) return Fail(kDryRunRollback);
    return {};
  });
  if (!done && !Is(done.error(), kDryRunRollback)) {
    return failed(std::move(result), done.error().message);
  }
  result.status = audit.status;
  result.reasons = audit.reasons;
  result.counters = counters;
  return result;
}

}  // namespace dr::shotmigration
