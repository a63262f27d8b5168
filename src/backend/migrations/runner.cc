#include "backend/migrations/runner.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <unordered_set>

#include "backend/migrations/internal/applied_records.h"
#include "backend/migrations/internal/run_lock.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// A write transaction whose failure to begin because the other writer kept the lock past the
// busy timeout reads as the lock error.
[[nodiscard]] Status lockedWrite(const db::Handle& db,
                                 const std::function<Status(const db::Handle&)>& body) {
  bool began = false;
  Status st = db.WriteTransaction([&](const db::Handle& tx) {
    began = true;
    return body(tx);
  });
  if (!st && !began && internal::IsSqliteBusy(st.error())) {
    return Fail(Wrap(st.error(), std::string(kLockHeld)));
  }
  return st;
}

const Migration* find(std::span<const Migration> registry, std::string_view id) {
  auto it = std::find_if(registry.begin(), registry.end(),
                         [&](const Migration& m) { return m.ID == id; });
  return it == registry.end() ? nullptr : &*it;
}

[[nodiscard]] Status refuseUnknown(const db::Handle& db, std::span<const Migration> registry) {
  auto records = internal::ReadApplied(db, registry);
  if (!records) return Fail(records.error());
  std::vector<std::string> unknown;
  for (const auto& record : *records) {
    if (find(registry, record.id) == nullptr) unknown.push_back(record.id);
  }
  if (unknown.empty()) return {};
  return Fail(Wrap(kUnknownApplied,
                   fmt::format("the database holds migrations this build does not know: {}",
                               fmt::join(unknown, ", "))));
}

// The applied table and the base schema, before the first migration; first, unless told to go
// on, the refusal of a database that holds migrations the registry does not know.
[[nodiscard]] Status prepare(const db::Handle& db, std::span<const Migration> registry,
                             const RunOptions& options) {
  return lockedWrite(db, [&](const db::Handle& tx) -> Status {
    if (!options.ignore_unknown) {
      if (Status st = refuseUnknown(tx, registry); !st) return st;
    }
    if (Status st = schema::Sync(tx, internal::AppliedTable()); !st) return st;
    return SyncBaseSchema(tx);
  });
}

void report(const RunOptions& options, const Step& step) {
  if (options.on_step) options.on_step(step);
}

std::unordered_set<std::string> idsOf(const std::vector<internal::AppliedRecord>& records) {
  std::unordered_set<std::string> ids;
  for (const auto& record : records) ids.insert(record.id);
  return ids;
}

// The first entry, up to and including `to`, that `applied` lacks; nullptr when there is none.
const Migration* nextPending(std::span<const Migration> registry,
                             const std::unordered_set<std::string>& applied,
                             std::optional<std::string_view> to) {
  for (const Migration& m : registry) {
    if (!applied.contains(m.ID)) return &m;
    if (to && m.ID == *to) break;
  }
  return nullptr;
}

// The entry an applied record names, when it can be rolled back; else the refusal.
[[nodiscard]] std::expected<const Migration*, Error> rollbackTarget(
    std::span<const Migration> registry, std::string_view id) {
  const Migration* m = find(registry, id);
  if (m == nullptr) return Failf("migration {} is not in this build", id);
  if (!m->Rollback) return Failf("migration {} has no rollback", id);
  return m;
}

// One step of a run: `body` in a write transaction, which reads the applied records under the
// lock that its writes take, so that what it chooses is still true when it writes. `current`
// names the migration the step is about (the expected one until the body has chosen); a failure
// of the transaction itself (its begin waiting for the lock, its commit) is wrapped with it,
// while the body wraps its own failures.
[[nodiscard]] Status runStep(const db::Handle& db, const std::string& current,
                             const std::function<Status(const db::Handle&)>& body) {
  bool body_failed = false;
  Status st = lockedWrite(db, [&](const db::Handle& tx) -> Status {
    Status done = body(tx);
    body_failed = !done;
    return done;
  });
  if (!st && !body_failed) return Fail(MigrationError(current, st.error()));
  return st;
}

}  // namespace

std::string_view CauseText(const Error& cause) {
  return Is(cause, kCancelled) && cause.message == kCancelled.message ? kInterrupted
                                                                      : cause.message;
}

Error MigrationError(std::string_view id, const Error& cause) {
  return Wrap(cause, fmt::format("migration {}: {}", id, CauseText(cause)));
}

