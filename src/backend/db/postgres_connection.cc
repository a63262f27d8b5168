// The PostgreSQL engine: libpq directly, one parameterised statement per call, results in text
// form converted by the column's type.
//
// Integers, floats and flags are sent with their types; text is sent untyped, so the server
// reads it as whatever the column is (json, uuid, text[], timestamptz...). Bytes are sent raw
// to a bytea parameter and as text (JSON documents) to any other: the statement is described
// first to learn which. Sessions run with TimeZone UTC and ISO dates; server notices
// ("already exists, skipping") are dropped rather than printed.
#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "backend/db/connection.h"
#include "backend/db/connection_secrets.h"
#include "backend/db/db.h"
#include "backend/db/placeholders.h"
#include "backend/db/timestamp_text.h"

namespace dr::db::internal {
namespace {

// Type OIDs of the built-in types (pg_type.h).
constexpr Oid kBoolOid = 16;
// readField() picks a column's conversion by these. Four of them also type outgoing parameters in
// toParam(), and kByteaOid decides in execute() whether bytes go raw.
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kJsonOid = 114;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kDateOid = 1082;
constexpr Oid kTimestampOid = 1114;
constexpr Oid kTimestamptzOid = 1184;
constexpr Oid kNumericOid = 1700;
constexpr Oid kJsonbOid = 3802;

// libpq's format codes. Results are requested as text; a parameter is binary only when it carries
// bytes for a bytea.
constexpr int kTextFormat = 0;
constexpr int kBinaryFormat = 1;
constexpr const char* kUniqueViolationState = "23505";

struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultCloser>;

void ignoreNotice(void*, const char*) {}

// libpq ends its messages with a newline and may add detail lines: "FATAL: x\nHINT: y" gives
// "FATAL: x". Without a newline, find() gives npos and the whole text is kept.
std::string firstLine(std::string_view text) {
  const auto end = text.find('\n');
  return std::string(text.substr(0, end));
}

// "{}" writes the shortest digits that read back as the same double, so 0.1 goes out as "0.1". The
// special values are spelled as PostgreSQL reads them.
std::string doubleText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  return fmt::format("{}", d);
}

// One bound parameter in libpq's form.
struct Param {
  // Owns the characters that execute() points libpq at, so the parameters must outlive the send.
  std::string text;
  bool is_null = false;
  bool is_bytes = false;
  // 0 leaves the type for the server to infer; typeBytes() fills it in for bytes.
  Oid type = 0;
};

Param toParam(const ColumnValue& value) {
  struct Converter {
    Param operator()(const ColumnNull&) const { return {.text = {}, .is_null = true}; }
    Param operator()(const ColumnBytes& b) const { return {.text = b.data, .is_bytes = true}; }
    Param operator()(const std::string& s) const { return {.text = s}; }
    Param operator()(std::int64_t i) const { return {.text = std::to_string(i), .type = kInt8Oid}; }
    Param operator()(double d) const { return {.text = doubleText(d), .type = kFloat8Oid}; }
    Param operator()(bool b) const { return {.text = b ? "true" : "false", .type = kBoolOid}; }
    Param operator()(const Timestamp& t) const {
      return {.text = FormatRFC3339(t), .type = kTimestamptzOid};
    }
  };
  return std::visit(Converter{}, value);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea's hex output form "\x0a1b..."; anything else is returned as it came.
std::string decodeBytea(std::string_view text) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') return std::string(text);
  std::string out;
  out.reserve((text.size() - 2) / 2);
  // Two digits make one byte: "0a" is 0 * 16 + 10 = 10, a newline. Starting at 2 skips the "\x"
  // prefix.
  for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1]));
  }
  return out;
}

template <typename Number>
ColumnValue parseNumber(std::string_view text) {
  Number n{};
  // The whole text must be consumed and fit the type: "42" gives 42, while an integer beyond 64
  // bits stays text rather than being cut short.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::string(text);
  return n;
}

ColumnValue readField(const PGresult* res, int row, int col) {
  // Must come first: PQgetvalue() gives an empty string for null, which would otherwise look like
  // empty text.
  if (PQgetisnull(res, row, col)) return ColumnNull{};
  const std::string_view text(PQgetvalue(res, row, col),
                              static_cast<std::size_t>(PQgetlength(res, row, col)));
  switch (PQftype(res, col)) {
    case kBoolOid:
      return text == "t";
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
      return parseNumber<std::int64_t>(text);
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
      return parseNumber<double>(text);
    case kByteaOid:
      return ColumnBytes{decodeBytea(text)};
    // JSON is handed over as bytes, which Rows::Text() reads back as text.
    case kJsonOid:
    case kJsonbOid:
      return ColumnBytes{std::string(text)};
    case kDateOid:
    case kTimestampOid:
    case kTimestamptzOid:
      if (auto ts = ParseDbTimestamp(text)) return *ts;
      return std::string(text);
    default:
      return std::string(text);
  }
}

