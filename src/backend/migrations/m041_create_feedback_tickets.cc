// 041: feedback tickets.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/feedback_tickets.h"

namespace dr::migrations::internal {
namespace {

Status migrate(const db::Handle& db) {
  // SQLite builds the table from its record, which has to agree with the SQL below.
  if (db.IsSqlite()) return schema::Sync(db, schema::FeedbackTicketsTable());
  // The user_id has no foreign key, so a ticket stays when its user's row is deleted. The review
  // and resolution columns have no default and stay null until something sets them. Status and
  // priority are plain text with no check, so the database accepts other words than the defaults.
  // Both indexes end in created_at, which lets tickets of one status or one user be read in time
  // order.
  return ExecAll(
      db,
      {"CREATE TABLE IF NOT EXISTS feedback_tickets ("
       "id TEXT PRIMARY KEY, "
       "user_id TEXT NOT NULL, "
       "type TEXT NOT NULL, "
       "status TEXT NOT NULL DEFAULT 'open', "
       "priority TEXT NOT NULL DEFAULT 'medium', "
       "title TEXT NOT NULL DEFAULT '', "
       "message TEXT NOT NULL DEFAULT '', "
       "page_url TEXT NOT NULL DEFAULT '', "
       "user_agent TEXT NOT NULL DEFAULT '', "
       "browser_context JSONB NOT NULL DEFAULT '{}'::jsonb, "
       "admin_notes TEXT NOT NULL DEFAULT '', "
       "reviewed_by TEXT, "
       "reviewed_at TIMESTAMPTZ, "
       "resolved_at TIMESTAMPTZ, "
       "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
       "updated_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
       "CREATE INDEX IF NOT EXISTS idx_feedback_tickets_status_created "
       "ON feedback_tickets (status, created_at)",
       "CREATE INDEX IF NOT EXISTS idx_feedback_tickets_owner_created "
       "ON feedback_tickets (user_id, created_at)"});
}

Status rollback(const db::Handle& db) {
  // The indexes go with the table.
  return ExecAll(db, {"DROP TABLE IF EXISTS feedback_tickets"});
}

}  // namespace

Migration CreateFeedbackTickets() {
  return {.ID = "041_create_feedback_tickets", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
