#include "backend/shotmigration/backfill.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "backend/shotmigration/directing_intent.h"
#include "backend/shotmigration/migrate_sequence.h"
#include "backend/shotmigration/sequence_source.h"

namespace dr::shotmigration {
namespace {

// Sequences read in full with one query; their panels are what a run holds in memory at once.
constexpr std::size_t kLoadBatch = 32;

// The listed sequences of one scene, in listed order.
struct SceneGroup {
  std::string scene_id;
  std::vector<const ListedSequence*> sequences;
};

// Scenes in ascending byte order of their ids, whatever the database's collation.
std::vector<SceneGroup> groupByScene(const std::vector<ListedSequence>& listed) {
  std::map<std::string_view, std::vector<const ListedSequence*>> by_scene;
  for (const ListedSequence& s : listed) by_scene[s.scene_id].push_back(&s);
  std::vector<SceneGroup> groups;
  groups.reserve(by_scene.size());
  for (auto& [scene_id, sequences] : by_scene) {
    groups.push_back(SceneGroup{.scene_id = std::string(scene_id), .sequences = std::move(sequences)});
  }
  return groups;
}

std::vector<SequenceLook> looksOf(const SceneGroup& group) {
  std::vector<SequenceLook> looks;
  looks.reserve(group.sequences.size());
  for (const ListedSequence* s : group.sequences) {
    looks.push_back({s->id, s->geo_layout, s->art_direction});
  }
  return looks;
}

}  // namespace

std::expected<Report, Error> RunBackfill(const CancelToken& ctx, const db::Handle& db,
                                         const Options& options, const ProgressFn& progress) {
  const db::Handle bound = db.WithCancel(ctx);
  Report report;
  report.dry_run = options.DryRun;
  auto listed = discoverSequences(bound, options.SequenceIDs);
  if (!listed) return Fail(listed.error());

  std::size_t done = 0;
  for (const SceneGroup& group : groupByScene(*listed)) {
    const DirectingIntentDecision decision = collapseDirectingIntent(looksOf(group));
    const std::string intent_id = directingIntentID(group.scene_id);
    for (std::size_t first = 0; first < group.sequences.size(); first += kLoadBatch) {
      const std::size_t end = std::min(group.sequences.size(), first + kLoadBatch);
      std::vector<std::string> ids;
      for (std::size_t i = first; i < end; ++i) ids.push_back(group.sequences[i]->id);
      const auto loaded = loadSequences(bound, ids);
      for (std::size_t i = first; i < end; ++i) {
        SequenceResult result = migrateOneSequence(bound, *group.sequences[i], loaded[i - first],
                                                   intent_id, decision, options.DryRun);
        if (progress) progress(++done, listed->size(), result);
        report.add(std::move(result));
      }
    }
  }
  return report;
}

}  // namespace dr::shotmigration