Result readResult(const PGresult* res) {
  Result result;
  const int columns = PQnfields(res);
  const int rows = PQntuples(res);
  for (int c = 0; c < columns; ++c) result.rows.columns.emplace_back(PQfname(res, c));
  result.rows.values.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    std::vector<ColumnValue> row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) row.push_back(readField(res, r, c));
    result.rows.values.push_back(std::move(row));
  }
  // The count arrives as text, "3" after inserting three rows, and is empty for statements that
  // have none, such as SET. from_chars() then fails and leaves `affected` at its initial value.
  const char* tuples = PQcmdTuples(const_cast<PGresult*>(res));
  if (tuples != nullptr) {
    const std::string_view count(tuples);
    std::from_chars(count.data(), count.data() + count.size(), result.affected);
  }
  return result;
}

// Owns one libpq connection. Run() first revives a lost connection, then run() numbers and
// converts the arguments, execute() sends them and awaitResult() collects the answer. libpq allows
// one statement at a time on a connection, so each result is drained before the next is sent.
class PostgresConnection final : public Connection {
 public:
  PostgresConnection(PGconn* conn, std::string conninfo)
      : conn_(conn), conninfo_(std::move(conninfo)) {}
  ~PostgresConnection() override { PQfinish(conn_); }

  Engine engine() const override { return Engine::kPostgres; }

  std::expected<Result, Error> Run(std::string_view sql, const Args& args,
                                   const CancelToken* cancel) override {
    if (auto st = reconnectIfLost(); !st) return Fail(st.error());
    auto result = run(sql, args, cancel);
    // The server reports a cancelled statement as an ordinary error, so the token decides what the
    // caller sees. A statement that finished before the cancel took effect keeps its result.
    if (!result && cancel != nullptr && cancel->IsCancelled()) return Fail(kCancelled);
    return result;
  }

  // Session settings every connection runs with.
  [[nodiscard]] Status configure() {
    PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
    if (PQsetClientEncoding(conn_, "UTF8") != 0) return Fail(connectError("connect"));
    // Goes through run(), not Run(): reconnectIfLost() calls this method, and Run() would lead
    // back into it. ISO dates in UTC are the form readField() hands to ParseDbTimestamp().
    for (const char* setting : {"SET TimeZone = 'UTC'", "SET DateStyle = 'ISO, MDY'"}) {
      if (auto st = run(setting, {}, nullptr); !st) return Fail(st.error());
    }
    return {};
  }

  // libpq's connection error, which may quote pieces of the connection string, cleaned of its
  // secrets.
  Error connectError(std::string_view what) const {
    return Errorf("postgres: {}: {}", what,
                  RedactConnectionSecrets(firstLine(PQerrorMessage(conn_)), conninfo_));
  }

