#include "backend/shotmigration/backfill_command.h"

#include <fmt/format.h>

#include "backend/shotmigration/backfill.h"

namespace dr::shotmigration {
namespace {

constexpr int kReportIndent = 2;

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

void write(const std::function<void(std::string_view)>& sink, std::string_view text) {
  if (sink) sink(text);
}

Status commandError(std::string_view message) {
  return Failf("backfill-shots: {}", message);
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
  write(output.out, *text + "\n");
  write(output.err, summaryLine(*report));
  if (cancel.IsCancelled()) return commandError("interrupted");
  return {};
}

}  // namespace dr::shotmigration
