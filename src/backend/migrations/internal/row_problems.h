// Legacy rows that a data conversion cannot read (a stored value that is neither a text-array
// literal nor the JSON the column should hold, say). Every conversion treats such a row in one
// of two ways, and says which in its own comment:
//  - it skips the row and counts it: the row keeps its stored value, the conversion derives
//    nothing from it, and at the end of the run one line on standard error gives the count,
//    the first rows by table, column and id and the first cause (SkippedRows);
//  - or it stops on the row with one line that names it, "<table>.<column> row <id>: <cause>"
//    (UnreadableRow), where skipping would lose or corrupt what the row holds.
// Nothing here touches the database; SkippedRows is plain state owned by one run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace dr::migrations::internal {

// "<table>.<column> row <id>: <cause>".
[[nodiscard]] Error UnreadableRow(std::string_view table, std::string_view column,
                                  std::string_view id, std::string_view cause);

// The rows one run of a migration skipped.
struct SkippedRows {
  // How many skipped rows the line names.
  static constexpr std::size_t kNamed = 5;

  explicit SkippedRows(std::string migration_id) : migration(std::move(migration_id)) {}

  std::string migration;  // the migration's ID, which opens the line
  std::int64_t count = 0;
  std::vector<std::string> named;  // "<table>.<column> row <id>" of the first kNamed rows
  std::string first_cause;

  void Add(std::string_view table, std::string_view column, std::string_view id,
           std::string_view cause);
  // "<migration>: skipped <n> unreadable row(s): <named>, ...; first: <cause>", or nullopt when
  // nothing was skipped.
  std::optional<std::string> Line() const;
  // Writes Line() to standard error, when there is one.
  void Report() const;
};

}  // namespace dr::migrations::internal
