// backend-admin: operator commands of the backend (schema migrations: migrate status/up/down;
// the shot backfill: backfill-shots).
//
// Exit status 0 on success; 1 after any failure, with one error line on standard error; 2 when
// backfill-shots went through but some sequences failed or were not found.
// SIGINT and SIGTERM stop the running statement; its transaction rolls back.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "backend/admin/admin.h"
#include "backend/migrations/migration.h"
#include "process/cancel.h"

int main(int argc, char** argv) {
  // Armed first, so an interrupt while connecting already reaches the token.
  const dr::CancelToken cancel;
  dr::ArmSignalWatch(cancel);

  const char* database_url = std::getenv("DATABASE_URL");
  const dr::admin::AdminEnvironment env{
      .out = std::cout,
      .err = std::cerr,
      .database_url = database_url != nullptr ? database_url : "",
      .cancel = cancel,
      .registry = dr::migrations::Registry(),
  };
  const int status = dr::admin::RunAdmin(std::vector<std::string>(argv, argv + argc), env);
  dr::DisarmSignalWatch();
  return status;
}
