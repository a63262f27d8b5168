// backend-admin migrate {status,up,down}: the schema migration runner for operators.
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>

#include "backend/admin/command.h"
#include "backend/admin/whole_number.h"
#include "backend/migrations/runner.h"
#include "base/strings.h"

namespace dr::admin {
namespace {

// --lock-timeout, in seconds: the default and the largest value taken.
constexpr int kDefaultLockTimeoutSeconds = 60;
// One day, 86400 seconds; the help text and the refusal of --lock-timeout are both built from this
// constant, so they follow it when it changes.
constexpr int kMaxLockTimeoutSeconds = 24 * 60 * 60;

// One instance serves all three subcommands. The initial values are what a run uses when the
// matching option is left out.
struct MigrateOptions {
  int lock_timeout_seconds = kDefaultLockTimeoutSeconds;
  // Unset means no stopping point, so up applies whatever is pending.
  std::optional<std::string> to;
  // Held in 64 bits so that a count beyond the range of int still parses; down() narrows it.
  std::int64_t count = 1;
  bool json = false;
  bool ignore_unknown = false;
};

// Turns the parsed options into what the runner takes. The step callback keeps `verb` as a view,
// so its text must outlive the run; both callers pass a string literal.
migrations::RunOptions runOptions(const CommandContext& context, const MigrateOptions& options,
                                  std::string_view verb) {
  return migrations::RunOptions{
      .lock_timeout = std::chrono::seconds(options.lock_timeout_seconds),
      .on_step =
          [&err = context.env.err, verb](const migrations::Step& step) {
            // Flushed for each step, so that an operator sees every migration as it ends and not
            // only when a long run is over.
            err << fmt::format("{} {} in {} ms\n", verb, step.id, step.duration.count())
                << std::flush;
          },
      .ignore_unknown = options.ignore_unknown,
  };
}

[[nodiscard]] Status up(const CommandContext& context, const MigrateOptions& options) {
  // Only up may create a SQLite file. With a mistyped path, down and status fail instead of
  // leaving a new database behind.
  auto db = OpenDatabase(context, db::SqliteCreate::kIfMissing);
  if (!db) return Fail(db.error());
  // A view into `options`, which outlives the call below.
  std::optional<std::string_view> to;
  if (options.to) to = *options.to;
  auto steps =
      migrations::Up(*db, context.env.registry, to, runOptions(context, options, "applied"));
  // Tested before the general failure, so that only this kind of error gets the hint about the
  // flag; other errors are returned as they came.
  if (!steps && Is(steps.error(), migrations::kUnknownApplied)) {
    return Failf("{}; --ignore-unknown applies the pending ones anyway", steps.error().message);
  }
  if (!steps) return Fail(steps.error());
  return {};
}

// Clamps the count before narrowing it: 5000000000 becomes 2147483647 and does not wrap to some
// unrelated number. Zero and negative counts never get here from the command line, as the option's
// check starts at 1.
[[nodiscard]] Status down(const CommandContext& context, const MigrateOptions& options) {
  auto db = OpenDatabase(context, db::SqliteCreate::kNever);
  if (!db) return Fail(db.error());
  // More than there can ever be applied means all of them.
  const int count = static_cast<int>(std::min<std::int64_t>(options.count, INT_MAX));
  auto steps = migrations::Down(*db, context.env.registry, count,
                                runOptions(context, options, "rolled back"));
  if (!steps) return Fail(steps.error());
  return {};
}

// Takes no run options, so the lock timeout plays no part here.
[[nodiscard]] Status status(const CommandContext& context, const MigrateOptions& options) {
  auto db = OpenDatabase(context, db::SqliteCreate::kNever);
  if (!db) return Fail(db.error());
  auto entries = migrations::ListStatus(*db, context.env.registry);
  if (!entries) return Fail(entries.error());
  return WriteOutput(context, options.json ? migrations::FormatStatusJson(*entries)
                                           : migrations::FormatStatusText(*entries));
}

}  // namespace

// Parsing only selects the work: each callback stores a closure in `context.action`, and the
// database is opened when that closure is called. `context` is captured by reference, so it must
// outlive both `app` and the action.
void AddMigrateCommand(CLI::App& app, CommandContext& context) {
  // Shared by the callbacks below, which run while `app` parses; lives as long as the app.
  auto options = std::make_shared<MigrateOptions>();
  CLI::App* migrate = app.add_subcommand("migrate", "Apply, roll back or list schema migrations");
  // Exactly one subcommand is required, so a bare `migrate` is refused and a successful parse
  // selects one action.
  migrate->require_subcommand(1);
  migrate
      ->add_option("--lock-timeout", options->lock_timeout_seconds,
                   fmt::format("Seconds to wait for another migration run, 1 to {} (one day); "
                               "default {}. SIGINT or SIGTERM ends the wait at once",
                               kMaxLockTimeoutSeconds, kDefaultLockTimeoutSeconds))
      ->type_name("SECONDS")
      ->check(WholeNumber(
          1, kMaxLockTimeoutSeconds,
          fmt::format("a whole number of seconds from 1 to {} (one day)", kMaxLockTimeoutSeconds)));

  CLI::App* status_cmd = migrate->add_subcommand(
      "status", "List every migration as applied (with its time), pending or unknown");
  status_cmd->add_flag("--json", options->json, "Print the list as JSON");
  // The inner closure copies the shared pointer, which keeps the options alive for as long as the
  // action exists.
  status_cmd->callback([&context, options] {
    context.action = [&context, options] { return status(context, *options); };
  });

  CLI::App* up_cmd =
      migrate->add_subcommand("up",
                              "Apply every pending migration in registration order (creates a "
                              "SQLite database file that does not exist yet)");
  up_cmd->add_option("--to", options->to, "Stop after this migration ID")
      ->type_name("ID")
      ->check(CLI::Validator(
          [](const std::string& id) {
            // CLI11 reads an empty result as acceptance, so a blank ID is refused while parsing
            // and never reaches the runner.
            return IsBlank(id) ? std::string("needs a migration ID") : std::string();
          },
          ""));
  up_cmd->add_flag("--ignore-unknown", options->ignore_unknown,
                   "Go on when the database holds migrations this build does not know (a newer "
                   "build applied them); without it up refuses");
  up_cmd->callback([&context, options] {
    context.action = [&context, options] { return up(context, *options); };
  });

  CLI::App* down_cmd =
      migrate->add_subcommand("down", "Roll back the last N applied migrations, latest first");
  // Without leading dashes CLI11 takes this as a positional argument: `migrate down 3`.
  down_cmd->add_option("N", options->count, "How many to roll back, 1 or more (default 1)")
      ->check(
          WholeNumber(1, std::numeric_limits<std::int64_t>::max(), "a whole number, 1 or more"));
  down_cmd->callback([&context, options] {
    context.action = [&context, options] { return down(context, *options); };
  });
}

}  // namespace dr::admin
