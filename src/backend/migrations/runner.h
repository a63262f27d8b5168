// The migration runner: applies a registry's migrations to a database and undoes them, and
// records which are applied in a table of its own (schema_migrations: id, applied time,
// duration in milliseconds).
//
// Up synchronises the base schema, then applies every entry not yet recorded, in the
// registry's order (an entry added later between applied ones is applied too), optionally
// stopping after a given ID. Each migration and its record are one transaction: a failing one
// leaves neither, ends the run with "migration <ID>: <error>" and keeps those before it. A run
// whose token fires stops with "migration <ID>: interrupted", or "interrupted" before its
// first migration (waiting for the lock).
// Down undoes the last N applied, latest first, each with its record in one transaction; it
// refuses before changing anything when one of them has no rollback ("migration <ID> has no
// rollback") or is not in the registry ("migration <ID> is not in this build").
//
// Concurrent runs: on PostgreSQL a run holds a session advisory lock and a second run waits
// for it up to the lock timeout ("another migration run holds the lock"); on SQLite each step
// runs under BEGIN IMMEDIATE, waiting up to the same timeout for the other writer. On both, a
// step reads the applied records inside the write transaction it then writes in, and chooses
// there: up the first pending entry, down the latest applied one (down checks the last N for a
// rollback in its first step). So two runs started together both finish, each migration is
// applied once, and an up and a down at once leave the applied ones as either order would.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/db.h"
#include "backend/migrations/migration.h"
#include "base/error.h"
#include "base/timestamp.h"

namespace dr::migrations {

// The table of applied migrations.
inline constexpr std::string_view kAppliedTable = "schema_migrations";
// The lock error, when another run holds the lock longer than the lock timeout.
inline constexpr std::string_view kLockHeld = "another migration run holds the lock";
// Up's refusal of a database with applied migrations that the registry lacks (a newer build
// wrote them): "the database holds migrations this build does not know: <ID>, <ID>".
inline const Error kUnknownApplied{"unknown applied migrations", "migrations.unknown_applied"};

// One migration applied or rolled back by a run.
struct Step {
  std::string id;
  std::chrono::milliseconds duration{0};
};

struct RunOptions {
  // How long to wait for another run's lock.
  std::chrono::milliseconds lock_timeout{std::chrono::seconds(60)};
  // Called after each step is committed (for progress lines).
  std::function<void(const Step&)> on_step;
  // Up: apply the pending entries although the database holds applied migrations that the
  // registry does not know (else up refuses with kUnknownApplied before changing anything).
  bool ignore_unknown = false;
};

// Every table of schema::BaseTables(), created or brought up to its declaration, as the
// backend does at start. Errors: "sync base schema: <error>".
[[nodiscard]] Status SyncBaseSchema(const db::Handle& db);

// What a run says when its token fired.
inline constexpr std::string_view kInterrupted = "interrupted";

// A cause as the runner prints it: kInterrupted for the bare kCancelled, else its message.
std::string_view CauseText(const Error& cause);

// A migration's failure as the runner reports it: "migration <ID>: <cause>" (CauseText), also
// when the migration's transaction failed to begin (waiting for the lock) or to commit.
Error MigrationError(std::string_view id, const Error& cause);

// Applies the pending entries of `registry` in order; with `to`, stops after that entry (an
// ID the registry lacks: "unknown migration <ID>"). Refuses a database with applied migrations
// the registry does not know, unless options.ignore_unknown. Returns the applied steps.
[[nodiscard]] std::expected<std::vector<Step>, Error> Up(const db::Handle& db,
                                                         std::span<const Migration> registry,
                                                         std::optional<std::string_view> to,
                                                         const RunOptions& options);

// Rolls back the last `count` (at least 1) applied migrations, latest first; fewer when fewer
// are applied. Returns the rolled-back steps.
[[nodiscard]] std::expected<std::vector<Step>, Error> Down(const db::Handle& db,
                                                           std::span<const Migration> registry,
                                                           int count, const RunOptions& options);

enum class MigrationState { kApplied, kPending, kUnknown };

// "applied", "pending" or "unknown".
std::string_view StateName(MigrationState state);

struct MigrationStatus {
  std::string id;
  MigrationState state = MigrationState::kPending;
  std::optional<Timestamp> applied_at;  // applied and unknown entries
  std::optional<std::int64_t> duration_ms;
};

// Every registry entry as applied or pending, in registry order, then the recorded IDs the
// registry does not know, as unknown, in the order they were applied. Changes nothing (a
// database without the applied table has everything pending).
[[nodiscard]] std::expected<std::vector<MigrationStatus>, Error> ListStatus(
    const db::Handle& db, std::span<const Migration> registry);

// One line per entry: state, ID and, when applied, the time (RFC 3339, UTC).
std::string FormatStatusText(std::span<const MigrationStatus> entries);
// {"migrations":[{"id":...,"state":...,"applied_at":...,"duration_ms":...},...]}; the two
// last keys are null for pending entries.
std::string FormatStatusJson(std::span<const MigrationStatus> entries);

}  // namespace dr::migrations
