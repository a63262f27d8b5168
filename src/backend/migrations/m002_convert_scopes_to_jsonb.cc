// 002: the granted scopes of social accounts become a JSON list (default empty) instead of a
// text array, only while the column is still an array; the rollback turns a JSON column back
// into a text array. SQLite has no array type: there the rows whose scopes are still an array
// literal ({"a","b"}) are rewritten as JSON lists, and the rollback writes literals again.
#include <fmt/format.h>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/migrations/internal/row_problems.h"
#include "backend/records/string_array.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/base_tables.h"
#include "json/writer.h"

namespace dr::migrations::internal {
namespace {

// information_schema's data_type of social_accounts.scopes ("ARRAY", "jsonb"), empty when
// the column is missing.
[[nodiscard]] std::expected<std::string, Error> scopesType(const db::Handle& db) {
  auto rows = db.Query(
      "SELECT data_type FROM information_schema.columns WHERE table_schema = current_schema() "
      "AND table_name = 'social_accounts' AND column_name = 'scopes'");
  if (!rows) return Fail(rows.error());
  return rows->empty() ? std::string() : rows->Text(0, "data_type").value_or("");
}

std::string jsonList(const std::vector<std::string>& items) {
  json::Writer writer;
  writer.BeginArray();
  for (const auto& item : items) writer.String(item);
  writer.EndArray();
  return std::move(writer).Finish().value_or("[]");
}

// Rewrites every row's scopes whose text `matches` (an SQL condition) with `rewrite`. A value the
// codec cannot read stops the run on that row: it would be rewritten in place, so skipping it
// would leave a column of mixed forms.
[[nodiscard]] Status rewriteSqliteScopes(const db::Handle& db, std::string_view matches,
                                         std::string (*rewrite)(const StringArray&)) {
  auto rows =
      db.Query(fmt::format("SELECT id, CAST(scopes AS TEXT) AS scopes FROM social_accounts "
                           "WHERE {}",
                           matches));
  if (!rows) return Fail(rows.error());
  for (std::size_t r = 0; r < rows->size(); ++r) {
    const std::string id = rows->Text(r, "id").value_or("");
    StringArray scopes;
    if (Status st = scopes.Scan(rows->Text(r, "scopes").value_or("")); !st) {
      return Fail(UnreadableRow("social_accounts", "scopes", id, st.error().message));
    }
    auto done =
        db.Exec("UPDATE social_accounts SET scopes = ? WHERE id = ?", {rewrite(scopes), id});
    if (!done) return Fail(done.error());
  }
  return {};
}

[[nodiscard]] Status migrate(const db::Handle& db) {
  if (db.IsSqlite()) {
    if (Status st = schema::AddColumnsFromRecord(db, schema::SocialAccountsTable(), {"scopes"});
        !st) {
      return st;
    }
    return rewriteSqliteScopes(db, "CAST(scopes AS TEXT) LIKE '{%}'",
                               [](const StringArray& a) { return jsonList(a.items); });
  }
  auto type = scopesType(db);
  if (!type) return Fail(type.error());
  if (type->empty())
    return schema::AddColumnsFromRecord(db, schema::SocialAccountsTable(), {"scopes"});
  if (*type != "ARRAY") return {};
  return ExecAll(db, {
                         "ALTER TABLE social_accounts ALTER COLUMN scopes DROP DEFAULT",
                         "ALTER TABLE social_accounts ALTER COLUMN scopes TYPE JSONB "
                         "USING COALESCE(to_jsonb(scopes), '[]'::jsonb)",
                         "ALTER TABLE social_accounts ALTER COLUMN scopes SET DEFAULT '[]'",
                         "ALTER TABLE social_accounts ALTER COLUMN scopes SET NOT NULL",
                     });
}

[[nodiscard]] Status rollback(const db::Handle& db) {
  if (db.IsSqlite()) {
    return rewriteSqliteScopes(
        db, "json_valid(CAST(scopes AS TEXT)) AND json_type(CAST(scopes AS TEXT)) = 'array'",
        [](const StringArray& a) {
          return std::get<std::string>(a.Value().value_or(std::string("{}")));
        });
  }
  auto type = scopesType(db);
  if (!type) return Fail(type.error());
  if (*type != "jsonb") return {};
  // A subquery cannot convert a column in place, so the array is built in a new column.
  return ExecAll(db, {
                         "ALTER TABLE social_accounts ADD COLUMN IF NOT EXISTS scopes_array TEXT[] "
                         "NOT NULL DEFAULT '{}'",
                         "UPDATE social_accounts SET scopes_array = ARRAY(SELECT "
                         "jsonb_array_elements_text(scopes)) "
                         "WHERE jsonb_typeof(scopes) = 'array'",
                         "ALTER TABLE social_accounts DROP COLUMN scopes",
                         "ALTER TABLE social_accounts RENAME COLUMN scopes_array TO scopes",
                     });
}

}  // namespace

Migration ConvertScopesToJsonb() {
  return Migration{.ID = "002_convert_scopes_to_jsonb", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
