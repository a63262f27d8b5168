// A user account: profile, credits, storage plan and studio preferences.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

// The email index is not unique, and email defaults to an empty string, so several accounts
// without an address can coexist. A lookup by email must be ready for more than one row.
const RecordTable& UsersTable() {
  // Numeric(10, 3) keeps ten digits, three of them after the point, so the balance is exact to a
  // thousandth and tops out at 9999999.999. The default storage limit is 50 * 1024 * 1024 =
  // 52428800 bytes, which goes with the default 'free' plan.
  static const RecordTable table = {
      .name = "users",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"email", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"name", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"picture", Of(Type::kText), ""},
              {"custom_picture", Of(Type::kText), ""},
              {"credit_balance", Numeric(10, 3), "NOT NULL DEFAULT 0"},
              {"prompt_library", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
              {"payment_customer_id", Of(Type::kText), ""},
              {"storage_subscription_id", Of(Type::kText), ""},
              {"storage_plan", Of(Type::kText), "NOT NULL DEFAULT 'free'"},
              {"storage_limit_bytes", Of(Type::kBigint), "NOT NULL DEFAULT 52428800"},
              {"subscription_status", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"storage_grace_started_at", Of(Type::kTimestamp), ""},
              {"storage_grace_ends_at", Of(Type::kTimestamp), ""},
              {"studio_guides_enabled", Of(Type::kBoolean), "NOT NULL DEFAULT TRUE"},
              {"studio_tours_dismissed", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
          },
          {FocalPointColumns(), SoftDeleteTimestampColumns()}),
      .primary_key = {"id"},
      .indexes = {{.name = "idx_users_email", .columns = {"email"}, .unique = false, .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
