// The SQLite engine: the C API directly, one statement per call. Prepared statements are kept
// for reuse by their text (the least recently used beyond a few dozen are finalized):
// the conversions and the shot backfill run the same statements thousands of times, and
// preparing a long multi-row insert costs more than running it. A statement is reset after each
// run, so none holds a lock between calls.
//
// Values come back by their storage class, refined by the column's declared type: INTEGER in a
// BOOL/BOOLEAN column is a flag, TEXT in a DATE/TIME/TIMESTAMP column is a timestamp (when it
// parses). Timestamps are stored as RFC 3339 text, flags as 0 and 1, bytes as BLOB.
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <list>
#include <string>
#include <string_view>
#include <utility>

#include "backend/db/connection.h"
#include "backend/db/db.h"
#include "backend/db/timestamp_text.h"
#include "base/strings.h"

namespace dr::db::internal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBusyTimeout = std::chrono::milliseconds(5000);
// Pauses between two tries for a lock held by another connection, as SQLite's own busy timeout
// makes them; the last one repeats.
constexpr int kBusyDelaysMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
// Virtual machine steps between two looks at the cancellation token.
constexpr int kProgressSteps = 1000;

enum class DeclaredKind { kOther, kBool, kTime };

DeclaredKind declaredKind(const char* decltype_text) {
  if (decltype_text == nullptr) return DeclaredKind::kOther;
  const std::string lower = AsciiLower(decltype_text);
  if (lower.find("bool") != std::string::npos) return DeclaredKind::kBool;
  if (lower.find("time") != std::string::npos || lower.find("date") != std::string::npos) {
    return DeclaredKind::kTime;
  }
  return DeclaredKind::kOther;
}

struct StatementCloser {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Prepared statements by their text, most recently used first.
class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 64;

  // The statement prepared for `sql`, taken out of the cache, or nullptr.
  Statement Take(std::string_view sql) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first != sql) continue;
      Statement stmt = std::move(it->second);
      entries_.erase(it);
      return stmt;
    }
    return nullptr;
  }
  // Keeps `stmt` (reset, its bindings cleared) for the next run of `sql`.
  void Put(std::string_view sql, Statement stmt) {
    sqlite3_reset(stmt.get());
    sqlite3_clear_bindings(stmt.get());
    entries_.emplace_front(std::string(sql), std::move(stmt));
    if (entries_.size() > kCapacity) entries_.pop_back();
  }
  void Clear() { entries_.clear(); }

 private:
  std::list<std::pair<std::string, Statement>> entries_;
};

bool onlyBlank(const char* tail) {
  for (; *tail != '\0'; ++tail) {
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return false;
  }
  return true;
}

int bindOne(sqlite3_stmt* stmt, int index, const ColumnValue& value) {
  struct Binder {
    sqlite3_stmt* stmt;
    int index;
    int operator()(const ColumnNull&) const { return sqlite3_bind_null(stmt, index); }
    int operator()(const ColumnBytes& b) const {
      return sqlite3_bind_blob64(stmt, index, b.data.data(), b.data.size(), SQLITE_TRANSIENT);
    }
    int operator()(const std::string& s) const {
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int operator()(std::int64_t i) const { return sqlite3_bind_int64(stmt, index, i); }
    int operator()(double d) const { return sqlite3_bind_double(stmt, index, d); }
    int operator()(bool b) const { return sqlite3_bind_int(stmt, index, b ? 1 : 0); }
    int operator()(const Timestamp& t) const { return (*this)(FormatRFC3339(t)); }
  };
  return std::visit(Binder{stmt, index}, value);
}

ColumnValue readText(sqlite3_stmt* stmt, int col, DeclaredKind kind) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  std::string value(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
  if (kind == DeclaredKind::kTime) {
    if (auto ts = ParseDbTimestamp(value)) return *ts;
  }
  return value;
}

ColumnValue readColumn(sqlite3_stmt* stmt, int col) {
  const DeclaredKind kind = declaredKind(sqlite3_column_decltype(stmt, col));
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_NULL:
      return ColumnNull{};
    case SQLITE_INTEGER: {
      const std::int64_t i = sqlite3_column_int64(stmt, col);
      if (kind == DeclaredKind::kBool) return i != 0;
      return i;
    }
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, col);
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, col));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
      return ColumnBytes{std::string(data ? data : "", data ? size : 0)};
    }
    default:
      return readText(stmt, col, kind);
  }
}

