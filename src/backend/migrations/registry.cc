/*
 * Gathers migration bodies from six group functions and arranges them by a fixed list of IDs. The
 * list alone decides the order: each body is moved into the slot of its ID, and slots without a
 * body are dropped, so a partly built registry still keeps the relative order. The result is built
 * on the first call of Registry() and shared from then on. RegistrationOrder() gives the full
 * list, which lets callers see how many bodies are still to come.
 */
#include <array>
#include <unordered_map>

#include <boost/uuid/string_generator.hpp>

#include "backend/migrations/internal/groups.h"
#include "backend/migrations/migration.h"

namespace dr::migrations {
namespace {

// The whole ID is the key, not its number: two entries start with "100_". Numbers 023 to 115 fill
// indexes 0 to 93 and the 001 to 022 entries follow from index 94 to 112, so sorting this list
// would change the order of the registry. The array size must change with the list: too many
// entries do not compile, while too few leave empty IDs at the end.
constexpr std::array<std::string_view, 113> kRegistrationOrder = {
    "023_create_media_assets",
    "024_backfill_media_assets",
    "025_add_character_params",
    "026_create_media_tags",
    "027_create_collections",
    "028_create_media_ai_labels",
    "029_backfill_gallery_3d_media_assets",
    "030_add_scene_profile_image",
    "031_add_storyboard_sequence_panel_metadata",
    "032_add_entity_reference_image",
    "033_add_item_place_params",
    "034_add_universe_params",
    "035_add_project_params",
    "036_add_character_voice_id",
    "037_add_character_profile_audio",
    "038_create_chapters",
    "039_split_project_shelves",
    "040_add_chapter_context",
    "041_create_feedback_tickets",
    "042_create_media_export_jobs",
    "043_user_studio_guides",
    "044_mcp_oauth",
    "045_user_custom_picture",
    "046_backfill_storage_plan_limits",
    "047_add_character_kling_voice_id",
    "048_add_character_gender_openai_voice",
    "049_add_storyboard_sequence_art_direction",
    "050_create_memory_tables",
    "051_create_reasoning_tables",
    "052_reasoning_explanation_and_consumer",
    "053_add_episode_consistency_locks",
    "054_create_production_runs",
    "055_episode_orchestration",
    "056_paper_production_runs",
    "057_versioned_production_plans",
    "058_production_cost_ledger",
    "059_production_review_lineage",
    "060_chapter_script_revisions",
    "061_chapter_layout_revisions",
    "062_chapter_script_drafts",
    "063_scene_script_revisions",
    "064_chapter_layout_templates",
    "065_temp_uploads",
    "066_production_tasks_reconcile_index",
    "067_pricing_catalog_dedupe_and_pk",
    "068_add_direct_shot_foundation",
    "069_add_shot_migration_audit",
    "070_add_shot_approved_take_constraints",
    "071_add_cutover_state_and_generation_preferences",
    "072_add_shot_identity_to_production_tasks",
    "073_add_scene_script_block_identity",
    "074_add_narrative_anchors_and_shot_coverage",
    "075_add_generation_evidence",
    "076_add_canonical_cinematic_intent",
    "077_add_generation_realization",
    "078_add_shot_generation_duration",
    "079_add_sequence_plan_proposals",
    "080_add_sequence_plan_removed_shots",
    "081_add_cut_version_and_final_cut_snapshot",
    "082_add_semantic_composition",
    "083_add_composition_relations_and_temporal_bindings",
    "084_add_render_compilation",
    "085_add_composition_proposals",
    "086_add_factory_composition_convergence",
    "087_retire_legacy_storyboard_sequences",
    "088_chapter_panel_images",
    "089_book_versions",
    "090_cut_edit_plans",
    "091_book_design",
    "092_book_pages",
    "093_chapter_sequence_templates",
    "094_chapter_bubble_styles",
    "095_character_rig_jobs",
    "096_generated_media_deliveries",
    "097_add_shot_generation_audio",
    "098_allow_shot_history_cascade",
    "099_add_shot_audio_prompt",
    "100_add_take_quality_review",
    "100_keyframe_sheets",
    "101_keyframe_continuity",
    "102_storyboard_clip_batches",
    "103_radiz_stage_jobs",
    "104_clip_batch_reservations",
    "105_stage_camera_setups",
    "106_social_publish_attempts",
    "107_agent_task_outcome",
    "108_shot_generation_tier",
    "109_cut_export_worker_lease",
    "110_vidavo_scene",
    "111_agent_chat_management",
    "112_cut_export_profile",
    "113_gallery_paging",
    "114_admission",
    "115_cut_export_attempts",
    "001_add_focal_point_to_characters",
    "002_convert_scopes_to_jsonb",
    "003_add_social_shares_table",
    "007_add_focal_point_to_all_entities",
    "008_set_default_focal_points",
    "009_add_place_item_gallery_audios",
    "010_add_prompt_library",
    "011_remove_universes_is_public",
    "012_add_scene_focal_point",
    "013_update_credit_balance_precision",
    "014_add_storage_subscriptions",
    "015_add_project_gallery_videos_audios",
    "016_add_project_profile_video",
    "017_add_scene_storyboard_image_urls",
    "018_add_scene_storyboard_video_urls",
    "019_add_generation_workflows",
    "020_add_workflow_templates",
    "021_add_gallery_3d_to_entities",
    "022_add_scene_stage_data",
};

// The order of the groups has no effect on the result, because inRegistrationOrder() places each
// body by its ID. A new group function must be added to this list, or its bodies never reach the
// registry.
std::vector<Migration> allBodies() {
  std::vector<Migration> bodies;
  for (auto group :
       {internal::Migrations001To022, internal::Migrations023To049, internal::Migrations050To114,
        internal::Migrations115On, internal::DataConversionMigrations, internal::ShotMigrations}) {
    // group() returns a fresh vector that lives until the loop ends, so its elements can be moved
    // out.
    for (Migration& m : group()) bodies.push_back(std::move(m));
  }
  return bodies;
}

// Places bodies by index instead of sorting them, in one pass over the list and one over the
// bodies. If only 001 and 024 had bodies, they would land in slots 94 and 1, and the result would
// be 024 followed by 001.
std::vector<Migration> inRegistrationOrder(std::vector<Migration> bodies) {
  std::unordered_map<std::string_view, std::size_t> position;
  for (std::size_t i = 0; i < kRegistrationOrder.size(); ++i) position[kRegistrationOrder[i]] = i;
  std::vector<std::optional<Migration>> slots(kRegistrationOrder.size());
  for (Migration& m : bodies) {
    // The map's keys view string literals, so they stay valid however the bodies are moved.
    auto it = position.find(m.ID);
    // Every body must name a registered ID exactly once (checked by the registry's tests).
    if (it == position.end() || slots[it->second]) continue;
    // m.ID must not be read after this move; the slot index comes from the iterator instead.
    slots[it->second] = std::move(m);
  }
  std::vector<Migration> ordered;
  // Empty slots belong to IDs without a body and are skipped, so an index in the result can differ
  // from the index in kRegistrationOrder.
  for (auto& slot : slots) {
    if (slot) ordered.push_back(std::move(*slot));
  }
  return ordered;
}

// The generator throws on malformed text, so a mistyped literal shows up at the first call of its
// accessor, not at compile time.
boost::uuids::uuid parseUuid(const char* text) { return boost::uuids::string_generator()(text); }

}  // namespace

// The span views a constant of static storage, so callers may keep it.
std::span<const std::string_view> RegistrationOrder() { return kRegistrationOrder; }

// The static local is initialised once, even with concurrent first callers, and the returned
// reference stays valid until static objects are destroyed at exit.
const std::vector<Migration>& Registry() {
  static const std::vector<Migration> registry = inRegistrationOrder(allBodies());
  return registry;
}

const boost::uuids::uuid& LegacySceneBlockNamespace() {
  static const boost::uuids::uuid id = parseUuid("5fc88611-5bb7-4ac9-a49a-849df7d7af73");
  return id;
}

const boost::uuids::uuid& BoundaryAnchorNamespace() {
  static const boost::uuids::uuid id = parseUuid("471a6187-0f48-4c33-9854-28a7ee41891a");
  return id;
}

}  // namespace dr::migrations
