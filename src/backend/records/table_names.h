// The database table of every backend record type, in one list.
//
// The record types are declared here and defined by the modules that use them; TableName<R>()
// needs only the declaration. kRecordTables holds the same pairs for code that walks them all.
#pragma once

#include <array>
#include <string_view>

namespace dr {

// X(record type, table name)
#define DR_RECORD_TABLES(X)                                                   \
  X(ChapterBubbleStyle, "chapter_bubble_styles")                              \
  X(ChapterLayoutRevision, "chapter_layout_revisions")                        \
  X(ChapterLayoutTemplate, "chapter_layout_templates")                        \
  X(ChapterScriptDraft, "chapter_script_drafts")                              \
  X(ChapterScriptRevision, "chapter_script_revisions")                        \
  X(ChapterSequenceTemplate, "chapter_sequence_templates")                    \
  X(CharacterRigJob, "character_rig_jobs")                                    \
  X(Composition, "compositions")                                              \
  X(CompositionNode, "composition_nodes")                                     \
  X(CompositionCheckpoint, "composition_checkpoints")                         \
  X(CompositionProposal, "composition_proposals")                             \
  X(CompositionProposalRevision, "composition_proposal_revisions")            \
  X(CompositionRelation, "composition_relations")                             \
  X(TemporalBinding, "temporal_bindings")                                     \
  X(CutEditPlan, "cut_edit_plans")                                            \
  X(DirectingIntent, "directing_intents")                                     \
  X(FinalCutProvenance, "final_cut_provenance")                               \
  X(GenerationIntent, "generation_intents")                                   \
  X(GenerationIntentRevision, "generation_intent_revisions")                  \
  X(GenerationDependencyBinding, "generation_dependency_bindings")            \
  X(GenerationRequest, "generation_requests")                                 \
  X(GenerationConstraintDelivery, "generation_constraint_deliveries")         \
  X(GenerationResult, "generation_results")                                   \
  X(GenerationResultOutput, "generation_result_outputs")                      \
  X(MediaVariantIndex, "media_variant_index")                                 \
  X(NarrativeAnchor, "narrative_anchors")                                     \
  X(GenerationQuote, "generation_quotes")                                     \
  X(StudioOperation, "studio_operations")                                     \
  X(ProductionCostLedger, "production_cost_ledgers")                          \
  X(ProductionArtifactLineage, "production_artifact_lineage")                 \
  X(ProductionQAFinding, "production_qa_findings")                            \
  X(ProductionQAEvidence, "production_qa_evidence")                           \
  X(RenderDocument, "render_documents")                                       \
  X(RenderCompileRecord, "render_compile_records")                            \
  X(SceneScriptBlockIdentity, "scene_script_block_identities")                \
  X(SceneScriptRevisionBlock, "scene_script_revision_blocks")                 \
  X(SceneScriptDraft, "scene_script_drafts")                                  \
  X(SceneScriptRevision, "scene_script_revisions")                            \
  X(SequencePlanProposal, "sequence_plan_proposals")                          \
  X(SequencePlanProposalRevision, "sequence_plan_proposal_revisions")         \
  X(Shot, "shots")                                                            \
  X(ShotEntityReference, "shot_entity_references")                            \
  X(ShotPerformanceIntent, "shot_performance_intents")                        \
  X(ShotCoverage, "shot_coverages")                                           \
  X(ShotGenerationPreferences, "shot_generation_preferences")                 \
  X(ShotMedia, "shot_media")                                                  \
  X(ShotMigrationAudit, "shot_migration_audits")                              \
  X(Storyboard, "storyboards")                                                \
  X(StoryboardShot, "storyboard_shots")                                       \
  X(TempUpload, "temp_uploads")

// The general template is declared but has no body, so TableName for a type that is not in the
// list fails to compile instead of giving an empty name. Adding one line to DR_RECORD_TABLES is
// enough to give a new record type both its specialization and its entry in kRecordTables.
template <typename Record>
struct RecordTable;  // defined for each record type below

// Turns one list line into a forward declaration and a specialization. X(Shot, "shots") becomes
// struct Shot; followed by RecordTable<Shot> with kName equal to "shots". The declaration puts the
// type directly in namespace dr, so the real definition must be a struct of that name in the same
// namespace; one in a nested namespace would be a different type without a table. The parameter
// named Record is replaced by the type from the list and has nothing to do with the template
// parameter above.
#define DR_DECLARE_RECORD_TABLE(Record, table)        \
  struct Record;                                      \
  template <>                                         \
  struct RecordTable<Record> {                        \
    static constexpr std::string_view kName = table;  \
  };
// Expands the whole list. Listing a type twice is a compile error, because its specialization
// would be defined twice. Two types that share a table name are not caught here.
DR_RECORD_TABLES(DR_DECLARE_RECORD_TABLE)
#undef DR_DECLARE_RECORD_TABLE

// The table that rows of `Record` live in.
template <typename Record>
constexpr std::string_view TableName() {
  // The name is a view of a string literal, so it stays valid for the whole run and can be used in
  // constant expressions. The record type may still be incomplete at this point, since it serves
  // only as a template argument.
  return RecordTable<Record>::kName;
}

// One pair from the list in a form that can be walked at run time, where types cannot be. The
// record field is the type's name as spelled in the list, without the namespace, and both views
// point to string literals.
struct RecordTableEntry {
  std::string_view record;
  std::string_view table;
};

// The # operator turns the type name into text, so X(Shot, "shots") gives RecordTableEntry{"Shot",
// "shots"}. The comma at the end separates the entries, and an initializer list allows one after
// the last entry too.
#define DR_RECORD_TABLE_ENTRY(Record, table) RecordTableEntry{#Record, table},
// The element type and the length are both deduced from the entries, so no count has to be kept in
// step with the list. Entries stand in list order, which is not sorted by record or by table, so a
// lookup has to walk the array and not use a binary search.
inline constexpr std::array kRecordTables = {DR_RECORD_TABLES(DR_RECORD_TABLE_ENTRY)};
#undef DR_RECORD_TABLE_ENTRY

}  // namespace dr