 private:
  // A connection the server dropped is opened again, but never inside a transaction: the
  // transaction is gone, and its remaining statements must fail rather than run alone.
  [[nodiscard]] Status reconnectIfLost() {
    if (PQstatus(conn_) != CONNECTION_BAD || tx_depth > 0) return {};
    // Reconnects with the original parameters on the same PGconn, so conn_ stays valid.
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) return Fail(connectError("reconnect"));
    // The new session starts with the server's defaults, so the settings must be made again.
    return configure();
  }

  [[nodiscard]] std::expected<Result, Error> run(std::string_view sql, const Args& args,
                                                 const CancelToken* cancel) {
    const NumberedSql numbered = NumberPlaceholders(sql);
    // Checked before anything is sent, with the same message as the SQLite engine, so callers see
    // one error whichever engine runs.
    if (numbered.placeholders != static_cast<int>(args.size())) {
      return Failf("db: statement has {} placeholders, {} arguments given", numbered.placeholders,
                   args.size());
    }
    std::vector<Param> params;
    params.reserve(args.size());
    bool hasBytes = false;
    for (const auto& arg : args) {
      params.push_back(toParam(arg));
      hasBytes = hasBytes || params.back().is_bytes;
    }
    // Only bytes need the server's view of the statement; other statements are spared the extra
    // round trips of typeBytes().
    if (hasBytes) {
      if (auto typed = typeBytes(numbered.sql, params); !typed) return Fail(typed.error());
    }
    return execute(numbered.sql, params, cancel);
  }

  // Learns the server's type for each bytes parameter: raw for bytea, text for the rest.
  [[nodiscard]] Status typeBytes(const std::string& sql, std::vector<Param>& params) {
    std::vector<Oid> types;
    for (const auto& p : params) types.push_back(p.type);
    // The empty name is the unnamed statement, which the next one replaces, so nothing has to be
    // deallocated. Bytes go in with type 0, which makes the server infer their type from the
    // statement.
    PgResult prepared(PQprepare(conn_, "", sql.c_str(), static_cast<int>(types.size()),
                                types.data()));
    if (auto st = check(prepared.get()); !st) return Fail(st.error());
    PgResult described(PQdescribePrepared(conn_, ""));
    if (auto st = check(described.get()); !st) return Fail(st.error());
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].is_bytes) params[i].type = PQparamtype(described.get(), static_cast<int>(i));
    }
    return {};
  }

  [[nodiscard]] std::expected<Result, Error> execute(const std::string& sql,
                                                     const std::vector<Param>& params,
                                                     const CancelToken* cancel) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    for (const auto& p : params) {
      // A null pointer is how libpq takes SQL NULL; an empty string must still point at an empty
      // text.
      values.push_back(p.is_null ? nullptr : p.text.c_str());
      lengths.push_back(static_cast<int>(p.text.size()));
      // libpq uses the length only for binary parameters and reads text ones up to the terminating
      // NUL, so raw bytes containing zeros need the binary format.
      const bool raw = p.is_bytes && p.type == kByteaOid;
      formats.push_back(raw ? kBinaryFormat : kTextFormat);
      // Bytes for a jsonb column, say, go as text with type 0 again, and the server parses them as
      // it would a quoted literal.
      types.push_back(p.is_bytes && !raw ? 0 : p.type);
    }
    if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), types.data(),
                           values.data(), lengths.data(), formats.data(), kTextFormat)) {
      return Fail(MakeError(firstLine(PQerrorMessage(conn_))));
    }
    PgResult res = awaitResult(cancel);
    if (auto st = check(res.get()); !st) return Fail(st.error());
    return readResult(res.get());
  }

  // Waits for the statement's result; a token that fires meanwhile asks the server to cancel
  // the statement, which then ends with an error.
  PgResult awaitResult(const CancelToken* cancel) {
    // -1 when there is no token to watch; the poll below then covers the socket alone.
    const int cancelFd = cancel != nullptr ? cancel->WaitFd() : -1;
    bool cancelSent = false;
    while (PQisBusy(conn_)) {
      pollfd fds[2] = {{PQsocket(conn_), POLLIN, 0}, {cancelFd, POLLIN, 0}};
      // Once the cancel is sent the token is no longer watched, since a descriptor that stays
      // readable would make poll() return at once, over and over, until the server answers.
      const nfds_t watched = cancelFd >= 0 && !cancelSent ? 2 : 1;
      if (::poll(fds, watched, -1) < 0) {
        // A signal is no failure of the wait, so the loop polls again.
        if (errno == EINTR) continue;
        break;
      }
      if (watched == 2 && fds[1].revents != 0) {
        sendCancel();
        cancelSent = true;
      }
      // Any event counts, including a hang-up: PQconsumeInput() then reports the lost connection
      // and ends the loop instead of waiting on a dead socket.
      if (fds[0].revents != 0 && !PQconsumeInput(conn_)) break;
    }
    // PQgetResult() must be called until it gives null before libpq accepts another statement.
    // Each reset() frees the result before it, so the last one is returned, or null if none came.
    PgResult last;
    while (PGresult* next = PQgetResult(conn_)) last.reset(next);
    return last;
  }

  // PQcancel() sends the request over a connection of its own and only asks. Its outcome can be
  // ignored, because awaitResult() still reads whatever the statement ends with.
  void sendCancel() {
    PGcancel* request = PQgetCancel(conn_);
    if (request == nullptr) return;
    char reason[256];
    (void)PQcancel(request, reason, sizeof reason);
    PQfreeCancel(request);
  }

  [[nodiscard]] Status check(const PGresult* res) const {
    // With no result object the message can come only from the connection.
    if (res == nullptr) return Fail(MakeError(firstLine(PQerrorMessage(conn_))));
    const ExecStatusType status = PQresultStatus(res);
    // The first status is for success without rows, which includes preparing and describing; the
    // second is for a row set, even an empty one.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return {};
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    // Errors that libpq raises itself, such as a lost connection, lack the server's fields.
    if (primary == nullptr) return Fail(MakeError(firstLine(PQresultErrorMessage(res))));
    Error err = Errorf("ERROR: {} (SQLSTATE {})", primary, state ? state : "");
    // Marks the error so that callers can test for kUniqueViolation without reading the SQLSTATE.
    if (state != nullptr && std::string_view(state) == kUniqueViolationState) {
      err.kind = kUniqueViolation.kind;
    }
    return Fail(err);
  }

  // Owned: closed by the destructor.
  PGconn* conn_;
  std::string conninfo_;  // for cleaning libpq's connection errors
};

}  // namespace

std::expected<std::shared_ptr<Connection>, Error> OpenPostgresConnection(
    const std::string& conninfo) {
  PGconn* raw = PQconnectdb(conninfo.c_str());
  if (raw == nullptr) return Failf("postgres: connect: out of memory");
  // Wrapped before the status check, so that a failed connection is closed too; libpq requires
  // PQfinish() even then, and the error message has to be read first.
  auto conn = std::make_shared<PostgresConnection>(raw, conninfo);
  if (PQstatus(raw) != CONNECTION_OK) return Fail(conn->connectError("connect"));
  if (auto st = conn->configure(); !st) return Fail(st.error());
  return conn;
}

}  // namespace dr::db::internal
