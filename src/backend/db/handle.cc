/*
 * Runs statements, inserts and transactions through a connection that several handles may share,
 * on SQLite or PostgreSQL. Exec and Query check the handle's cancel token, lock the connection's
 * mutex and pass the statement and token to Run; Insert and the schema lookups are built on those
 * two. A transaction keeps the mutex locked from its begin to its end, with the body called in
 * between. The connection's tx_depth tells a nested call to open a savepoint instead of a second
 * transaction.
 */
#include <fmt/format.h>

#include "backend/db/connection.h"
#include "backend/db/db.h"

namespace dr::db {
namespace {

// Statements that open and close a transaction, or a savepoint at depth > 0.
struct TxStatements {
  std::string begin;
  std::string commit;
  std::vector<std::string> rollback;
};

// `immediate` matters only at depth 0, as a savepoint lives inside a transaction that has already
// begun. The depth in the name keeps nested levels apart: depth 2 gives "SAVEPOINT
// dr_savepoint_2".
TxStatements txStatements(int depth, bool immediate) {
  if (depth == 0) return {immediate ? "BEGIN IMMEDIATE" : "BEGIN", "COMMIT", {"ROLLBACK"}};
  const std::string name = fmt::format("dr_savepoint_{}", depth);
  // ROLLBACK TO undoes the work but leaves the savepoint in place, so the RELEASE after it is what
  // removes it.
  return {"SAVEPOINT " + name, "RELEASE SAVEPOINT " + name,
          {"ROLLBACK TO SAVEPOINT " + name, "RELEASE SAVEPOINT " + name}};
}

// Rolls back an open transaction when the body leaves without finishing it (an exception),
// and keeps the connection's depth right on every way out.
class TxScope {
 public:
  TxScope(internal::Connection& conn, const TxStatements& statements)
      : conn_(conn), statements_(statements) {
    // From here on, a nested transaction on this connection sees a depth above 0 and takes a
    // savepoint.
    ++conn_.tx_depth;
  }
  ~TxScope() {
    if (open_) RollBack();
    --conn_.tx_depth;
  }
  TxScope(const TxScope&) = delete;
  TxScope& operator=(const TxScope&) = delete;

  void RollBack() {
    // Cleared first, so that the destructor doesn't roll back a second time.
    open_ = false;
    // No token is passed, as the rollback often runs because the token was cancelled. Errors are
    // dropped: the failure that led here is the one to report.
    for (const auto& sql : statements_.rollback) (void)conn_.Run(sql, {}, nullptr);
  }
  [[nodiscard]] Status Commit() {
    open_ = false;
    auto done = conn_.Run(statements_.commit, {}, nullptr);
    if (done) return {};
    // A failed COMMIT can leave SQLite's transaction open; a failed RELEASE keeps the savepoint.
    for (const auto& sql : statements_.rollback) (void)conn_.Run(sql, {}, nullptr);
    return Fail(done.error());
  }

