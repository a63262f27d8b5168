// The database layer: one handle over two engines, SQLite (a file, the embedded default) and
// PostgreSQL (a libpq connection string).
//
// Statements take "?" placeholders and bound values only; table and column names come from the
// caller's constants, never from data (Insert checks the names it is given). Every statement
// first checks the handle's cancellation token and fails with "context canceled" once it is
// cancelled; a token that fires while a statement runs interrupts it with the same error. A
// failing statement returns the engine's own message as one error line; nothing is logged. A
// PostgreSQL connection that the server dropped is opened again by the next statement outside
// a transaction. Copies of a handle share one connection: statements on it are serialised and a
// transaction holds it for its whole callback, so a handle may be shared between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/insert.h"
#include "backend/db/placeholders.h"
#include "backend/db/rows.h"
#include "base/column_value.h"
#include "base/error.h"
#include "process/cancel.h"

namespace dr::db {

enum class Engine { kSqlite, kPostgres };

// "sqlite" or "postgres".
std::string_view DialectName(Engine engine);

// A statement started after the handle's token was cancelled fails with kCancelled
// (process/cancel.h), the error of every cancelled operation.
using ::dr::kCancelled;
// The kind of an insert or update that broke a unique or primary-key rule.
inline const Error kUniqueViolation{"unique violation", "db.unique_violation"};

namespace internal {
class Connection;
}

// Whether opening a SQLite database may create its file. With kNever a missing file fails
// with "database file <path> does not exist" (kNoDatabaseFile) and nothing is created.
enum class SqliteCreate { kIfMissing, kNever };
inline const Error kNoDatabaseFile{"database file does not exist", "db.no_database_file"};

class Handle {
 public:
  // Opens (creating when missing) the SQLite database file at `path`, with foreign keys on. The
  // path is a file name, never a URI ("file:x" is the file ./file:x). Errors name the file:
  // "sqlite: open <path>: <reason>", also for a file that is not a database.
  [[nodiscard]] static std::expected<Handle, Error> OpenSqlite(
      const std::string& path, SqliteCreate create = SqliteCreate::kIfMissing);
  // Connects to PostgreSQL. `conninfo` is a libpq keyword/value string or URI; neither it nor
  // its password appears in an error message, also where libpq quotes a piece of it
  // (connection_secrets.h).
  [[nodiscard]] static std::expected<Handle, Error> OpenPostgres(const std::string& conninfo);
  // `create` applies to SQLite only.
  [[nodiscard]] static std::expected<Handle, Error> Open(
      Engine engine, const std::string& target, SqliteCreate create = SqliteCreate::kIfMissing);

  Engine engine() const;
  // "sqlite" or "postgres": migrations branch on it.
  std::string_view Dialect() const { return DialectName(engine()); }
  bool IsSqlite() const { return engine() == Engine::kSqlite; }
  bool IsPostgres() const { return engine() == Engine::kPostgres; }

  // The same connection, bound to `cancel` (CancelToken::Background() for work that must not
  // stop with the caller).
  Handle WithCancel(CancelToken cancel) const;

  // SQLite: how long a statement of this connection (all copies of the handle) waits for
  // another connection's lock before it fails with "database is locked"; 5 s when opened. The
  // wait ends at once, with kCancelled, when the statement's token fires. PostgreSQL: no effect.
  void SetBusyTimeout(std::chrono::milliseconds wait) const;

  // Runs one statement; returns the number of rows it changed (0 for other statements).
  [[nodiscard]] std::expected<std::int64_t, Error> Exec(std::string_view sql,
                                                        const Args& args = {}) const;
  // Runs one statement and returns its rows.
  [[nodiscard]] std::expected<Rows, Error> Query(std::string_view sql,
                                                 const Args& args = {}) const;
  // Inserts the statement's rows, with its conflict rule; returns the number of rows written.
  [[nodiscard]] std::expected<std::int64_t, Error> Insert(const InsertStatement& insert) const;

  // Runs `body` in a transaction: commit when it succeeds, roll back when it fails (its error is
  // returned unchanged, so sentinel kinds survive). A transaction started while one is open on
  // the same connection becomes a savepoint, so transactions nest. `body` receives this handle;
  // other threads wait for the connection until the transaction ends. A token cancelled by the
  // end of `body` rolls the transaction back with kCancelled.
  [[nodiscard]] Status Transaction(const std::function<Status(const Handle&)>& body) const;
  // Transaction that takes the write lock when it begins: on SQLite the outermost one starts
  // with BEGIN IMMEDIATE (waiting up to the busy timeout for another writer), so what `body`
  // reads cannot be changed by another connection before it commits. On PostgreSQL, and when
  // nested, the same as Transaction.
  [[nodiscard]] Status WriteTransaction(const std::function<Status(const Handle&)>& body) const;

  // Whether a table (or a column of it) exists: on PostgreSQL in the current schema.
  [[nodiscard]] std::expected<bool, Error> HasTable(std::string_view table) const;
  [[nodiscard]] std::expected<bool, Error> HasColumn(std::string_view table,
                                                     std::string_view column) const;

 private:
  Handle(std::shared_ptr<internal::Connection> conn, CancelToken cancel);
  [[nodiscard]] Status checkCancelled() const;
  [[nodiscard]] Status transaction(const std::function<Status(const Handle&)>& body,
                                   bool immediate) const;

  std::shared_ptr<internal::Connection> conn_;
  CancelToken cancel_;
};

}  // namespace dr::db
