// The tokens and cost of one AI generation or agent task, with what it produced.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

const RecordTable& TokenUsagesTable() {
  static const RecordTable table = {
      .name = "token_usages",
      .columns =
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"project_id", Of(Type::kText), ""},
              {"provider", Of(Type::kText), ""},
              {"model", Of(Type::kText), ""},
              {"operation", Of(Type::kText), ""},
              {"input_tokens", Of(Type::kBigint), "NOT NULL DEFAULT 0"},
              {"output_tokens", Of(Type::kBigint), "NOT NULL DEFAULT 0"},
              {"cost", Of(Type::kDouble), "NOT NULL DEFAULT 0"},
              // One URL, or a JSON list of URLs as text.
              {"result_url", Of(Type::kText), ""},
              {"agent_task_id", Of(Type::kText), ""},
              {"task_outcome", Of(Type::kText), ""},
              {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
          },
      .primary_key = {"id"},
      .indexes =
          {{.name = "idx_token_usages_user", .columns = {"user_id"}, .unique = false, .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