 private:
  internal::Connection& conn_;
  // A reference, so the statements must outlive the scope; transaction() declares them first.
  const TxStatements& statements_;
  bool open_ = true;
};

}  // namespace

std::string_view DialectName(Engine engine) {
  return engine == Engine::kSqlite ? "sqlite" : "postgres";
}

Handle::Handle(std::shared_ptr<internal::Connection> conn, CancelToken cancel)
    : conn_(std::move(conn)), cancel_(std::move(cancel)) {}

std::expected<Handle, Error> Handle::OpenSqlite(const std::string& path, SqliteCreate create) {
  auto conn = internal::OpenSqliteConnection(path, create);
  if (!conn) return Fail(conn.error());
  return Handle(std::move(*conn), CancelToken::Background());
}

std::expected<Handle, Error> Handle::OpenPostgres(const std::string& conninfo) {
  auto conn = internal::OpenPostgresConnection(conninfo);
  if (!conn) return Fail(conn.error());
  return Handle(std::move(*conn), CancelToken::Background());
}

std::expected<Handle, Error> Handle::Open(Engine engine, const std::string& target,
                                          SqliteCreate create) {
  return engine == Engine::kSqlite ? OpenSqlite(target, create) : OpenPostgres(target);
}

Engine Handle::engine() const { return conn_->engine(); }

Handle Handle::WithCancel(CancelToken cancel) const { return Handle(conn_, std::move(cancel)); }

// The wait belongs to the connection, so it changes for each handle that shares it.
void Handle::SetBusyTimeout(std::chrono::milliseconds wait) const {
  std::lock_guard lock(conn_->mu);
  conn_->SetBusyTimeout(wait);
}

Status Handle::checkCancelled() const {
  if (cancel_.IsCancelled()) return Fail(kCancelled);
  return {};
}

std::expected<std::int64_t, Error> Handle::Exec(std::string_view sql, const Args& args) const {
  // Checked before the lock, so a cancelled call returns at once even while another thread holds
  // the mutex for a long transaction.
  if (auto st = checkCancelled(); !st) return Fail(st.error());
  std::lock_guard lock(conn_->mu);
  auto result = conn_->Run(sql, args, &cancel_);
  if (!result) return Fail(result.error());
  return result->affected;
}

std::expected<Rows, Error> Handle::Query(std::string_view sql, const Args& args) const {
  if (auto st = checkCancelled(); !st) return Fail(st.error());
  std::lock_guard lock(conn_->mu);
  auto result = conn_->Run(sql, args, &cancel_);
  if (!result) return Fail(result.error());
  return std::move(result->rows);
}

std::expected<std::int64_t, Error> Handle::Insert(const InsertStatement& insert) const {
  auto sql = BuildInsertSql(insert);
  if (!sql) return Fail(sql.error());
  return Exec(*sql, insert.values);
}

Status Handle::Transaction(const std::function<Status(const Handle&)>& body) const {
  return transaction(body, false);
}

Status Handle::WriteTransaction(const std::function<Status(const Handle&)>& body) const {
  // BEGIN IMMEDIATE is SQLite's syntax: it takes the write lock at the start, not at the first
  // write. PostgreSQL gets a plain BEGIN.
  return transaction(body, IsSqlite());
}

Status Handle::transaction(const std::function<Status(const Handle&)>& body,
                           bool immediate) const {
  if (auto st = checkCancelled(); !st) return st;
  // Keeps other threads' statements out of the transaction. The body's own calls lock it again on
  // this thread, so the mutex must allow that.
  std::lock_guard lock(conn_->mu);
  const TxStatements statements = txStatements(conn_->tx_depth, immediate);
  // The begin may wait for another writer's lock: the token ends that wait.
  if (auto begun = conn_->Run(statements.begin, {}, &cancel_); !begun) return Fail(begun.error());
  // Built after the begin has succeeded, so a failed begin neither changes the depth nor triggers
  // a rollback.
  TxScope scope(*conn_, statements);
  Status outcome = body(*this);
  // A body that succeeds after its token was cancelled is rolled back too, not committed.
  if (outcome && cancel_.IsCancelled()) outcome = Fail(kCancelled);
  if (!outcome) {
    scope.RollBack();
    return outcome;
  }
  return scope.Commit();
}

std::expected<bool, Error> Handle::HasTable(std::string_view table) const {
  const char* sql = IsSqlite()
                        ? "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"
                        : "SELECT count(*) FROM information_schema.tables "
                          "WHERE table_schema = current_schema() AND table_name = ?";
  auto rows = Query(sql, {std::string(table)});
  if (!rows) return Fail(rows.error());
  // count(*) gives one row even when nothing matches, so the number in it decides, not the
  // presence of a row.
  return !rows->empty() && rows->values[0][0] != ColumnValue(std::int64_t{0});
}

std::expected<bool, Error> Handle::HasColumn(std::string_view table,
                                             std::string_view column) const {
  const char* sql = IsSqlite()
                        ? "SELECT count(*) FROM pragma_table_info(?) WHERE name = ?"
                        : "SELECT count(*) FROM information_schema.columns "
                          "WHERE table_schema = current_schema() AND table_name = ? "
                          "AND column_name = ?";
  auto rows = Query(sql, {std::string(table), std::string(column)});
  if (!rows) return Fail(rows.error());
  return !rows->empty() && rows->values[0][0] != ColumnValue(std::int64_t{0});
}

}  // namespace dr::db
