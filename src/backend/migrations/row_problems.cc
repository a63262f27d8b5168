/*
 * Words the two outcomes for a row that cannot be read: an error that names it, or a tally that
 * Report writes to stderr as one line.
 */
#include "backend/migrations/internal/row_problems.h"

#include <fmt/format.h>

#include "backend/migrations/internal/script_blocks.h"

namespace dr::migrations::internal {

Error UnreadableRow(std::string_view table, std::string_view column, std::string_view id,
                    std::string_view cause) {
  return Errorf("{}.{} row {}: {}", table, column, id, cause);
}

void SkippedRows::Add(std::string_view table, std::string_view column, std::string_view id,
                      std::string_view cause) {
  // Later causes are dropped, so the text after "first:" belongs to the first row added.
  if (count == 0) first_cause = std::string(cause);
  ++count;
  if (named.size() < kNamed) named.push_back(fmt::format("{}.{} row {}", table, column, id));
}

std::optional<std::string> SkippedRows::Line() const {
  if (count == 0) return std::nullopt;
  // The list of names stops at kNamed while count goes on: 7 rows with 5 names end in ", ...".
  const bool more = count > static_cast<std::int64_t>(named.size());
  return fmt::format("{}: skipped {} unreadable row{}: {}{}; first: {}", migration, count,
                     count == 1 ? "" : "s", fmt::join(named, ", "), more ? ", ..." : "",
                     first_cause);
}

void SkippedRows::Report() const {
  if (auto line = Line()) LogToStderr(*line);
}

}  // namespace dr::migrations::internal
