/*
 * Checks the finished registry as a whole: its size, both ends, unique IDs and the exact set of
 * migrations without a rollback. It skips itself while Registry() holds fewer entries than
 * RegistrationOrder(), so it takes effect once the last body is added. One pass over the registry
 * collects the facts, which are compared afterwards.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "backend/migrations/migration.h"

namespace dr::migrations {
namespace {

// Once every body is built: the whole registry in its order, with exactly these 19 migrations
// lacking a rollback.
TEST(CompleteRegistryTest, EveryMigrationWithItsRollbacks) {
  const std::vector<Migration>& registry = Registry();
  if (registry.size() < RegistrationOrder().size()) {
    GTEST_SKIP() << registry.size() << " of " << RegistrationOrder().size()
                 << " migration bodies are built so far";
  }
  // This must stay fatal and come first, since front() and back() need a non-empty vector.
  ASSERT_EQ(registry.size(), 113u);
  EXPECT_EQ(registry.front().ID, "023_create_media_assets");
  EXPECT_EQ(registry.back().ID, "022_add_scene_stage_data");
  std::set<std::string> ids;
  int numbered_100 = 0;
  std::set<std::string> without_rollback;
  for (const Migration& m : registry) {
    // insert() reports false in `second` when the ID is already in the set.
    EXPECT_TRUE(ids.insert(m.ID).second) << "duplicate " << m.ID;
    if (m.ID.starts_with("100_")) ++numbered_100;
    // An empty Rollback converts to false, which is how a migration without one is recognised.
    if (!m.Rollback) without_rollback.insert(m.ID);
  }
  EXPECT_EQ(numbered_100, 2);
  // The sets must be equal, so the test fails both when an unlisted migration lacks a rollback and
  // when a listed one gains it.
  EXPECT_EQ(without_rollback,
            (std::set<std::string>{"077_add_generation_realization",
                                   "078_add_shot_generation_duration",
                                   "087_retire_legacy_storyboard_sequences",
                                   "097_add_shot_generation_audio",
                                   "099_add_shot_audio_prompt",
                                   "100_add_take_quality_review",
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
                                   "115_cut_export_attempts"}));
}

}  // namespace
}  // namespace dr::migrations