[[nodiscard]] Status SyncBaseSchema(const db::Handle& db) {
  Status st = schema::SyncAll(db, schema::BaseTables());
  if (!st)
    return Fail(Wrap(st.error(), fmt::format("sync base schema: {}", CauseText(st.error()))));
  return {};
}

namespace {

// A run's own failure outside any migration (waiting for the lock, reading the records): an
// interrupt says so.
Error runError(const Error& err) { return Wrap(err, std::string(CauseText(err))); }

}  // namespace

[[nodiscard]] std::expected<std::vector<Step>, Error> Up(const db::Handle& db,
                                                         std::span<const Migration> registry,
                                                         std::optional<std::string_view> to,
                                                         const RunOptions& options) {
  if (to && find(registry, *to) == nullptr) return Failf("unknown migration {}", *to);
  auto lock = internal::RunLock::Acquire(db, options.lock_timeout);
  if (!lock) return Fail(runError(lock.error()));
  if (Status st = prepare(db, registry, options); !st) return Fail(runError(st.error()));
  auto records = internal::ReadApplied(db, registry);
  if (!records) return Fail(runError(records.error()));
  // What this run knows is applied; each step reads the records again under the write lock.
  std::unordered_set<std::string> applied = idsOf(*records);

  std::vector<Step> steps;
  for (const Migration* expected = nextPending(registry, applied, to); expected != nullptr;
       expected = nextPending(registry, applied, to)) {
    std::string current = expected->ID;
    std::optional<Step> step;
    Status st = runStep(db, current, [&](const db::Handle& tx) -> Status {
      auto now = internal::ReadApplied(tx, registry);
      if (!now) return Fail(MigrationError(current, now.error()));
      applied = idsOf(*now);
      const Migration* m = nextPending(registry, applied, to);
      if (m == nullptr) return {};
      current = m->ID;
      const auto start = Clock::now();
      if (Status done = m->Migrate(tx); !done) return Fail(MigrationError(m->ID, done.error()));
      const auto duration = since(start);
      if (Status done = internal::RecordApplied(tx, m->ID, duration.count()); !done) {
        return Fail(MigrationError(m->ID, done.error()));
      }
      step = Step{m->ID, duration};
      return {};
    });
    if (!st) return Fail(st.error());
    if (!step) break;
    applied.insert(step->id);
    report(options, *step);
    steps.push_back(std::move(*step));
  }
  return steps;
}

[[nodiscard]] std::expected<std::vector<Step>, Error> Down(const db::Handle& db,
                                                           std::span<const Migration> registry,
                                                           int count, const RunOptions& options) {
  if (count < 1) return Failf("down needs a count of at least 1, not {}", count);
  auto lock = internal::RunLock::Acquire(db, options.lock_timeout);
  if (!lock) return Fail(runError(lock.error()));
  auto records = internal::ReadApplied(db, registry);
  if (!records) return Fail(runError(records.error()));

  std::vector<Step> steps;
  while (std::ssize(steps) < count && !records->empty()) {
    std::string current = records->back().id;
    std::optional<Step> step;
    Status st = runStep(db, current, [&](const db::Handle& tx) -> Status {
      auto now = internal::ReadApplied(tx, registry);
      if (!now) return Fail(MigrationError(current, now.error()));
      *records = std::move(*now);
      if (records->empty()) return {};
      // The first step checks every migration the run will undo before it changes anything.
      const std::size_t checked = steps.empty() ? static_cast<std::size_t>(count) : 1;
      for (std::size_t k = 0; k < checked && k < records->size(); ++k) {
        const internal::AppliedRecord& record = (*records)[records->size() - 1 - k];
        if (auto refused = rollbackTarget(registry, record.id); !refused) {
          return Fail(refused.error());
        }
      }
      const Migration* m = *rollbackTarget(registry, records->back().id);
      current = m->ID;
      const auto start = Clock::now();
      if (Status done = m->Rollback(tx); !done) return Fail(MigrationError(m->ID, done.error()));
      if (Status done = internal::ForgetApplied(tx, m->ID); !done) {
        return Fail(MigrationError(m->ID, done.error()));
      }
      step = Step{m->ID, since(start)};
      return {};
    });
    if (!st) return Fail(st.error());
    if (!step) break;
    records->pop_back();
    report(options, *step);
    steps.push_back(std::move(*step));
  }
  return steps;
}

}  // namespace dr::migrations
