/*
 * Declares the tables that record a generation from its intent to its output files. Rows link by
 * id: an intent has numbered revisions, a request names the revision it was made from, a result
 * names its request and an output names its result. Dependency bindings hang on a revision or a
 * request, and constraint deliveries on a request. Each table is built on first use, and
 * GenerationEvidenceTables lists all seven in an order that callers can create them in.
 */
#include "backend/schema/generation_evidence.h"

#include <array>

namespace dr::schema {
namespace {

// Returned by value, so each table owns its own column. The unnamed namespace keeps this helper
// local, since another source file of this namespace defines a function with the same name.
Column createdAt() {
  return {"created_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"};
}

// Builds a plain index unless the third argument is true. It takes no condition, so an index over
// only some rows has to be written out as a full IndexDef. The strings and vectors come in by
// value and are moved on, which avoids a second copy.
db::IndexDef index(std::string name, std::vector<std::string> columns, bool unique = false) {
  return {.name = std::move(name), .columns = std::move(columns), .unique = unique, .where = ""};
}

}  // namespace

// Intents and revisions point at each other, so current_revision_id accepts null: the intent can
// be inserted first, then its revision, and then the intent updated to name it. This is the one
// table here with updated_at, because that pointer moves. The entity index leads with entity_type,
// so a lookup by entity_id alone cannot seek in it.
const RecordTable& GenerationIntentsTable() {
  static const RecordTable table{
      .name = "generation_intents",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"user_id", Of(Type::kText), "NOT NULL"},
                  {"project_id", Of(Type::kText), ""},
                  {"entity_type", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"entity_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"kind", Of(Type::kText), "NOT NULL"},
                  {"current_revision_id", Of(Type::kText), ""},
                  createdAt(),
                  {"updated_at", Of(Type::kTimestamp), "NOT NULL DEFAULT CURRENT_TIMESTAMP"}},
      .primary_key = {"id"},
      .indexes = {index("idx_generation_intents_entity", {"entity_type", "entity_id"}),
                  index("idx_generation_intents_user", {"user_id"})}};
  return table;
}

// The unique pair numbers revisions per intent: intents A and B may both have a revision 2, but a
// second revision 2 of A is rejected. When two writers both pick the next number, one insert fails
// instead of creating a duplicate. Neither revision_number nor payload_hash has a default, so the
// writer must work out both, even when the payload is left at '{}'.
const RecordTable& GenerationIntentRevisionsTable() {
  static const RecordTable table{
      .name = "generation_intent_revisions",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"intent_id", Of(Type::kText), "NOT NULL"},
                  {"revision_number", Of(Type::kInteger), "NOT NULL"},
                  {"payload", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"payload_hash", Varchar(64), "NOT NULL"},
                  {"created_by_kind", Of(Type::kText), "NOT NULL DEFAULT 'system'"},
                  {"created_by_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  createdAt()},
      .primary_key = {"id"},
      .indexes = {index("idx_generation_intent_revisions_number",
                        {"intent_id", "revision_number"}, true)}};
  return table;
}

// The writer keeps the one-owner rule, as both owner columns accept null. Each owner has its own
// index, because a row is looked up through whichever of the two is set. Neither index is unique,
// so an owner can have many bindings.
const RecordTable& GenerationDependencyBindingsTable() {
  static const RecordTable table{
      .name = "generation_dependency_bindings",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  // Exactly one of the two owners is set.
                  {"intent_revision_id", Of(Type::kText), ""},
                  {"request_id", Of(Type::kText), ""},
                  {"dependency_kind", Of(Type::kText), "NOT NULL"},
                  {"dependency_id", Of(Type::kText), "NOT NULL"},
                  {"dependency_revision", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"dependency_hash", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"role", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  createdAt()},
      .primary_key = {"id"},
      .indexes = {index("idx_generation_dependency_bindings_intent_revision",
                        {"intent_revision_id"}),
                  index("idx_generation_dependency_bindings_request", {"request_id"})}};
  return table;
}

