// A social media account connected by a user, with its OAuth tokens and granted scopes.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

// Builds the declaration on the first call and returns the same object afterwards; C++ makes that
// first initialisation thread-safe, so callers may keep the reference.
const RecordTable& SocialAccountsTable() {
  // Both tokens and token_expires_at may be null, so readers must cope with an account that has
  // none. The user_id index is not unique, which lets one user connect several accounts, even with
  // the same provider.
  static const RecordTable table = {
      .name = "social_accounts",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"provider", Of(Type::kText), "NOT NULL"},
              {"provider_account_id", Of(Type::kText), "NOT NULL"},
              {"username", Of(Type::kText), ""},
              {"access_token", Of(Type::kText), ""},
              {"refresh_token", Of(Type::kText), ""},
              {"token_expires_at", Of(Type::kTimestamp), ""},
              {"scopes", Of(Type::kJson), "NOT NULL DEFAULT '[]'"},
              {"is_active", Of(Type::kBoolean), "NOT NULL DEFAULT TRUE"},
          },
          {TimestampColumns()}),
      .primary_key = {"id"},
      .indexes = {{.name = "idx_social_accounts_user",
                   .columns = {"user_id"},
                   .unique = false,
                   .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
