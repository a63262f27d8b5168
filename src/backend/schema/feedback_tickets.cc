/*
 * Describes the feedback ticket table as one constant value, which the first call builds and later
 * calls share by reference. A writer must supply id, user_id and type; the other columns have a
 * default or accept null. A ticket inserted with just those three is therefore 'open', of 'medium'
 * priority, and has no reviewer, review time or resolution time.
 */
#include "backend/schema/feedback_tickets.h"

namespace dr::schema {

// Both indexes end in created_at, so the tickets of one status, or of one user, can be read in
// time order without a sort. The defaults act at insert only: they do not move updated_at when a
// ticket changes later.
const RecordTable& FeedbackTicketsTable() {
  static const RecordTable table{
      .name = "feedback_tickets",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"type", Of(Type::kText), "NOT NULL"},
                  {"status", Of(Type::kText), "NOT NULL DEFAULT 'open'"},
                  {"priority", Of(Type::kText), "NOT NULL DEFAULT 'medium'"},
                  {"title", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"message", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"page_url", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"user_agent", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"browser_context", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"admin_notes", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"reviewed_by", Of(Type::kText), ""},
                  {"reviewed_at", Of(Type::kTimestamp), ""},
                  {"resolved_at", Of(Type::kTimestamp), ""},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"},
                  {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_feedback_tickets_status_created",
                   .columns = {"status", "created_at"},
                   .unique = false,
                   .where = ""},
                  {.name = "idx_feedback_tickets_owner_created",
                   .columns = {"user_id", "created_at"},
                   .unique = false,
                   .where = ""}}};
  return table;
}

}  // namespace dr::schema
