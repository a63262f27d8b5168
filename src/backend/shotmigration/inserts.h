// The backfill's writes: each table's columns and conflict rule, one sequence's rows at a time.
// The panel rows of a sequence go in one multi-row insert per table (shots, memberships, entity
// references, performance intents, media links, in that order), split only where a statement
// would pass the engines' parameter limits, so a sequence costs a handful of statements rather
// than one per row. Conflict rules are those of one-row inserts: a multi-row insert applies
// the same rule to each row.
//
// Failure: the engine's error of the statement that failed (the caller's transaction then rolls
// the sequence back), or the legacy metadata merge's error.
#pragma once

#include <string>
#include <vector>

#include "backend/db/db.h"
#include "backend/shotmigration/panel_rows.h"
#include "backend/shotmigration/report.h"
#include "base/error.h"
#include "base/timestamp.h"

namespace dr::shotmigration {

// The scene and the owners every row of a sequence carries (owners trimmed).
struct SceneOwners {
  std::string scene_id;
  std::string project_id;
  std::string user_id;
};

struct DirectingIntentRow {
  std::string id;
  std::string location_note;
  std::string style_note;
};

struct StoryboardRow {
  std::string id;
  std::string name;
  std::string description;
};

struct AuditRow {
  std::string id;
  std::string source_sequence_id;
  std::string storyboard_id;
  std::string directing_intent_id;
  std::string status;
  std::vector<std::string> reasons;
  std::string details;  // JSON
  std::int64_t shots_created = 0;
  std::int64_t media_associations_made = 0;
};

[[nodiscard]] Status insertDirectingIntent(const db::Handle& tx, const SceneOwners& owners,
                                           const DirectingIntentRow& row, const Timestamp& now);
[[nodiscard]] Status insertStoryboard(const db::Handle& tx, const SceneOwners& owners,
                                      const StoryboardRow& row, const Timestamp& now);
[[nodiscard]] Status insertAudit(const db::Handle& tx, const SceneOwners& owners,
                                 const AuditRow& row, const Timestamp& now);

// Writes the panels' rows, their shots' bounded columns cut to their widths (the full text
// merged into the shot's legacy metadata first); counts shots, performance rows and media
// associations in `counters`.
[[nodiscard]] Status insertPanelRows(const db::Handle& tx, const std::string& storyboard_id,
                                     std::vector<PanelRows>& panels, const Timestamp& now,
                                     Counters& counters);

}  // namespace dr::shotmigration
