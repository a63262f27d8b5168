/*
 * Runs the backfill by listing the sequences, grouping them by scene and sharing the scenes out
 * among the open connections. For each scene, migrateScene settles one directing intent, loads the
 * sequences in batches and hands them to migrateOneSequence. Results land in a slot per scene and
 * are merged into the report after the threads have joined, so thread timing cannot change its
 * order. BackfillSequence takes the same last step for one sequence that is already loaded.
 */
#include "backend/shotmigration/backfill.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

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
  // Points into the listed vector, which must outlive the group and must not grow meanwhile.
  std::vector<const ListedSequence*> sequences;
};

// Scenes in ascending byte order of their ids, whatever the database's collation.
std::vector<SceneGroup> groupByScene(const std::vector<ListedSequence>& listed) {
  // The keys are views into the listed ids, so grouping copies no strings; ids "b", "A" and "a"
  // come out as "A", "a", "b".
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

// One scene's sequences on `conn`, in order; the results go into `results` (one per sequence).
void migrateScene(const db::Handle& conn, const SceneGroup& group, bool dry_run,
                  std::vector<SequenceResult>& results,
                  const std::function<void(const SequenceResult&)>& done) {
  // Decided over the whole scene before batching, so a batch boundary cannot give sequences of one
  // scene different intents.
  const DirectingIntentDecision decision = collapseDirectingIntent(looksOf(group));
  const std::string intent_id = directingIntentID(group.scene_id);
  for (std::size_t first = 0; first < group.sequences.size(); first += kLoadBatch) {
    // With 70 sequences the batches are 0 to 31, 32 to 63 and 64 to 69.
    const std::size_t end = std::min(group.sequences.size(), first + kLoadBatch);
    std::vector<std::string> ids;
    for (std::size_t i = first; i < end; ++i) ids.push_back(group.sequences[i]->id);
    const auto loaded = loadSequences(conn, ids);
    for (std::size_t i = first; i < end; ++i) {
      // Loaded entries are matched by position, so they must follow the order of ids: in the batch
      // starting at 32, sequence 33 is loaded[1].
      results.push_back(migrateOneSequence(conn, *group.sequences[i], loaded[i - first], intent_id,
                                           decision, dry_run));
      done(results.back());
    }
  }
}

// The connections of a run: the caller's and, on PostgreSQL, jobs - 1 more.
std::expected<std::vector<db::Handle>, Error> connections(const db::Handle& db, int jobs,
                                                          const ConnectFn& connect,
                                                          const CancelToken& ctx) {
  // The caller's handle goes first, so the list is never empty and RunBackfill can rely on
  // front().
  std::vector<db::Handle> out{db.WithCancel(ctx)};
  if (!db.IsPostgres() || !connect) return out;
  // Starts at 1 because the caller's handle counts as a job: 4 jobs open three more, 1 or fewer
  // opens none.
  for (int j = 1; j < jobs; ++j) {
    auto more = connect();
    if (!more) return Fail(Wrap(more.error(), "open connection: " + more.error().message));
    out.push_back(more->WithCancel(ctx));
  }
  return out;
}

}  // namespace

std::expected<Report, Error> RunBackfill(const CancelToken& ctx, const db::Handle& db,
                                         const Options& options, const ProgressFn& progress,
                                         const ConnectFn& connect) {
  const db::Handle bound = db.WithCancel(ctx);
  Report report;
  report.dry_run = options.DryRun;
  auto listed = discoverSequences(bound, options.SequenceIDs);
  if (!listed) return Fail(listed.error());
  auto conns = connections(db, options.Jobs, connect, ctx);
  if (!conns) return Fail(conns.error());

  const std::vector<SceneGroup> groups = groupByScene(*listed);
  // Sized up front so that each thread fills only the slots of the scenes it took, without a lock
  // or a reallocation.
  std::vector<std::vector<SequenceResult>> results(groups.size());
  std::mutex progress_mu;
  std::size_t done = 0;
  const auto finished = [&](const SequenceResult& r) {
    if (!progress) return;
    // Guards the counter as well as the callback, so positions rise by one even when several
    // threads finish together.
    std::lock_guard lock(progress_mu);
    progress(++done, listed->size(), r);
  };
  // Each connection takes the next scene that nobody has taken yet, so a scene's sequences stay
  // on one connection, in order.
  std::atomic<std::size_t> next{0};
  const auto work = [&](const db::Handle& conn) {
    // The atomic increment gives each index to one thread; a thread that draws an index past the
    // end stops.
    for (std::size_t g = next++; g < groups.size(); g = next++) {
      migrateScene(conn, groups[g], options.DryRun, results[g], finished);
    }
  };
  std::vector<std::thread> workers;
  // Starts at 1 because the calling thread works on the first connection itself.
  for (std::size_t j = 1; j < conns->size(); ++j)
    workers.emplace_back(work, std::cref((*conns)[j]));
  work(conns->front());
  // Must come before the results are read, and before the locals that the workers use by reference
  // go away.
  for (std::thread& t : workers) t.join();

  for (std::vector<SequenceResult>& scene : results) {
    for (SequenceResult& result : scene) report.add(std::move(result));
  }
  return report;
}

SequenceResult BackfillSequence(const db::Handle& db, const StoryboardSequence& sequence) {
  const ListedSequence listed{.id = sequence.id,
                              .scene_id = sequence.scene_id,
                              .project_id = sequence.project_id,
                              .user_id = sequence.user_id,
                              .geo_layout = sequence.geo_layout,
                              .art_direction = sequence.art_direction};
  // A group of one, pointing at the local above, so the intent rests on this sequence alone while
  // its id still derives from the scene.
  const SceneGroup alone{.scene_id = sequence.scene_id, .sequences = {&listed}};
  return migrateOneSequence(db, listed, sequence, directingIntentID(sequence.scene_id),
                            collapseDirectingIntent(looksOf(alone)), /*dry_run=*/false);
}

}  // namespace dr::shotmigration
