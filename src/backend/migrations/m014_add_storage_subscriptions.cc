// 014: the storage plan of users (payment customer, storage subscription, plan "free" by
// default, limit in bytes, subscription status and the grace period after a failed payment),
// and payment_events, one row per payment provider event.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/schema/base_tables.h"
#include "backend/schema/payment_events.h"

namespace dr::migrations::internal {
namespace {

// Extends users with the storage plan columns and then creates payment_events; the rollback takes
// the two steps in the opposite order. Both directions read the column list from this one
// function, so a name added or removed here changes what is created and what is dropped alike. A
// failed first step returns its error at once and the second is not tried.
std::vector<TableColumns> userColumns() {
  return {{&schema::UsersTable(),
           {"payment_customer_id", "storage_subscription_id", "storage_plan", "storage_limit_bytes",
            "subscription_status", "storage_grace_started_at", "storage_grace_ends_at"}}};
}

// SQLite builds the table from its record declaration and PostgreSQL from the DDL below, so a
// changed column has to be changed in both. The unique index on provider_event_id refuses a second
// row for the same provider event. IF NOT EXISTS leaves a table that is already there as it is,
// even if its columns differ.
[[nodiscard]] Status createPaymentEvents(const db::Handle& db) {
  if (db.IsSqlite()) return schema::Sync(db, schema::PaymentEventsTable());
  return ExecAll(
      db, {
              "CREATE TABLE IF NOT EXISTS payment_events ("
              "id TEXT NOT NULL, "
              "provider_event_id TEXT NOT NULL, "
              "user_id TEXT, "
              "type TEXT NOT NULL, "
              "payload JSONB NOT NULL DEFAULT '{}', "
              "processed_at TIMESTAMPTZ, "
              "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP, "
              "PRIMARY KEY (id))",
              "CREATE UNIQUE INDEX IF NOT EXISTS idx_payment_events_provider_event "
              "ON payment_events (provider_event_id)",
              "CREATE INDEX IF NOT EXISTS idx_payment_events_user ON payment_events (user_id)",
          });
}

[[nodiscard]] Status migrate(const db::Handle& db) {
  if (Status st = AddRecordColumns(db, userColumns()); !st) return st;
  return createPaymentEvents(db);
}

[[nodiscard]] Status rollback(const db::Handle& db) {
  if (Status st = ExecAll(db, {"DROP TABLE IF EXISTS payment_events"}); !st) return st;
  return DropRecordColumns(db, userColumns());
}

}  // namespace

Migration AddStorageSubscriptions() {
  return Migration{.ID = "014_add_storage_subscriptions", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
