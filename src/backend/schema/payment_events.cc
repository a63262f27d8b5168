/*
 * Declares the webhook event table, in which a unique index on the provider's event id, not the
 * primary key, stops duplicates.
 */
#include "backend/schema/payment_events.h"

namespace dr::schema {

// The unique index has no provider column, so event ids share one namespace. user_id and
// processed_at may be NULL, so an event can be stored before its user is known or its handling is
// finished.
const RecordTable& PaymentEventsTable() {
  static const RecordTable table{
      .name = "payment_events",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"provider_event_id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), ""},
                  {"type", Of(Type::kText), "NOT NULL"},
                  {"payload", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"processed_at", Of(Type::kTimestamp), ""},
                  {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {{.name = "idx_payment_events_provider_event",
                   .columns = {"provider_event_id"},
                   .unique = true,
                   .where = ""},
                  {.name = "idx_payment_events_user",
                   .columns = {"user_id"},
                   .unique = false,
                   .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
