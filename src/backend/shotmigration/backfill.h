// The shot backfill: converts legacy storyboard sequences into canonical storyboards of shots.
// Per scene one directing intent; per sequence one storyboard (cutover state "shadow"), one
// audit row and, per panel, a shot with its storyboard membership, entity references, at most
// one performance intent and a shot media row for every URL that resolves to a media asset.
//
// Every id is deterministic and every write an insert with a conflict rule, and the rows an
// earlier run wrote that this one no longer writes are removed (stale_rows.h), so a second run
// converges on the rows a first run over the same data writes. Sequences run one at a time on
// each connection, each in its own transaction (a savepoint when the handle is already in one,
// as in 087 under the runner: then nothing is committed before the outer transaction is, and
// its rollback takes every sequence with it); a dry run rolls each one back at its end, so its
// report tells what a real run would do and the database is unchanged.
//
// Failure: RunBackfill fails only when the sequences cannot be listed (or, with several jobs,
// a connection cannot be opened). A sequence without an
// owner fails with "ownership_unresolved" and writes nothing; any database or metadata error
// rolls its sequence back and is reported, with its text, in that sequence's result. A cancelled
// token makes every remaining statement fail with "context canceled", so the remaining
// sequences fail one by one and the report of the run is still returned. Legacy rows are never
// changed.
#pragma once

#include <expected>

#include "backend/db/db.h"
#include "backend/shotmigration/ids.h"
#include "backend/shotmigration/report.h"
#include "backend/shotmigration/sequence.h"
#include "base/error.h"
#include "process/cancel.h"

namespace dr::shotmigration {

// The error that ends a dry run's transaction (and so rolls it back).
inline const Error kDryRunRollback{"shotmigration: dry run rollback", "shotmigration.dry_run"};

// Called after each sequence with its position (from 1), the number listed and its result;
// with several jobs, from their threads one call at a time.
using ProgressFn = std::function<void(std::size_t, std::size_t, const SequenceResult&)>;

// Opens another connection to the database of the run (for Options::Jobs).
using ConnectFn = std::function<std::expected<db::Handle, Error>()>;

// Scenes are visited in ascending scene id, and each scene's sequences in ascending id; the
// report lists them in that order. With Options::Jobs above 1 on PostgreSQL, `connect` opens
// Jobs - 1 more connections and the scenes are shared out among them as each finishes one (a
// scene's sequences stay on one connection, in order, so its directing intent is decided and
// written as in a one-connection run); the report is the same. A connection that cannot be
// opened fails the run before any sequence ("open connection: <cause>"). SQLite runs one job.
[[nodiscard]] std::expected<Report, Error> RunBackfill(const CancelToken& ctx, const db::Handle& db,
                                                       const Options& options,
                                                       const ProgressFn& progress = {},
                                                       const ConnectFn& connect = {});

// The backfill of one loaded live sequence, as RunBackfill with only its id runs it (the scene's
// directing intent decided over this sequence alone), never as a dry run: 087 converts its
// sequences one at a time this way.
SequenceResult BackfillSequence(const db::Handle& db, const StoryboardSequence& sequence);

}  // namespace dr::shotmigration
