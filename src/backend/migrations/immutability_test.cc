/*
 * Installs rules on a small notes table and runs real statements against it to see which ones the
 * triggers refuse. The tests cover the refusals and their message, replacement of one rule by
 * another, and rejection of a bad name. Every test is parameterised, and the fixture supplies the
 * database and the table. Within the first test the cases share that table, so each must remove
 * its triggers before the next resets the rows.
 */
#include "backend/migrations/internal/immutability.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/catalog.h"

namespace dr::migrations::internal {
namespace {

class ImmutabilityTest : public db::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip in the base set-up only returns from that function, so it has to be checked here
    // before the database is used.
    if (IsSkipped()) return;
    ASSERT_TRUE(ExecAll(db(), {"CREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT, "
                               "status TEXT NOT NULL DEFAULT 'open', hash TEXT)",
                               "INSERT INTO notes (id, body) VALUES ('n1', 'a'), ('n2', 'b')"}));
  }
  // The error of `sql`, or "" when it succeeds.
  std::string refusal(std::string_view sql) {
    auto done = db().Exec(sql);
    return done ? "" : done.error().message;
  }
};

// Each statement against one rule: "" when it must pass, else the message it must fail with.
TEST_P(ImmutabilityTest, RefusesWhatTheRuleNamesWithItsMessageExactly) {
  static constexpr std::array<std::string_view, 1> kFrozen = {"body"};
  static constexpr std::array<std::string_view, 1> kSetOnce = {"hash"};
  struct Step {
    const char* sql;
    const char* refused_with;  // "" when allowed
  };
  struct Case {
    const char* what;
    ImmutableRule rule;
    std::vector<Step> steps;
  };
  // Quotes and a percent sign reach the SQL literal and PostgreSQL's RAISE format unchanged.
  const char* message = "notes' bodies are 100% frozen";
  // In the first case hash goes from null to 'h', which is allowed, and then to 'other', which is
  // not. In the second the condition reads OLD, so the update that sets status to 'done' still
  // passes, as the old status is 'open'; the next update of that row is refused. The steps build
  // on each other, so their order matters.
  const Case cases[] = {
      {"frozen columns, set once, named triggers",
       {.table = "notes",
        .message = message,
        .frozen = kFrozen,
        .set_once = kSetOnce,
        .trigger = "trg_notes_body_frozen",
        .function = "prevent_note_body_update"},
       {{"UPDATE notes SET status = 'done'", ""},
        {"UPDATE notes SET hash = 'h' WHERE id = 'n1'", ""},
        {"UPDATE notes SET hash = 'other' WHERE id = 'n1'", message},
        {"UPDATE notes SET body = 'changed'", message},
        {"DELETE FROM notes WHERE id = 'n2'", ""}}},
      {"a condition over OLD, deletes guarded",
       {.table = "notes",
        .message = message,
        .update_when = "OLD.status = 'done'",
        .guard_deletes = true},
       {{"UPDATE notes SET body = 'x' WHERE id = 'n1'", ""},
        {"UPDATE notes SET status = 'done' WHERE id = 'n1'", ""},
        {"UPDATE notes SET body = 'y' WHERE id = 'n1'", message},
        {"DELETE FROM notes WHERE id = 'n1'", message}}},
  };
  for (const Case& c : cases) {
    // This delete passes only because the previous case's guard on deletes has been removed.
    ASSERT_TRUE(ExecAll(db(), {"DELETE FROM notes",
                               "INSERT INTO notes (id, body) VALUES "
                               "('n1', 'a'), ('n2', 'b')"}))
        << c.what;
    ASSERT_TRUE(InstallImmutability(db(), c.rule)) << c.what;
    // Installing again over existing triggers must succeed, not fail on a name already taken.
    ASSERT_TRUE(InstallImmutability(db(), c.rule)) << c.what << ": a second install";
    const std::string trigger =
        c.rule.trigger.empty() ? "trg_notes_immutable" : std::string(c.rule.trigger);
    EXPECT_TRUE(*TriggerExists(db(), "notes", trigger)) << c.what;
    for (const Step& step : c.steps) {
      const std::string got = refusal(step.sql);
      if (*step.refused_with == '\0') {
        EXPECT_EQ(got, "") << c.what << ": " << step.sql;
      } else {
        // A search within the error text, because the engine may add words of its own around the
        // message.
        EXPECT_NE(got.find(step.refused_with), std::string::npos)
            << c.what << ": " << step.sql << " gave " << got;
      }
    }
    ASSERT_TRUE(RemoveImmutability(db(), c.rule)) << c.what;
    EXPECT_FALSE(*TriggerExists(db(), "notes", trigger)) << c.what;
    // The table must be writable again after removal, for updates and deletes alike.
    EXPECT_EQ(refusal("UPDATE notes SET body = 'free again'"), "") << c.what;
    EXPECT_EQ(refusal("DELETE FROM notes WHERE id = 'n2'"), "") << c.what;
  }
}

// A second install with a changed rule replaces the first on both engines, under the same
// names (098 relaxes the delete rule of an installed table this way).
TEST_P(ImmutabilityTest, ReinstallingReplacesTheEarlierRule) {
  static constexpr std::array<std::string_view, 1> kBody = {"body"};
  static constexpr std::array<std::string_view, 1> kStatus = {"status"};
  ImmutableRule rule{
      .table = "notes", .message = "notes are frozen", .frozen = kBody, .guard_deletes = true};
  ASSERT_TRUE(InstallImmutability(db(), rule));
  EXPECT_NE(refusal("UPDATE notes SET body = 'x'"), "");
  EXPECT_NE(refusal("DELETE FROM notes WHERE id = 'n1'"), "");
  // The changed rule freezes status in place of body and limits the delete guard to rows that are
  // 'done'.
  rule.frozen = kStatus;
  rule.delete_when = "OLD.status = 'done'";
  ASSERT_TRUE(InstallImmutability(db(), rule));
  // Body is no longer frozen, so the update refused above now passes.
  EXPECT_EQ(refusal("UPDATE notes SET body = 'x'"), "");
  EXPECT_NE(refusal("UPDATE notes SET status = 'done'"), "");
  // The refused status update left the row 'open', so delete_when does not hold and the delete
  // goes through.
  EXPECT_EQ(refusal("DELETE FROM notes WHERE id = 'n1'"), "");
  EXPECT_TRUE(*TriggerExists(db(), "notes", "trg_notes_immutable"));
}

TEST_P(ImmutabilityTest, RefusesNamesThatAreNotIdentifiers) {
  // The trigger name holds a semicolon and a second statement. The install must fail on the name
  // check, and the table's survival shows that the DROP did not run.
  Status done = InstallImmutability(
      db(), {.table = "notes", .message = "m", .trigger = "t; DROP TABLE notes"});
  ASSERT_FALSE(done);
  EXPECT_TRUE(*TableExists(db(), "notes"));
}

DR_INSTANTIATE_ENGINE_TESTS(ImmutabilityTest);

}  // namespace
}  // namespace dr::migrations::internal
