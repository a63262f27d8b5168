/*
 * Runs the shot backfill and turns its Report into JSON on `out`, progress and summary lines on
 * `err`, and one Status for the caller. The order matters: an error from RunBackfill or from
 * ReportJSON returns before the report and summary are written; otherwise the report comes first,
 * then the summary, and only then is the outcome chosen. A report that could not be written
 * outranks a fired token, which outranks failed or missing sequences.
 */
#include "backend/shotmigration/backfill_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unordered_set>

#include "backend/shotmigration/backfill.h"
#include "backend/shotmigration/reasons.h"

namespace dr::shotmigration {
namespace {

constexpr int kReportIndent = 2;
// How many sequence IDs a failure line names; the report has them all.
constexpr std::size_t kListedIds = 20;

std::string progressLine(std::size_t done, std::size_t total, const SequenceResult& r) {
  std::string line = fmt::format("[{}/{}] {} {}, {} shots", done, total, r.sequence_id, r.status,
                                 r.counters.shots_created);
  if (!r.error.empty()) line += ": " + r.error;
  return line + "\n";
}

std::string summaryLine(const Report& report) {
  return fmt::format("scanned {}: {} verified, {} need review, {} failed\n",
                     report.sequences_scanned, report.verified, report.needs_manual_review,
                     report.failed);
}

// Calling an empty std::function throws, so the check lets a caller leave `err` unset and just
// lose these lines.
void write(const std::function<void(std::string_view)>& sink, std::string_view text) {
  if (sink) sink(text);
}

Status commandError(std::string_view message) {
  return Failf("backfill-shots: {}", message);
}

// The --sequence IDs that the run did not find (absent or soft-deleted), once each, in the
// order given.
std::vector<std::string> notFound(const BackfillCommand& command, const Report& report) {
  std::unordered_set<std::string> seen;
  for (const SequenceResult& r : report.sequences) seen.insert(r.sequence_id);
  std::vector<std::string> missing;
  for (const std::string& id : command.sequence_ids) {
    // `seen` starts with the reported IDs and also takes in each missing one, so insert succeeds
    // once per missing ID. With seq-abc reported, {seq-abc, seq-nope, seq-nope} gives {seq-nope}.
    if (seen.insert(id).second) missing.push_back(id);
  }
  return missing;
}

std::vector<std::string> failedIds(const Report& report) {
  std::vector<std::string> ids;
  for (const SequenceResult& r : report.sequences) {
    if (r.status == kStatusFailed) ids.push_back(r.sequence_id);
  }
  return ids;
}

// Up to kListedIds of `ids`, then how many more there are (`where` tells where they are).
std::string idList(const std::vector<std::string>& ids, std::string_view where = "") {
  // Exactly 20 IDs are still listed in full; 22 give the first 20 and "and 2 more".
  if (ids.size() <= kListedIds) return fmt::format("{}", fmt::join(ids, ", "));
  return fmt::format("{} and {} more{}", fmt::join(ids.begin(), ids.begin() + kListedIds, ", "),
                     ids.size() - kListedIds, where);
}

// kSequencesFailed when some sequences failed or some selected IDs were not found.
Status completedRunStatus(const BackfillCommand& command, const Report& report,
                          const CommandOutput& output) {
  const std::vector<std::string> missing = notFound(command, report);
  const std::vector<std::string> failed = failedIds(report);
  const std::string missing_line =
      missing.empty() ? "" : "backfill-shots: sequences not found: " + idList(missing);
  if (failed.empty()) {
    if (missing.empty()) return {};
    return Fail(Wrap(kSequencesFailed, missing_line));
  }
  // The returned error has room for the failed IDs only, so the missing ones go to `err`. Without
  // failures the missing line is itself the error and is not printed here.
  if (!missing.empty()) write(output.err, missing_line + "\n");
  return Fail(Wrap(kSequencesFailed,
                   fmt::format("backfill-shots: {} sequence{} failed: {}", failed.size(),
                               failed.size() == 1 ? "" : "s", idList(failed, " (in the report)"))));
}

}  // namespace

Status RunBackfillCommand(const db::Handle& db, const BackfillCommand& command,
                          const CancelToken& cancel, const CommandOutput& output) {
  ProgressFn progress;
  if (output.progress) {
    progress = [&output](std::size_t done, std::size_t total, const SequenceResult& r) {
      write(output.err, progressLine(done, total, r));
    };
  }
  auto report = RunBackfill(
      cancel, db,
      Options{.DryRun = command.dry_run, .SequenceIDs = command.sequence_ids, .Jobs = command.jobs},
      progress, command.connect);
  if (!report) return commandError(report.error().message);
  auto text = ReportJSON(*report, command.pretty ? kReportIndent : 0);
  if (!text) return commandError(text.error().message);
  // The status is held back so that the summary is written even when the report was not. An unset
  // `out` counts as written.
  Status written = output.out ? output.out(*text + "\n") : Status{};
  write(output.err, summaryLine(*report));
  if (!written) return commandError("write the report: " + written.error().message);
  // Tested before completedRunStatus, which would otherwise present the sequences stopped by the
  // token as ordinary failures.
  if (cancel.IsCancelled()) return commandError("interrupted");
  return completedRunStatus(command, *report, output);
}

}  // namespace dr::shotmigration
