// 067: one pricing catalogue row per catalog_key, then catalog_key as the primary key. The
// table belongs to the pricing records and may be absent; then nothing happens.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "backend/db/identifiers.h"
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/m050_114.h"

namespace dr::migrations {
namespace {

constexpr std::string_view kTable = "pricing_catalog_entries";

// Live rows first, then the newest (last update, else creation, as far as the table has those
// columns); the physical row order breaks the remaining ties (the later insert wins).
std::expected<std::string, Error> keepOrder(const db::Handle& db, std::string_view row_id) {
  std::vector<std::string> terms;
  auto has = [&](std::string_view column) { return db.HasColumn(kTable, column); };
  auto deleted = has("deleted_at");
  if (!deleted) return Fail(deleted.error());
  if (*deleted) terms.push_back("CASE WHEN deleted_at IS NULL THEN 0 ELSE 1 END");
  std::vector<std::string_view> times;
  for (std::string_view column : {"updated_at", "created_at"}) {
    auto present = has(column);
    if (!present) return Fail(present.error());
    if (*present) times.push_back(column);
  }
  if (!times.empty()) {
    // A row never updated counts from its creation.
    const std::string newest = fmt::format("COALESCE({})", fmt::join(times, ", "));
    terms.push_back(fmt::format("CASE WHEN {0} IS NULL THEN 1 ELSE 0 END, {0} DESC", newest));
  }
  terms.push_back(fmt::format("{} DESC", row_id));
  return fmt::format("{}", fmt::join(terms, ", "));
}

Status dedupe(const db::Handle& db) {
  // ctid compares on PostgreSQL; SQLite's rowid grows with inserts.
  const std::string_view row_id = db.IsSqlite() ? "rowid" : "ctid";
  auto order = keepOrder(db, row_id);
  if (!order) return Fail(order.error());
  auto done = db.Exec(
      fmt::format("DELETE FROM {0} WHERE {1} IN (SELECT {1} FROM (SELECT {1}, row_number() OVER "
                  "(PARTITION BY catalog_key ORDER BY {2}) AS keep_rank FROM {0}) ranked "
                  "WHERE keep_rank > 1)",
                  kTable, row_id, *order));
  if (!done) return Fail(done.error());
  return {};
}

// The primary key's columns, in key order (empty: no primary key).
std::expected<std::vector<std::string>, Error> primaryKey(const db::Handle& db) {
  auto rows = db.IsSqlite()
                  ? db.Query("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk",
                             {std::string(kTable)})
                  : db.Query(
                        "SELECT a.attname AS name FROM pg_index i JOIN pg_attribute a ON "
                        "a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
                        "WHERE i.indrelid = to_regclass(?) AND i.indisprimary ORDER BY a.attnum",
                        {std::string(kTable)});
  if (!rows) return Fail(rows.error());
  std::vector<std::string> names;
  for (std::size_t r = 0; r < rows->size(); ++r)
    names.push_back(rows->Text(r, "name").value_or(""));
  return names;
}

Status primaryKeyPostgres(const db::Handle& db, bool has_other_key) {
  if (has_other_key) {
    auto rows = db.Query(
        "SELECT conname FROM pg_constraint WHERE conrelid = to_regclass(?) AND contype = 'p'",
        {std::string(kTable)});
    if (!rows) return Fail(rows.error());
    for (std::size_t r = 0; r < rows->size(); ++r) {
      auto name = db::QuoteIdentifier(rows->Text(r, "conname").value_or(""));
      if (!name) return Fail(name.error());
      auto done = db.Exec(fmt::format("ALTER TABLE {} DROP CONSTRAINT {}", kTable, *name));
      if (!done) return Fail(done.error());
    }
  }
  return ExecAll(db, {fmt::format("ALTER TABLE {0} ADD CONSTRAINT {0}_pkey PRIMARY KEY "
                                  "(catalog_key)",
                                  kTable)});
}

// SQLite cannot change a table's key in place: copy the rows into a new table with the same
// columns and the new key, swap it in and recreate the table's own indexes.
Status primaryKeySqlite(const db::Handle& db) {
  auto columns = db.Query(
      "SELECT name, type, \"notnull\" AS required, dflt_value FROM pragma_table_info(?) "
      "ORDER BY cid",
      {std::string(kTable)});
  if (!columns) return Fail(columns.error());
  auto indexes = db.Query(
      "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL",
      {std::string(kTable)});
  if (!indexes) return Fail(indexes.error());
  std::vector<std::string> defs;
  std::vector<std::string> names;
  for (std::size_t r = 0; r < columns->size(); ++r) {
    std::string name = columns->Text(r, "name").value_or("");
    std::string def = fmt::format("\"{}\" {}", name, columns->Text(r, "type").value_or(""));
    if (columns->Int(r, "required").value_or(0) != 0 || name == "catalog_key") def += " NOT NULL";
    if (auto dflt = columns->Text(r, "dflt_value"); dflt && !dflt->empty()) {
      def += " DEFAULT " + *dflt;
    }
    defs.push_back(std::move(def));
    names.push_back("\"" + name + "\"");
  }
  const std::string list = fmt::format("{}", fmt::join(names, ", "));
  std::vector<std::string> statements = {
      fmt::format("CREATE TABLE {}_rekeyed ({}, PRIMARY KEY (catalog_key))", kTable,
                  fmt::join(defs, ", ")),
      fmt::format("INSERT INTO {0}_rekeyed ({1}) SELECT {1} FROM {0}", kTable, list),
      fmt::format("DROP TABLE {}", kTable),
      fmt::format("ALTER TABLE {0}_rekeyed RENAME TO {0}", kTable)};
  for (std::size_t r = 0; r < indexes->size(); ++r) {
    statements.push_back(indexes->Text(r, "sql").value_or(""));
  }
  for (const auto& sql : statements) {
    if (auto done = db.Exec(sql); !done) return Fail(done.error());
  }
  return {};
}

Status migrate(const db::Handle& db) {
  auto exists = TableExists(db, kTable);
  if (!exists) return Fail(exists.error());
  if (!*exists) return {};
  if (Status st = dedupe(db); !st) return st;
  auto key = primaryKey(db);
  if (!key) return Fail(key.error());
  if (*key == std::vector<std::string>{"catalog_key"}) return {};
  if (db.IsSqlite()) return primaryKeySqlite(db);
  return primaryKeyPostgres(db, !key->empty());
}

// PostgreSQL drops the key again; removed duplicates stay removed. SQLite keeps the key: taking
// it away would mean rebuilding the table once more for a key the rows already satisfy.
Status rollback(const db::Handle& db) {
  if (db.IsSqlite()) return {};
  auto exists = TableExists(db, kTable);
  if (!exists) return Fail(exists.error());
  if (!*exists) return {};
  return ExecAll(db, {fmt::format("ALTER TABLE {0} DROP CONSTRAINT IF EXISTS {0}_pkey", kTable)});
}

}  // namespace

Migration M067PricingCatalogDedupeAndPk() {
  return {"067_pricing_catalog_dedupe_and_pk", migrate, rollback};
}

}  // namespace dr::migrations
