#include "backend/admin/admin.h"

#include <gtest/gtest.h>

#include <sstream>

#include "backend/migrations/migration.h"

namespace dr::admin {
namespace {

// Command lines refused before any database is opened: status 1 and one line that says what is
// allowed (the refusals an operator meets most are tried through the built command).
TEST(AdminUsageTest, RefusedLinesSayWhatIsAllowed) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"migrate", "up", "--to", " "}, "--to: needs a migration ID\n"},
      {{"migrate", "down", "1e3"}, "N: must be a whole number, 1 or more, not \"1e3\"\n"},
      {{"migrate", "down", "99999999999999999999"},
       "N: must be a whole number, 1 or more, not \"99999999999999999999\"\n"},
      {{"migrate", "--lock-timeout", "-5", "status"},
       "--lock-timeout: must be a whole number of seconds from 1 to 86400 (one day), not "
       "\"-5\"\n"},
      {{"migrate", "--lock-timeout", "1.5", "status"},
       "--lock-timeout: must be a whole number of seconds from 1 to 86400 (one day), not "
       "\"1.5\"\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    const AdminEnvironment env{.out = out,
                               .err = err,
                               .database_url = "",
                               .cancel = {},
                               .registry = migrations::Registry()};
    std::vector<std::string> args = {"backend-admin", "--database", "/nonexistent-dir/x.db"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunAdmin(args, env), 1) << c.err;
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
}  // namespace dr::admin
