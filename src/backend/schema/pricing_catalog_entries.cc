// The price of one billable unit of a provider and model, keyed by its catalogue key.
#include "backend/schema/base_tables.h"
#include "backend/schema/common_columns.h"

namespace dr::schema {

const RecordTable& PricingCatalogEntriesTable() {
  static const RecordTable table = {
      .name = "pricing_catalog_entries",
      .columns = Columns(
          {
              {"catalog_key", Of(Type::kText), "NOT NULL"},
              {"provider", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"model", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"unit", Of(Type::kText), "NOT NULL DEFAULT ''"},
              {"price_micros", Of(Type::kBigint), "NOT NULL DEFAULT 0"},
              {"currency", Of(Type::kText), "NOT NULL DEFAULT 'USD'"},
          },
          {SoftDeleteTimestampColumns()}),
      .primary_key = {"catalog_key"},
      .indexes = {},
  };
  return table;
}

}  // namespace dr::schema
