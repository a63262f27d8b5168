// Reading legacy storyboard sequences. The listing holds only what grouping, the directing
// intent and the ownership check need, so a run's memory does not grow with the panels of the
// sequences it has not reached yet; each sequence is read in full when its turn comes.
//
// The geo layout is a JSON column on PostgreSQL and text on SQLite; both read it as a note: a
// JSON string as its value, null as blank, another JSON value as its compact text, and text that
// is no JSON value as it is.
//
// Failure: the engine's error of the query; a column that does not decode gives its reader's
// error, prefixed with the table and column ("storyboard_sequences.panel_metadata: json: ...").
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "backend/db/db.h"
#include "backend/shotmigration/sequence.h"
#include "base/error.h"

namespace dr::shotmigration {

struct ListedSequence {
  std::string id;
  std::string scene_id;
  std::string project_id;
  std::string user_id;
  std::string geo_layout;
  std::string art_direction;
};

// Live sequences (restricted to `ids` when not empty), ordered by scene id, then id.
[[nodiscard]] std::expected<std::vector<ListedSequence>, Error> discoverSequences(
    const db::Handle& db, const std::vector<std::string>& ids);

// The live sequence `id` in full; an error when it is gone.
[[nodiscard]] std::expected<StoryboardSequence, Error> loadSequence(const db::Handle& db,
                                                                    const std::string& id);

// The live sequences `ids` in full, with one query, in the order of `ids`: each entry is the
// sequence or its error (gone, a column that does not decode, or the query's error).
std::vector<std::expected<StoryboardSequence, Error>> loadSequences(
    const db::Handle& db, const std::vector<std::string>& ids);

// The ids of every live sequence, oldest first ("created_at asc", then id).
[[nodiscard]] std::expected<std::vector<std::string>, Error> liveSequenceIDsByAge(
    const db::Handle& db);

}  // namespace dr::shotmigration
