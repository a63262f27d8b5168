// 087: every live legacy storyboard sequence is converted (its backfilled storyboard becomes
// canonical) or, when its conversion cannot be verified, retired without a replacement (the
// shadow storyboard and its shots are removed); either way the legacy row is soft-deleted. No
// rollback.
//
// The runner applies the migration in one transaction, so it is all or nothing: each sequence's
// backfill and retirement are savepoints inside it, and an error rolls back every sequence of
// the run (the next run starts over). The log line is written once every sequence is handled,
// before the runner commits.
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "backend/db/placeholders.h"
#include "backend/migrations/internal/shot_migrations.h"
#include "backend/schema/shots.h"
#include "backend/shotmigration/backfill.h"
#include "backend/shotmigration/reasons.h"
#include "backend/shotmigration/sequence_source.h"
#include "base/timestamp.h"

namespace dr::migrations::internal {
namespace {

namespace sm = shotmigration;

// Sequences read with one query (and shots deleted with one statement) at a time.
constexpr std::size_t kBatch = 32;

// The backend's standard log: "2006/01/02 15:04:05 message" in local time on standard error,
// one write per line.
void standardLog(std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[32];
  const std::size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(prefix, n);
  line.append(message);
  line += '\n';
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

// The storyboards among `ids` whose cutover state is canonical.
std::expected<std::set<std::string>, Error> canonicalStoryboards(
    const db::Handle& db, const std::vector<std::string>& ids) {
  auto rows = db.Query(
      "SELECT id, cutover_state FROM storyboards WHERE id IN " + db::PlaceholderList(ids.size()),
      db::Args(ids.begin(), ids.end()));
  if (!rows) return Fail(rows.error());
  std::set<std::string> canonical;
  for (std::size_t r = 0; r < rows->size(); ++r) {
    if (rows->Text(r, "cutover_state") == "canonical")
      canonical.insert(rows->Text(r, "id").value_or(""));
  }
  return canonical;
}

std::expected<std::int64_t, Error> membershipCount(const db::Handle& db,
                                                   const std::string& storyboard_id) {
  auto rows = db.Query("SELECT COUNT(*) AS n FROM storyboard_shots WHERE storyboard_id = ?",
                       {storyboard_id});
  if (!rows) return Fail(rows.error());
  return rows->Int(0, "n").value_or(0);
}

// Runs the backfill for the one sequence; verified when it reports the sequence verified and the
// storyboard holds one membership per panel.
std::expected<bool, Error> backfillVerified(const db::Handle& db,
                                            const StoryboardSequence& sequence,
                                            const std::string& storyboard_id) {
  if (sm::BackfillSequence(db, sequence).status != sm::kStatusVerified) return false;
  auto members = membershipCount(db, storyboard_id);
  if (!members) return Fail(members.error());
  return *members == static_cast<std::int64_t>(sequence.panel_metadata.size());
}

Status execStatus(const db::Handle& tx, std::string_view sql, const db::Args& args) {
  if (auto r = tx.Exec(sql, args); !r) return Fail(r.error());
  return {};
}

Status removeShadowStoryboard(const db::Handle& tx, const std::string& storyboard_id) {
  auto members =
      tx.Query("SELECT shot_id FROM storyboard_shots WHERE storyboard_id = ?", {storyboard_id});
  if (!members) return Fail(members.error());
  if (Status s = execStatus(tx, "DELETE FROM storyboards WHERE id = ? AND cutover_state = ?",
                            {storyboard_id, std::string("shadow")});
      !s) {
    return s;
  }
  db::Args shots;
  for (std::size_t r = 0; r < members->size(); ++r)
    shots.emplace_back(members->Text(r, "shot_id").value_or(""));
  for (std::size_t first = 0; first < shots.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, shots.size() - first);
    if (Status s = execStatus(tx, "DELETE FROM shots WHERE id IN " + db::PlaceholderList(n),
                              db::Args(shots.begin() + first, shots.begin() + first + n));
        !s) {
      return s;
    }
  }
  return {};
}

Status retireSequence(const db::Handle& db, const StoryboardSequence& sequence,
                      const std::string& storyboard_id, bool verified) {
  const Timestamp now = NowUTC();
  return db.Transaction([&](const db::Handle& tx) -> Status {
    if (verified) {
      if (Status s = execStatus(tx,
                                "UPDATE storyboards SET cutover_state = ?, art_direction = ?, "
                                "updated_at = ? WHERE id = ?",
                                {std::string("canonical"), sequence.art_direction, now,
                                 storyboard_id});
          !s) {
        return s;
      }
    } else if (Status s = removeShadowStoryboard(tx, storyboard_id); !s) {
      return s;
    }
    return execStatus(tx, "UPDATE storyboard_sequences SET deleted_at = ? WHERE id = ?",
                      {now, sequence.id});
  });
}

// A failure of one sequence's step, naming the step and the sequence.
Error sequenceError(std::string_view step, const std::string& id, const Error& cause) {
  return Wrap(cause, fmt::format("{} sequence {}: {}", step, id, cause.message));
}

// Converts or retires the loaded sequence; answers whether it was converted.
std::expected<bool, Error> retireOne(const db::Handle& db, const StoryboardSequence& sequence,
                                     bool canonical) {
  const std::string storyboard_id = sm::CanonicalStoryboardID(sequence.id);
  std::expected<bool, Error> verified = canonical;
  if (!canonical) {
    verified = backfillVerified(db, sequence, storyboard_id);
    if (!verified) return Fail(sequenceError("backfill", sequence.id, verified.error()));
  }
  if (Status s = retireSequence(db, sequence, storyboard_id, *verified); !s) {
    return Fail(sequenceError("retire", sequence.id, s.error()));
  }
  return *verified;
}

// Converts or retires the sequences `ids`, in order (read with one query, their storyboards'
// states with another); counts them in `converted` and `retired`.
Status retireBatch(const db::Handle& db, const std::vector<std::string>& ids,
                   std::int64_t& converted, std::int64_t& retired) {
  std::vector<std::string> storyboards;
  for (const std::string& id : ids) storyboards.push_back(sm::CanonicalStoryboardID(id));
  auto canonical = canonicalStoryboards(db, storyboards);
  if (!canonical) {
    const std::string range = ids.size() == 1 ? ids.front() : ids.front() + " to " + ids.back();
    return Fail(Wrap(canonical.error(),
                     fmt::format("check sequences {}: {}", range, canonical.error().message)));
  }
  auto loaded = sm::loadSequences(db, ids);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!loaded[i]) return Fail(sequenceError("load", ids[i], loaded[i].error()));
    auto converted_one = retireOne(db, *loaded[i], canonical->contains(storyboards[i]));
    if (!converted_one) return Fail(converted_one.error());
    ++(*converted_one ? converted : retired);
  }
  return {};
}

Status migrate087(const db::Handle& db) { return RetireLegacyStoryboardSequences(db, standardLog); }

}  // namespace

Status RetireLegacyStoryboardSequences(const db::Handle& db, const LogFn& log) {
  if (Status s = schema::Sync(db, schema::StoryboardsTable()); !s) return s;
  auto ids = sm::liveSequenceIDsByAge(db);
  if (!ids) return Fail(ids.error());
  std::int64_t converted = 0;
  std::int64_t retired = 0;
  for (std::size_t first = 0; first < ids->size(); first += kBatch) {
    const std::size_t end = std::min(ids->size(), first + kBatch);
    const std::vector<std::string> batch(ids->begin() + first, ids->begin() + end);
    if (Status s = retireBatch(db, batch, converted, retired); !s) return s;
  }
  if (!ids->empty()) {
    log(fmt::format("Legacy sequence retirement: {} canonical, {} unverified sequences retired",
                    converted, retired));
  }
  return {};
}

Migration Migration087() { return {"087_retire_legacy_storyboard_sequences", migrate087, {}}; }

}  // namespace dr::migrations::internal