// Waits for another connection's lock are ours rather than SQLite's busy timeout: a busy handler
// that sleeps by polling the statement's cancellation token, so that a token that fires ends the
// wait at once (the statement then fails with kCancelled), and that measures the timeout on a
// steady clock, so that any timeout works (SQLite's own takes an int of milliseconds).
class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) { sqlite3_busy_handler(db_, onBusy, this); }
  ~SqliteConnection() override {
    statements_.Clear();  // finalized before the connection closes
    sqlite3_close_v2(db_);
  }

  Engine engine() const override { return Engine::kSqlite; }

  std::expected<Result, Error> Run(std::string_view sql, const Args& args,
                                   const CancelToken* cancel) override {
    // The progress handler lets a cancelled token interrupt a long statement.
    sqlite3_progress_handler(db_, kProgressSteps, cancel ? stopWhenCancelled : nullptr,
                             const_cast<CancelToken*>(cancel));
    busy_cancel_ = cancel;
    auto result = run(sql, args);
    busy_cancel_ = nullptr;
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    if (!result && cancel != nullptr && cancel->IsCancelled()) return Fail(kCancelled);
    return result;
  }

  void SetBusyTimeout(std::chrono::milliseconds wait) override { busy_timeout_ = wait; }

 private:
  static int stopWhenCancelled(void* token) {
    return static_cast<const CancelToken*>(token)->IsCancelled() ? 1 : 0;
  }

  // SQLite's busy handler: 1 to try the lock again, 0 to fail with SQLITE_BUSY. `tries` counts
  // the calls for the same lock, from 0.
  static int onBusy(void* self, int tries) {
    return static_cast<SqliteConnection*>(self)->waitForLock(tries) ? 1 : 0;
  }

  bool waitForLock(int tries) {
    const auto now = Clock::now();
    if (tries == 0) busy_since_ = now;
    if (cancelled()) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(busy_timeout_ - (now - busy_since_));
    if (left.count() <= 0) return false;
    const int last = static_cast<int>(std::size(kBusyDelaysMs)) - 1;
    const auto delay = std::min<std::int64_t>(kBusyDelaysMs[std::min(tries, last)], left.count());
    pollfd token{busy_cancel_ != nullptr ? busy_cancel_->WaitFd() : -1, POLLIN, 0};
    (void)::poll(&token, 1, static_cast<int>(delay));
    return !cancelled();
  }

  bool cancelled() const { return busy_cancel_ != nullptr && busy_cancel_->IsCancelled(); }

  [[nodiscard]] std::expected<Statement, Error> prepare(std::string_view sql) {
    if (Statement cached = statements_.Take(sql)) return cached;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail) !=
        SQLITE_OK) {
      return Fail(lastError());
    }
    Statement stmt(raw);
    if (!stmt) return Failf("db: empty statement");
    if (tail != nullptr && tail < sql.data() + sql.size() &&
        !onlyBlank(std::string(tail, sql.data() + sql.size()).c_str())) {
      return Failf("db: one statement per call");
    }
    return stmt;
  }

  [[nodiscard]] std::expected<Result, Error> run(std::string_view sql, const Args& args) {
    auto prepared = prepare(sql);
    if (!prepared) return Fail(prepared.error());
    Statement stmt = std::move(*prepared);
    auto result = bindAndStep(stmt.get(), args);
    statements_.Put(sql, std::move(stmt));
    return result;
  }

  [[nodiscard]] std::expected<Result, Error> bindAndStep(sqlite3_stmt* stmt, const Args& args) {
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(args.size())) {
      return Failf("db: statement has {} placeholders, {} arguments given", expected, args.size());
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (bindOne(stmt, static_cast<int>(i) + 1, args[i]) != SQLITE_OK) return Fail(lastError());
    }
    return step(stmt);
  }

  [[nodiscard]] std::expected<Result, Error> step(sqlite3_stmt* stmt) {
    Result result;
    int rc = sqlite3_step(stmt);
    // Read after the first step: a kept statement is prepared again there when the schema
    // changed since its last run, and "*" may name other columns now.
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) result.rows.columns.emplace_back(sqlite3_column_name(stmt, c));
    for (;; rc = sqlite3_step(stmt)) {
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return Fail(lastError());
      std::vector<ColumnValue> row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) row.push_back(readColumn(stmt, c));
      result.rows.values.push_back(std::move(row));
    }
    if (!sqlite3_stmt_readonly(stmt)) result.affected = sqlite3_changes64(db_);
    return result;
  }

  Error lastError() const {
    Error err = MakeError(sqlite3_errmsg(db_));
    const int code = sqlite3_extended_errcode(db_);
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
      err.kind = kUniqueViolation.kind;
    }
    return err;
  }

  sqlite3* db_;
  std::chrono::milliseconds busy_timeout_ = kBusyTimeout;
  // While a statement runs: its token, and when the current wait for a lock began.
  const CancelToken* busy_cancel_ = nullptr;
  Clock::time_point busy_since_;
  StatementCache statements_;
};

}  // namespace

std::expected<std::shared_ptr<Connection>, Error> OpenSqliteConnection(const std::string& path,
                                                                       SqliteCreate create) {
  // SQLite reads a name that begins with "file:" as a URI (it is built to); this layer takes
  // paths, so such a name is a file in the working directory.
  const std::string name = path.starts_with("file:") ? "./" + path : path;
  int flags = SQLITE_OPEN_READWRITE;
  if (create == SqliteCreate::kIfMissing) {
    flags |= SQLITE_OPEN_CREATE;
  } else if (struct stat st;
             ::stat(name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return Fail(
        Wrap(kNoDatabaseFile, fmt::format("database file {} does not exist", OneLineText(path))));
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error err = Errorf("sqlite: open {}: {}", OneLineText(path),
                       db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return Fail(err);
  }
  sqlite3_extended_result_codes(db, 1);
  auto conn = std::make_shared<SqliteConnection>(db);
  // The first read tells a file that is not a database, so that the error names the file.
  for (const char* sql : {"PRAGMA foreign_keys = ON", "SELECT count(*) FROM sqlite_master"}) {
    if (auto done = conn->Run(sql, {}, nullptr); !done) {
      return Failf("sqlite: open {}: {}", OneLineText(path), done.error().message);
    }
  }
  return conn;
}

}  // namespace dr::db::internal
