// backend-admin with the shot backfill, on a fresh SQLite file and a fresh PostgreSQL database
// each: migrate up retires the legacy sequences through 087, and backfill-shots interrupted by
// SIGINT rolls back the sequence in progress and still prints its report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "backend/db/testing/engine_fixture.h"
#include "backend/shotmigration/ids.h"
#include "backend/shotmigration/testing/legacy_fixture.h"
#include "process/process.h"

namespace dr {
namespace {

namespace fx = shotmigration::testing;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

class ShotMigrationE2eTest : public db::testing::EngineTest {
 protected:
  std::string database() const {
    return engine() == db::Engine::kSqlite ? "sqlite:" + scratch().target() : scratch().target();
  }

  Outcome admin(std::vector<std::string> args) {
    ProcessSpec spec;
    spec.program = BACKEND_ADMIN_PATH;
    spec.args = std::move(args);
    spec.args.push_back("--database");
    spec.args.push_back(database());
    spec.env = EnvironmentWith("DATABASE_URL", "");
    spec.stdout_mode = OutputMode::kCapture;
    spec.timeout = std::chrono::seconds(120);
    Outcome outcome;
    spec.stderr_sink = [&outcome](std::string_view chunk) { outcome.err.append(chunk); };
    auto result = RunProcess(spec, CancelToken());
    outcome.status = result ? 0 : 1;
    if (result) outcome.out = result->captured_stdout;
    return outcome;
  }

  // backend-admin with `args`, sent SIGINT once `ready` holds (polled), then waited for.
  Outcome interrupted(std::vector<std::string> args, const std::function<bool()>& ready) {
    args.insert(args.begin(), BACKEND_ADMIN_PATH);
    args.push_back("--database");
    args.push_back(database());
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    for (int i = 0; i < 1200 && !ready(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid, SIGINT);
    Outcome outcome;
    outcome.out = readAll(out[0]);  // ends when the program exits
    outcome.err = readAll(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
  }

  std::int64_t count(const std::string& sql) {
    auto rows = db().Query(sql);
    return rows && !rows->empty() ? rows->Int(0, "n").value_or(-1) : -1;
  }

  void insertSequences(int n, int panels) {
    ASSERT_TRUE(fx::InsertOwners(db(), {"sc1"}));
    std::string json = "[";
    for (int p = 0; p < panels; ++p) json += p == 0 ? "{\"acting\":\"x\"}" : ",{\"acting\":\"x\"}";
    json += "]";
    for (int i = 0; i < n; ++i) {
      fx::LegacySequence s;
      s.id = "seq-" + std::to_string(1000 + i);
      s.scene_id = "sc1";
      s.panel_metadata_json = json;
      s.art_direction = "noir";
      ASSERT_TRUE(fx::InsertSequence(db(), s));
    }
  }
};

TEST_P(ShotMigrationE2eTest, MigrateUpRetiresTheLegacySequences) {
  Outcome first = admin({"migrate", "up", "--to", "071_add_cutover_state_and_generation_preferences"});
  ASSERT_EQ(first.status, 0) << first.err;
  insertSequences(3, 2);
  ASSERT_TRUE(db().Exec("UPDATE storyboard_sequences SET user_id = '' WHERE id = 'seq-1002'"));

  Outcome up = admin({"migrate", "up"});
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_NE(up.err.find("Legacy sequence retirement: 2 canonical, 1 unverified sequences retired\n"),
            std::string::npos)
      << up.err;
  EXPECT_NE(up.err.find("applied 087_retire_legacy_storyboard_sequences in "), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM storyboard_sequences WHERE deleted_at IS NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM storyboards WHERE cutover_state = 'canonical' "
                  "AND art_direction = 'noir'"),
            2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM shots"), 4);
}

TEST_P(ShotMigrationE2eTest, SigintRollsBackTheCurrentSequenceAndPrintsTheReport) {
  ASSERT_EQ(admin({"migrate", "up", "--to", "071_add_cutover_state_and_generation_preferences"}).status, 0);
  constexpr int kSequences = 400;
  insertSequences(kSequences, 12);
  const Outcome run = interrupted({"backfill-shots"}, [this] {
    return count("SELECT COUNT(*) AS n FROM shot_migration_audits") >= 3;
  });
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(run.out.starts_with(R"({"dry_run":false,"sequences_scanned":400,)")) << run.out;
  EXPECT_NE(run.err.find("backfill-shots: interrupted\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("scanned 400: "), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(R"("error":"context canceled")"), std::string::npos);
  // Every sequence is whole or absent: committed ones have all their shots.
  const std::int64_t audits = count("SELECT COUNT(*) AS n FROM shot_migration_audits");
  EXPECT_GE(audits, 3);
  EXPECT_LT(audits, kSequences);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM storyboards"), audits);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM shots"), audits * 12);
  EXPECT_NE(run.out.find("\"verified\":" + std::to_string(audits) + ","), std::string::npos)
      << run.out.substr(0, 200);
}

DR_INSTANTIATE_ENGINE_TESTS(ShotMigrationE2eTest);

}  // namespace
}  // namespace dr
