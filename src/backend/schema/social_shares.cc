/*
 * Declares the table that records shares of a final cut, one row per share, built on first use and
 * handed out by reference.
 */
#include "backend/schema/social_shares.h"

#include "backend/schema/common_columns.h"

namespace dr::schema {

const RecordTable& SocialSharesTable() {
  // A share starts as 'pending' when the insert names no status, and its account, URL, share id
  // and shared_at may be null. Neither index is unique, so one cut can be shared repeatedly, even
  // on the same platform.
  static const RecordTable table{
      .name = "social_shares",
      .columns = Columns(
          {
              {"id", Of(Type::kText), "NOT NULL"},
              {"final_cut_id", Of(Type::kText), "NOT NULL"},
              {"user_id", Of(Type::kText), "NOT NULL"},
              {"social_account_id", Of(Type::kText), ""},
              {"platform", Of(Type::kText), "NOT NULL"},
              {"share_url", Of(Type::kText), ""},
              {"share_id", Of(Type::kText), ""},
              {"status", Of(Type::kText), "NOT NULL DEFAULT 'pending'"},
              {"status_note", Of(Type::kText), ""},
              {"shared_at", Of(Type::kTimestamp), ""},
          },
          {TimestampColumns()}),
      .primary_key = {"id"},
      .indexes = {{.name = "idx_social_shares_final_cut",
                   .columns = {"final_cut_id"},
                   .unique = false,
                   .where = ""},
                  {.name = "idx_social_shares_user",
                   .columns = {"user_id"},
                   .unique = false,
                   .where = ""}},
  };
  return table;
}

}  // namespace dr::schema
