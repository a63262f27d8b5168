// A conversation with the studio agent, optionally tied to a production run.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

// The table is built on the first call as a function-local static, which C++ initialises once even
// under concurrent calls. An insert has to supply only id and user_id: title, messages and both
// times have defaults, and the other columns may be null. The project, run and agent ids carry no
// foreign key, so the database does not check them. The user index has no filter, so archived and
// deleted conversations are in it too.
const RecordTable& AgentConversationsTable() {
  static const RecordTable table = {
      .name = "agent_conversations",
      .columns =
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"project_id", Of(Type::kText), ""},
              {"title", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"messages", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
              {"production_run_id", Of(Type::kText), ""},
              {"agent_id", Of(Type::kText), ""},
              {"agent_role", Of(Type::kText), ""},
              {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
              {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
              {"pinned_at", Of(Type::kTimestamp), ""},
              {"archived_at", Of(Type::kTimestamp), ""},
              {"deleted_at", Of(Type::kTimestamp), ""},
          },
      .primary_key = {"id"},
      .indexes = {{.name = "idx_agent_conversations_user",
                   .columns = {"user_id"},
                   .unique = false,
                   .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
