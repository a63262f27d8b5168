// One open connection of either engine, behind the handle. Not for callers of the layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/rows.h"
#include "base/error.h"
#include "process/cancel.h"

namespace dr::db {
enum class Engine;
enum class SqliteCreate;
}

namespace dr::db::internal {

struct Result {
  Rows rows;
  std::int64_t affected = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Engine engine() const = 0;
  // Runs one statement with "?" placeholders. The caller holds `mu`. When `cancel` is given and
  // fires while the statement runs, the statement is interrupted and fails with kCancelled.
  [[nodiscard]] virtual std::expected<Result, Error> Run(std::string_view sql, const Args& args,
                                                         const CancelToken* cancel) = 0;
  // How long a statement waits for another connection's lock (SQLite); the caller holds `mu`.
  virtual void SetBusyTimeout(std::chrono::milliseconds) {}

  // Held for each statement, and by a transaction for its whole callback.
  std::recursive_mutex mu;
  // Open transactions on this connection (savepoints beyond the first); guarded by `mu`.
  int tx_depth = 0;
};

[[nodiscard]] std::expected<std::shared_ptr<Connection>, Error> OpenSqliteConnection(
    const std::string& path, SqliteCreate create);
[[nodiscard]] std::expected<std::shared_ptr<Connection>, Error> OpenPostgresConnection(
    const std::string& conninfo);

}  // namespace dr::db::internal
