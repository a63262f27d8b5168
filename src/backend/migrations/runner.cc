#include "backend/migrations/runner.h"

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

// The applied table and the base schema, before the first migration.
[[nodiscard]] Status prepare(const db::Handle& db) {
  return lockedWrite(db, [](const db::Handle& tx) -> Status {
    if (Status st = schema::Sync(tx, internal::AppliedTable()); !st) return st;
    return SyncBaseSchema(tx);
  });
}

// Applies one migration and records it, unless another run recorded it first.
[[nodiscard]] std::expected<std::optional<Step>, Error> applyOne(const db::Handle& db,
                                                                 const Migration& m) {
  std::optional<Step> step;
  Status st = lockedWrite(db, [&](const db::Handle& tx) -> Status {
    auto applied = internal::IsApplied(tx, m.ID);
    if (!applied) return Fail(applied.error());
    if (*applied) return {};
    const auto start = Clock::now();
    if (Status done = m.Migrate(tx); !done) return Fail(MigrationError(m.ID, done.error()));
    const auto duration = since(start);
    if (Status done = internal::RecordApplied(tx, m.ID, duration.count()); !done) {
      return Fail(MigrationError(m.ID, done.error()));
    }
    step = Step{m.ID, duration};
    return {};
  });
  if (!st) return Fail(st.error());
  return step;
}

// Rolls one migration back and forgets its record, unless another run did so first.
[[nodiscard]] std::expected<std::optional<Step>, Error> rollBackOne(const db::Handle& db,
                                                                    const Migration& m) {
  std::optional<Step> step;
  Status st = lockedWrite(db, [&](const db::Handle& tx) -> Status {
    auto applied = internal::IsApplied(tx, m.ID);
    if (!applied) return Fail(applied.error());
    if (!*applied) return {};
    const auto start = Clock::now();
    if (Status done = m.Rollback(tx); !done) return Fail(MigrationError(m.ID, done.error()));
    if (Status done = internal::ForgetApplied(tx, m.ID); !done) {
      return Fail(MigrationError(m.ID, done.error()));
    }
    step = Step{m.ID, since(start)};
    return {};
  });
  if (!st) return Fail(st.error());
  return step;
}

const Migration* find(std::span<const Migration> registry, std::string_view id) {
  auto it = std::find_if(registry.begin(), registry.end(),
                         [&](const Migration& m) { return m.ID == id; });
  return it == registry.end() ? nullptr : &*it;
}

void report(const RunOptions& options, const Step& step) {
  if (options.on_step) options.on_step(step);
}

}  // namespace

Error MigrationError(std::string_view id, const Error& cause) {
  return Wrap(cause, "migration " + std::string(id) + ": " + cause.message);
}

[[nodiscard]] Status SyncBaseSchema(const db::Handle& db) {
  Status st = schema::SyncAll(db, schema::BaseTables());
  if (!st) return Fail(Wrap(st.error(), "sync base schema: " + st.error().message));
  return {};
}

[[nodiscard]] std::expected<std::vector<Step>, Error> Up(const db::Handle& db,
                                                         std::span<const Migration> registry,
                                                         std::optional<std::string_view> to,
                                                         const RunOptions& options) {
  if (to && find(registry, *to) == nullptr) return Failf("unknown migration {}", *to);
  auto lock = internal::RunLock::Acquire(db, options.lock_timeout);
  if (!lock) return Fail(lock.error());
  if (Status st = prepare(db); !st) return Fail(st.error());

  auto records = internal::ReadApplied(db, registry);
  if (!records) return Fail(records.error());
  std::unordered_set<std::string> applied;
  for (const auto& record : *records) applied.insert(record.id);

  std::vector<Step> steps;
  for (const Migration& m : registry) {
    if (!applied.contains(m.ID)) {
      auto step = applyOne(db, m);
      if (!step) return Fail(step.error());
      if (*step) {
        report(options, **step);
        steps.push_back(std::move(**step));
      }
    }
    if (to && m.ID == *to) break;
  }
  return steps;
}

[[nodiscard]] std::expected<std::vector<Step>, Error> Down(const db::Handle& db,
                                                           std::span<const Migration> registry,
                                                           int count, const RunOptions& options) {
  if (count < 1) return Failf("down needs a count of at least 1, not {}", count);
  auto lock = internal::RunLock::Acquire(db, options.lock_timeout);
  if (!lock) return Fail(lock.error());
  auto records = internal::ReadApplied(db, registry);
  if (!records) return Fail(records.error());

  // The last `count` applied, latest first; all checked before anything changes.
  std::vector<const Migration*> targets;
  for (auto it = records->rbegin(); it != records->rend() && std::ssize(targets) < count; ++it) {
    const Migration* m = find(registry, it->id);
    if (m == nullptr) return Failf("migration {} is not in this build", it->id);
    if (!m->Rollback) return Failf("migration {} has no rollback", it->id);
    targets.push_back(m);
  }

  std::vector<Step> steps;
  for (const Migration* m : targets) {
    auto step = rollBackOne(db, *m);
    if (!step) return Fail(step.error());
    if (*step) {
      report(options, **step);
      steps.push_back(std::move(**step));
    }
  }
  return steps;
}

}  // namespace dr::migrations
