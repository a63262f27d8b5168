/*
 * Gives each test a database of its own and removes it again. SetUp takes one from
 * ScratchDatabase::Create, tests use its open handle, and TearDown destroys it. PostgreSQL needs a
 * second connection, to the configured server, for CREATE DATABASE and later DROP DATABASE. A
 * non-empty drop_name_ marks the object that owes the removal. The server's conninfo is read from
 * the environment again at drop time, so the variable must stay set until then.
 */
#include "backend/db/testing/engine_fixture.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <fmt/format.h>

namespace dr::db::testing {
namespace {

constexpr const char* kPostgresVariable = "DR_TEST_POSTGRES";

// A database name no other test picks: the process id and 64 random bits.
std::string uniqueName(std::string_view prefix) {
  std::random_device random;
  return fmt::format("{}_{}_{:08x}{:08x}", prefix, ::getpid(), random(), random());
}

// Quotes keep spaces and empty values intact in a conninfo, and the backslash keeps an inner quote
// from ending the value: it's becomes 'it\'s'.
std::string quoteConninfoValue(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// `conninfo` with its database replaced by `dbname`, in keyword/value form.
[[nodiscard]] std::expected<std::string, Error> withDatabase(const std::string& conninfo,
                                                             std::string_view dbname) {
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
  if (options == nullptr) {
    std::string message = err ? err : "out of memory";
    PQfreemem(err);
    return Failf("{} is not a connection string: {}", kPostgresVariable, message);
  }
  std::string out;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    // Unset options have a null value and are left out. The old dbname is dropped so that the one
    // appended last is the only one.
    if (o->val == nullptr || std::string_view(o->keyword) == "dbname") continue;
    out += fmt::format("{}={} ", o->keyword, quoteConninfoValue(o->val));
  }
  PQconninfoFree(options);
  return out + "dbname=" + quoteConninfoValue(dbname);
}

// Connects through the server's own conninfo because PostgreSQL refuses to drop the database a
// session is using. FORCE ends sessions still open on it.
[[nodiscard]] Status dropPostgresDatabase(const std::string& name) {
  auto admin = Handle::OpenPostgres(*TestPostgresConninfo());
  if (!admin) return Fail(admin.error());
  auto dropped = admin->Exec(fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", name));
  if (!dropped) return Fail(dropped.error());
  return {};
}

// A new empty temporary directory.
[[nodiscard]] std::expected<std::string, Error> makeTempDir() {
  // mkdtemp overwrites the six X in this string's own buffer, so dir then holds the real path.
  std::string dir = (std::filesystem::temp_directory_path() / "dr-db-test-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return Failf("mkdtemp {} failed", dir);
  return std::string(dir);
}

}  // namespace

std::optional<std::string> TestPostgresConninfo() {
  const char* value = std::getenv(kPostgresVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

ScratchDatabase::ScratchDatabase(Engine engine, std::string target, std::string drop_name,
                                 Handle handle)
    : engine_(engine),
      target_(std::move(target)),
      drop_name_(std::move(drop_name)),
      handle_(std::move(handle)) {}

// Emptying other.drop_name_ passes on the duty to remove the database; otherwise the moved-from
// object's destructor would delete it under the new owner.
ScratchDatabase::ScratchDatabase(ScratchDatabase&& other) noexcept
    : engine_(other.engine_),
      target_(std::move(other.target_)),
      drop_name_(std::exchange(other.drop_name_, {})),
      handle_(std::exchange(other.handle_, std::nullopt)) {}

// Closes the handle before removing what it has open. A failed PostgreSQL drop fails the test,
// while a failed directory removal is ignored.
ScratchDatabase::~ScratchDatabase() {
  handle_.reset();
  if (drop_name_.empty()) return;
  if (engine_ == Engine::kSqlite) {
    std::error_code ignored;
    std::filesystem::remove_all(drop_name_, ignored);
    return;
  }
  if (auto st = dropPostgresDatabase(drop_name_); !st) {
    ADD_FAILURE() << "could not drop test database " << drop_name_ << ": " << st.error().message;
  }
}

std::expected<ScratchDatabase, Error> ScratchDatabase::Create(Engine engine) {
  if (engine == Engine::kSqlite) {
    auto dir = makeTempDir();
    if (!dir) return Fail(dir.error());
    const std::string path = *dir + "/test.db";
    auto handle = Handle::OpenSqlite(path);
    if (!handle) return Fail(handle.error());
    return ScratchDatabase(engine, path, *dir, std::move(*handle));
  }
  const auto server = TestPostgresConninfo();
  if (!server) return Failf("{} is not set", kPostgresVariable);
  auto admin = Handle::OpenPostgres(*server);
  if (!admin) return Fail(admin.error());
  const std::string name = uniqueName("dr_test");
  // template0 keeps out whatever was added locally to template1, so the database starts empty.
  if (auto made = admin->Exec(fmt::format("CREATE DATABASE \"{}\" TEMPLATE template0", name));
      !made) {
    return Fail(made.error());
  }
  auto target = withDatabase(*server, name);
  if (!target) return Fail(target.error());
  auto handle = Handle::OpenPostgres(*target);
  // No ScratchDatabase owns the new database yet, so it is dropped by hand; the caller gets the
  // open error, not the drop's.
  if (!handle) {
    (void)dropPostgresDatabase(name);
    return Fail(handle.error());
  }
  return ScratchDatabase(engine, *target, name, std::move(*handle));
}

void EngineTest::SetUp() {
  if (GetParam() == Engine::kPostgres && !TestPostgresConninfo()) {
    GTEST_SKIP() << kPostgresVariable
                 << " is not set: no PostgreSQL server to test on (scripts/test.sh starts one)";
  }
  auto scratch = ScratchDatabase::Create(GetParam());
  ASSERT_TRUE(scratch) << "test database: " << scratch.error().message;
  scratch_.emplace(std::move(*scratch));
}

// Also runs after a skipped or failed SetUp, when scratch_ is empty and reset does nothing.
void EngineTest::TearDown() { scratch_.reset(); }

std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "Sqlite" : "Postgres";
}

}  // namespace dr::db::testing
