#include "backend/shotmigration/backfill_command.h"

#include <cstdlib>
#include <memory>

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "backend/db/db.h"
#include "backend/shotmigration/backfill.h"

namespace dr::shotmigration {
namespace {

constexpr int kReportIndent = 2;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::expected<db::Handle, Error> openDatabase(const std::string& flag) {
  std::string url = flag;
  if (url.empty()) {
    const char* env = std::getenv("DATABASE_URL");
    if (env == nullptr || *env == '\0') return Failf("no database: pass --database or set DATABASE_URL");
    url = env;
  }
  if (startsWith(url, "postgres://") || startsWith(url, "postgresql://") ||
      url.find('=') != std::string::npos) {
    return db::Handle::OpenPostgres(url);
  }
  for (std::string_view prefix : {"sqlite://", "sqlite:"}) {
    if (startsWith(url, prefix)) return db::Handle::OpenSqlite(url.substr(prefix.size()));
  }
  return db::Handle::OpenSqlite(url);
}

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

void writeLine(const std::function<void(std::string_view)>& sink, std::string_view text) {
  if (sink) sink(text);
}

}  // namespace

int RunBackfillCommand(const BackfillCommand& command, const CancelToken& cancel,
                       const CommandOutput& output) {
  const auto fail = [&output](const std::string& message) {
    writeLine(output.err, "backfill-shots: " + message + "\n");
    return 1;
  };
  auto db = openDatabase(command.database);
  if (!db) return fail(db.error().message);
  ProgressFn progress;
  if (output.progress) {
    progress = [&output](std::size_t done, std::size_t total, const SequenceResult& r) {
      writeLine(output.err, progressLine(done, total, r));
    };
  }
  auto report = RunBackfill(
      cancel, *db, Options{.DryRun = command.dry_run, .SequenceIDs = command.sequence_ids},
      progress);
  if (!report) return fail(report.error().message);
  auto text = ReportJSON(*report, command.pretty ? kReportIndent : 0);
  if (!text) return fail(text.error().message);
  writeLine(output.out, *text + "\n");
  writeLine(output.err, summaryLine(*report));
  if (cancel.IsCancelled()) return fail("interrupted: the report holds what was done");
  return 0;
}

void AddBackfillShotsCommand(CLI::App& app, const CancelToken& cancel, int& exit_status) {
  auto command = std::make_shared<BackfillCommand>();
  CLI::App* sub = app.add_subcommand(
      "backfill-shots", "Convert legacy storyboard sequences into storyboards of shots");
  sub->add_flag("--dry-run", command->dry_run,
                "Run every step and roll each sequence back: report what a real run would do");
  sub->add_option("--sequence", command->sequence_ids, "Only this sequence id (repeatable)");
  sub->add_option("--database", command->database,
                  "postgres:// URI or SQLite file (default: DATABASE_URL)");
  sub->add_flag("--pretty", command->pretty, "Indent the report");
  sub->callback([command, cancel, &exit_status] {
    const CommandOutput output{
        .out = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
        .err = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); },
        .progress = ::isatty(STDERR_FILENO) == 1};
    exit_status = RunBackfillCommand(*command, cancel, output);
    std::fflush(stdout);
  });
}

}  // namespace dr::shotmigration
