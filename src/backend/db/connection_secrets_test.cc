/*
 * Feeds pairs of connection text and message through the redaction and compares the whole result,
 * so both a secret left in and harmless text taken out fail a row.
 */
#include "backend/db/connection_secrets.h"

#include <gtest/gtest.h>

namespace dr::db {
namespace {

TEST(ConnectionSecretsTest, CleansEveryFormOfThePassword) {
  struct Case {
    const char* connection;
    const char* message;  // what a parser might print
    const char* cleaned;
  };
  // Longer secrets are replaced first. In the first row `app:S3cr3t` goes as one piece before
  // `S3cr3t` alone is searched for, so a single *** remains and the user name goes too. In the
  // second row the password is searched for as written, `p%40ss`, and decoded, `p@ss`. The last
  // two rows hold no secret and must come back unchanged.
  const Case cases[] = {
      {"postgres://app:S3cr3t@db/app", "bad URI: \"postgres://app:S3cr3t@db/app\"",
       "bad URI: \"postgres://***@db/app\""},
      {"postgresql://app:p%40ss@[::1", "token \"p%40ss\" or p@ss", "token \"***\" or ***"},
      {"Postgres:S3cr3t@db", "not expected: Postgres:S3cr3t@db", "not expected: Postgres:***@db"},
      {"--database=postgres://u:S3cr3t@h/d", "u:S3cr3t", "***"},
      {"postgres//app:S3cr3t@db/app", "file postgres//app:S3cr3t@db/app",
       "file postgres//app:***@db/app"},
      {"host=db password=S3cr3t dbname=x", "option \"S3cr3t\"", "option \"***\""},
      {"host=db PASSWORD = 'p w\\'x' dbname=x", "p w\\'x", "***"},
      // An unquoted space inside the password: each word of it goes too.
      {"host=db password=sec ret dbname=x", "missing \"=\" after \"ret\"",
       "missing \"=\" after \"***\""},
      {"postgresql://db/app?user=a&password=S3cr3t&sslmode=require", "value S3cr3t", "value ***"},
      {"host=db sslpassword=K3y", "K3y", "***"},
      {"host=db dbname=app", "connection refused", "connection refused"},
      {"/var/lib/app/backend.db", "open /var/lib/app/backend.db", "open /var/lib/app/backend.db"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactConnectionSecrets(c.message, c.connection), c.cleaned) << c.connection;
  }
}

}  // namespace
}  // namespace dr::db
