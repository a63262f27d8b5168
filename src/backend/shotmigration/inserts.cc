/*
 * Turns a converted sequence into insert statements that can be run again. The intent, storyboard
 * and audit rows go out one at a time through writeOne. Panel rows are first gathered into one
 * flat value list per table by insertPanelRows, then sent in batches by write. Every statement
 * runs on the caller's handle, and the first error ends the call, so undoing earlier statements is
 * left to the caller's transaction.
 */
#include "backend/shotmigration/inserts.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "backend/records/string_array.h"
#include "backend/schema/shots.h"
#include "backend/shotmigration/column_widths.h"
#include "backend/shotmigration/legacy_metadata_merge.h"

namespace dr::shotmigration {
namespace {

// Bound values per statement: under SQLite's default limit (32,766) and PostgreSQL's (65,535).
constexpr std::size_t kMaxValuesPerStatement = 30000;

// Encodes a string list as one column value; the fallback is the text of an empty array.
ColumnValue textArray(const std::vector<std::string>& items) {
  // The literal writer never fails.
  return StringArray{items}.Value().value_or(ColumnValue{std::string("{}")});
}

// An unset optional is bound as SQL NULL, which keeps "not given" apart from an empty string or
// zero.
template <typename T>
ColumnValue orNull(const std::optional<T>& value) {
  if (!value) return ColumnNull{};
  return *value;
}

// Every column except the kept ones (the key and the creation time).
std::vector<std::string> allBut(const std::vector<std::string>& columns,
                                std::initializer_list<std::string_view> kept) {
  // Keeps the order of `columns`; a kept name that is not among them has no effect.
  std::vector<std::string> out;
  for (const std::string& c : columns) {
    if (std::find(kept.begin(), kept.end(), c) == kept.end()) out.push_back(c);
  }
  return out;
}

// The rows of one table, written by as few statements as the value limit allows.
struct TableRows {
  std::string table;
  // Its length is the row width by which write cuts `values`, so each row must append exactly this
  // many values, in this order.
  std::vector<std::string> columns;
  db::OnConflict on_conflict;
  db::Args values;  // row after row
};

// Takes the rows by value because it moves the values out into the statements. `columns` must not
// be empty, as its size is a divisor below.
Status write(const db::Handle& tx, TableRows rows) {
  const std::size_t width = rows.columns.size();
  // Rounded down to whole rows, so no row is split between statements. For the 41 shot columns,
  // 30000 / 41 gives 731 rows, or 29971 values; 1000 shots take two statements, of 731 and 269
  // rows. The minimum of one row keeps the step above zero, without which the loop would not
  // advance.
  const std::size_t per_statement =
      std::max<std::size_t>(1, kMaxValuesPerStatement / width) * width;
  for (std::size_t first = 0; first < rows.values.size(); first += per_statement) {
    const std::size_t last = std::min(rows.values.size(), first + per_statement);
    // The table, columns and conflict rule are copied because each batch needs them again; the
    // values are moved because each is sent once.
    db::InsertStatement st{.table = rows.table,
                           .columns = rows.columns,
                           .values = db::Args(std::make_move_iterator(rows.values.begin() + first),
                                              std::make_move_iterator(rows.values.begin() + last)),
                           .on_conflict = rows.on_conflict};
    // Batches sent before the failing one have already run in the transaction.
    if (auto written = tx.Insert(st); !written) return Fail(written.error());
  }
  return {};
}

// Drops the success value of Insert, as callers need only the status.
Status writeOne(const db::Handle& tx, db::InsertStatement st) {
  if (auto written = tx.Insert(st); !written) return Fail(written.error());
  return {};
}

// The single column list of the shots table. It gives the insert columns, the row width and,
// through allBut, the columns overwritten on conflict. A new column needs its value at the same
// position in shotInsert, or the values after it land in the wrong columns.
const std::vector<std::string>& shotColumns() {
  static const std::vector<std::string> columns = {"id",
                                                   "scene_id",
                                                   "project_id",
                                                   "user_id",
                                                   "directing_intent_id",
                                                   "status",
                                                   "semantic_version",
                                                   "duration",
                                                   "start_state",
                                                   "end_state",
                                                   "shot_type",
                                                   "shot_size",
                                                   "shot_size_custom",
                                                   "camera_mode",
                                                   "movement",
                                                   "movement_detail",
                                                   "lens",
                                                   "normalized_directing_fields",
                                                   "camera_intent",
                                                   "lens_intent",
                                                   "movement_intent",
                                                   "composition_intent",
                                                   "lighting_intent",
                                                   "atmosphere_intent",
                                                   "temporal_intent",
                                                   "lighting",
                                                   "mood",
                                                   "format_note",
                                                   "color_tone",
                                                   "continuity_mode",
                                                   "action_timing",
                                                   "positive_locks",
                                                   "location_override",
                                                   "tags",
                                                   "notes",
                                                   "favorite",
                                                   "label",
                                                   "blocking",
                                                   "legacy_metadata",
                                                   "created_at",
                                                   "updated_at"};
  return columns;
}

// The values follow shotColumns() one for one. Both time columns get `now`; on a conflict the
// stored created_at survives because insertPanelRows leaves it out of the update list. Empty
// legacy metadata is written as "{}", so the column holds a JSON object. The statement has no
// conflict rule since shotValues uses only its values.
db::InsertStatement shotInsert(const Shot& s, const Timestamp& now) {
  return {.table = "shots",
          .columns = shotColumns(),
          .values = {s.id,
                     s.scene_id,
                     s.project_id,
                     s.user_id,
                     s.directing_intent_id,
                     s.status,
                     s.semantic_version,
                     orNull(s.duration),
                     s.start_state,
                     s.end_state,
                     s.shot_type,
                     s.shot_size,
                     s.shot_size_custom,
                     s.camera_mode,
                     s.movement,
                     s.movement_detail,
                     s.lens,
                     textArray(s.normalized_directing_fields),
                     s.camera_intent,
                     s.lens_intent,
                     s.movement_intent,
                     s.composition_intent,
                     s.lighting_intent,
                     s.atmosphere_intent,
                     s.temporal_intent,
                     s.lighting,
                     s.mood,
                     s.format_note,
                     textArray(s.color_tone),
                     s.continuity_mode,
                     s.action_timing,
                     s.positive_locks,
                     orNull(s.location_override),
                     textArray(s.tags),
                     s.notes,
                     s.favorite,
                     s.label,
                     orNull(s.blocking),
                     s.legacy_metadata.empty() ? std::string("{}") : s.legacy_metadata,
                     now,
                     now},
          .on_conflict = std::nullopt};
}

// The shot's values with its bounded columns cut to their widths; the full text of what was cut
// goes into its legacy metadata.
std::expected<db::Args, Error> shotValues(Shot& shot, const Timestamp& now) {
  // A full statement is built because the cutting step finds each value's column through the
  // statement.
  db::InsertStatement st = shotInsert(shot, now);
  const std::vector<CutText> cut = cutToDeclaredWidths(st, schema::ShotsTable());
  // The usual short way out: nothing was cut, so the shot stays as it was and the first set of
  // values is used.
  if (cut.empty()) return std::move(st.values);
  // Changes the shot itself, which is why the panels are passed as non-const.
  if (Status s = mergeCutTexts(shot, cut); !s) return Fail(s.error());
  // Built again because legacy_metadata is also a column and has just changed. The rebuilt row
  // holds the full texts once more, so it has to be cut a second time.
  st = shotInsert(shot, now);
  // The returned list is not needed, as the full texts were recorded after the first cut.
  cutToDeclaredWidths(st, schema::ShotsTable());
  return std::move(st.values);
}

// The fold over the comma operator runs left to right, so the values are stored in argument order,
// which must be the table's column order.
template <typename... V>
void append(db::Args& values, V&&... row) {
  (values.emplace_back(std::forward<V>(row)), ...);
}

}  // namespace

// A repeat run refreshes the two notes and updated_at; the owners and created_at keep the values
// of the first insert.
Status insertDirectingIntent(const db::Handle& tx, const SceneOwners& o,
                             const DirectingIntentRow& r, const Timestamp& now) {
  return writeOne(
      tx, {.table = "directing_intents",
           .columns = {"id", "scene_id", "project_id", "user_id", "location_note", "style_note",
                       "created_at", "updated_at"},
           .values = {r.id, o.scene_id, o.project_id, o.user_id, r.location_note, r.style_note, now,
                      now},
           .on_conflict = db::OnConflict{.columns = {"id"},
                                         .update = {"location_note", "style_note", "updated_at"}}});
}

// Status is "draft" on the first insert only. It is not in the update list, so a repeat run does
// not reset a status that was changed since.
Status insertStoryboard(const db::Handle& tx, const SceneOwners& o, const StoryboardRow& r,
                        const Timestamp& now) {
  return writeOne(tx, {.table = "storyboards",
                       .columns = {"id", "scene_id", "project_id", "user_id", "name", "description",
                                   "status", "created_at", "updated_at"},
                       .values = {r.id, o.scene_id, o.project_id, o.user_id, r.name, r.description,
                                  std::string("draft"), now, now},
                       .on_conflict = db::OnConflict{
                           .columns = {"id"}, .update = {"name", "description", "updated_at"}}});
}

// Holds the latest attempt for a sequence: a repeat run overwrites everything but the id and
// created_at, so attempted_at moves on while created_at still shows the first attempt.
Status insertAudit(const db::Handle& tx, const SceneOwners& o, const AuditRow& r,
                   const Timestamp& now) {
  db::InsertStatement st{
      .table = "shot_migration_audits",
      .columns = {"id", "source_sequence_id", "scene_id", "project_id", "user_id", "storyboard_id",
                  "directing_intent_id", "status", "reasons", "details", "shots_created",
                  "media_associations_made", "attempted_at", "created_at", "updated_at"},
      .values = {r.id, r.source_sequence_id, o.scene_id, o.project_id, o.user_id, r.storyboard_id,
                 r.directing_intent_id, r.status, textArray(r.reasons), r.details, r.shots_created,
                 r.media_associations_made, now, now, now},
      .on_conflict = std::nullopt};
  // Set in a second step because the update list is derived from st.columns.
  st.on_conflict =
      db::OnConflict{.columns = {"id"}, .update = allBut(st.columns, {"id", "created_at"})};
  return writeOne(tx, std::move(st));
}

// Works in two phases: the loop over the panels fills five value lists without touching the
// database, then the lists are written table by table. A metadata error therefore returns before
// any panel row is written. With no panels it succeeds without a statement.
Status insertPanelRows(const db::Handle& tx, const std::string& storyboard_id,
                       std::vector<PanelRows>& panels, const Timestamp& now, Counters& counters) {
  TableRows shots{
      .table = "shots",
      .columns = shotColumns(),
      .on_conflict = {.columns = {"id"}, .update = allBut(shotColumns(), {"id", "created_at"})},
      .values = {}};
  // The key is the pair of storyboard and shot, so there is no id column. A repeat run moves the
  // shot to its new position.
  TableRows members{
      .table = "storyboard_shots",
      .columns = {"storyboard_id", "shot_id", "position", "created_at", "updated_at"},
      .on_conflict = {.columns = {"storyboard_id", "shot_id"}, .update = {"position"}},
      .values = {}};
  // The update list is empty, so a conflict names no column to overwrite.
  TableRows references{.table = "shot_entity_references",
                       .columns = {"id", "shot_id", "entity_type", "entity_id", "created_at"},
                       .on_conflict = {.columns = {"id"}, .update = {}},
                       .values = {}};
  // entity_id and emotion_note are not in the update list, so what they hold by the time of a
  // repeat run is kept.
  TableRows performances{
      .table = "shot_performance_intents",
      .columns = {"id", "shot_id", "entity_id", "action_note", "emotion_note", "created_at",
                  "updated_at"},
      .on_conflict = {.columns = {"id"}, .update = {"action_note", "updated_at"}},
      .values = {}};
  TableRows media{
      .table = "shot_media",
      .columns = {"id", "shot_id", "media_asset_id", "role", "status", "display_order",
                  "created_at", "updated_at"},
      .on_conflict = {.columns = {"id"}, .update = {"status", "display_order", "updated_at"}},
      .values = {}};
  for (PanelRows& p : panels) {
    auto values = shotValues(p.shot, now);
    if (!values) return Fail(values.error());
    // Appends one row of shotColumns() width to the flat list.
    std::move(values->begin(), values->end(), std::back_inserter(shots.values));
    // The counters rise as rows are gathered, before any insert runs, so after a failure they also
    // include rows that were not written.
    ++counters.shots_created;
    const std::string& shot_id = p.shot.id;
    // The argument order here and in the calls below has to match the column lists above.
    append(members.values, storyboard_id, shot_id, p.position, now, now);
    for (const ReferenceWrite& ref : p.references) {
      append(references.values, ref.id, shot_id, ref.reference.entity_type, ref.reference.entity_id,
             now);
    }
    if (p.performance) {
      // No entity is known for the action note, so entity_id is NULL and emotion_note is empty.
      append(performances.values, p.performance->id, shot_id, ColumnNull{},
             p.performance->action_note, std::string(), now, now);
      ++counters.performance_rows_created;
    }
    for (const MediaWrite& m : p.media) {
      append(media.values, m.id, shot_id, m.row.MediaAssetID, m.row.Role, m.row.Status,
             m.row.DisplayOrder, now, now);
      // The row links to a media asset by id and no asset is created here, so each link also
      // counts as a reuse; two links to one asset count twice.
      ++counters.media_associations_made;
      ++counters.media_assets_reused;
    }
  }
  // Shots go first because the rows of the other four tables carry their ids.
  for (TableRows* rows : {&shots, &members, &references, &performances, &media}) {
    if (rows->values.empty()) continue;
    if (Status s = write(tx, std::move(*rows)); !s) return s;
  }
  return {};
}

}  // namespace dr::shotmigration