// The idempotency key is unique over the whole table, not per user or revision, so keys must be
// distinct across all callers. Inserting a repeated request under the same key fails, and the
// existing row can then be found by that key.
const RecordTable& GenerationRequestsTable() {
  static const RecordTable table{
      .name = "generation_requests",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"intent_revision_id", Of(Type::kText), "NOT NULL"},
                  {"provider", Of(Type::kText), "NOT NULL"},
                  {"model", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"payload", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  {"payload_hash", Varchar(64), "NOT NULL"},
                  {"idempotency_key", Of(Type::kText), "NOT NULL"},
                  createdAt()},
      .primary_key = {"id"},
      .indexes = {index("idx_generation_requests_intent_revision", {"intent_revision_id"}),
                  index("idx_generation_requests_idempotency", {"idempotency_key"}, true)}};
  return table;
}

// One row per constraint and request: delivering the same constraint_key twice for one request is
// rejected, while another request may use it again. The check lets realization_mode be null or one
// of four words, so a new mode needs the list extended before it can be stored.
const RecordTable& GenerationConstraintDeliveriesTable() {
  static const RecordTable table{
      .name = "generation_constraint_deliveries",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"request_id", Of(Type::kText), "NOT NULL"},
                  {"constraint_key", Of(Type::kText), "NOT NULL"},
                  {"delivery", Of(Type::kText), "NOT NULL"},
                  {"detail", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  // How the constraint was realised and the route that resolved it (077).
                  {"realization_mode", Varchar(32),
                   "CHECK (realization_mode IS NULL OR realization_mode IN ('structural', "
                   "'prompt_only', 'approximate', 'none'))"},
                  {"resolution_route", Varchar(64), ""},
                  createdAt()},
      .primary_key = {"id"},
      .indexes = {index("idx_generation_constraint_deliveries_key",
                        {"request_id", "constraint_key"}, true)}};
  return table;
}

// The request index is not unique, so a request can have more than one result. The status has no
// default and must be given, whereas a missing error or provider job id reads as '' and not as
// null.
const RecordTable& GenerationResultsTable() {
  static const RecordTable table{
      .name = "generation_results",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"request_id", Of(Type::kText), "NOT NULL"},
                  {"status", Of(Type::kText), "NOT NULL"},
                  {"provider_job_id", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"error", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"payload", Of(Type::kJson), "NOT NULL DEFAULT '{}'"},
                  createdAt()},
      .primary_key = {"id"},
      .indexes = {index("idx_generation_results_request", {"request_id"})}};
  return table;
}

// Position defaults to 0 and is unique within a result. A single output can leave it out, but a
// second output of the same result must set another value, such as 1, or its insert fails.
const RecordTable& GenerationResultOutputsTable() {
  static const RecordTable table{
      .name = "generation_result_outputs",
      .columns = {{"id", Of(Type::kText), "NOT NULL"},
                  {"result_id", Of(Type::kText), "NOT NULL"},
                  {"position", Of(Type::kInteger), "NOT NULL DEFAULT 0"},
                  {"kind", Of(Type::kText), "NOT NULL"},
                  {"url", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  {"media_id", Of(Type::kText), ""},
                  {"content_hash", Of(Type::kText), "NOT NULL DEFAULT ''"},
                  createdAt()},
      .primary_key = {"id"},
      .indexes = {index("idx_generation_result_outputs_position", {"result_id", "position"},
                        true)}};
  return table;
}

// Requests come before dependency bindings here, though the header declares them the other way
// round, because a binding can name a request. A new table must be placed after the tables its
// rows refer to.
std::span<const RecordTable* const> GenerationEvidenceTables() {
  // The size must match the list: an extra entry does not compile, while a size larger than the
  // list leaves null pointers at the end for callers to dereference.
  static const std::array<const RecordTable*, 7> tables = {
      &GenerationIntentsTable(),          &GenerationIntentRevisionsTable(),
      &GenerationRequestsTable(),         &GenerationDependencyBindingsTable(),
      &GenerationConstraintDeliveriesTable(), &GenerationResultsTable(),
      &GenerationResultOutputsTable()};
  // The span only points into the array, so the array must stay static for it to remain valid
  // after the return.
  return tables;
}

}  // namespace dr::schema
