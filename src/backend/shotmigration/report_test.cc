/*
 * Pins down how results add up in a report and the exact JSON text they produce. Most checks share
 * one sample of two sequences, one migrated with open reasons and one failed, chosen so that
 * between them each optional field is both present and absent.
 */
#include "backend/shotmigration/report.h"

#include <gtest/gtest.h>

namespace dr::shotmigration {
namespace {

Report sample() {
  Report report;
  report.dry_run = true;
  SequenceResult ok;
  ok.sequence_id = "s1";
  ok.scene_id = "sc";
  ok.storyboard_id = "b1";
  ok.status = "needs_manual_review";
  ok.reasons = {"unresolved_media", "end_frame_ambiguity"};
  // Filled by position, in the order Counters declares its fields: 2 shots, 1 reference, 1
  // performance row, 3 associations, 3 reused assets, 1 unresolved. Reordering that struct would
  // silently change the meaning.
  ok.counters = {2, 1, 1, 3, 3, 1};
  report.add(ok);
  // No storyboard id, reasons or counters are set, so this result adds only zeros to the totals.
  SequenceResult failed;
  failed.sequence_id = "s2";
  failed.scene_id = "sc";
  failed.status = "failed";
  failed.error = "ownership_unresolved";
  report.add(failed);
  return report;
}

TEST(ReportTest, Accumulation) {
  const Report r = sample();
  EXPECT_EQ(r.sequences_scanned, 2);
  // Two sequences were scanned, but s2 carries an error text and is therefore not counted as
  // migrated.
  EXPECT_EQ(r.sequences_migrated, 1);
  EXPECT_EQ(r.needs_manual_review, 1);
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(r.totals, (Counters{2, 1, 1, 3, 3, 1}));
  EXPECT_EQ(r.reason_counts,
            (std::map<std::string, std::int64_t>{{"end_frame_ambiguity", 1}, {"unresolved_media", 1}}));
}

// A status outside the three known ones still counts as scanned, but raises none of the status
// tallies.
TEST(ReportTest, AnUnknownStatusCountsInNoBucket) {
  Report r;
  SequenceResult odd;
  odd.status = "paused";
  r.add(odd);
  EXPECT_EQ(r.sequences_scanned, 1);
  EXPECT_EQ(r.verified + r.needs_manual_review + r.failed, 0);
}

// The reason order differs on purpose: reason_counts comes from a sorted map, while a sequence's
// own reasons keep the order in which they were given.
TEST(ReportTest, JsonKeysInOrderAndEmptyFieldsLeftOut) {
  EXPECT_EQ(ReportJSON(sample()).value_or(""),
            R"({"dry_run":true,"sequences_scanned":2,"sequences_migrated":1,"verified":0,)"
            R"("needs_manual_review":1,"failed":1,"shots_created":2,"references_migrated":1,)"
            R"("performance_rows_created":1,"media_associations_made":3,"media_assets_reused":3,)"
            R"("unresolved_media_count":1,)"
            R"("reason_counts":{"end_frame_ambiguity":1,"unresolved_media":1},"sequences":[)"
            R"({"sequence_id":"s1","scene_id":"sc","storyboard_id":"b1","status":"needs_manual_review",)"
            R"("reasons":["unresolved_media","end_frame_ambiguity"],"shots_created":2,)"
            R"("references_migrated":1,"performance_rows_created":1,"media_associations_made":3,)"
            R"("media_assets_reused":3,"unresolved_media_count":1},)"
            R"({"sequence_id":"s2","scene_id":"sc","status":"failed","shots_created":0,)"
            R"("references_migrated":0,"performance_rows_created":0,"media_associations_made":0,)"
            R"("media_assets_reused":0,"unresolved_media_count":0,"error":"ownership_unresolved"}]})");
}

TEST(ReportTest, Indented) {
  Report r;
  // The first 40 characters end in the middle of a key, which is enough to show the line breaks,
  // the two-space indent and the space after a colon.
  EXPECT_EQ(ReportJSON(r, 2).value_or("").substr(0, 40), "{\n  \"dry_run\": false,\n  \"sequences_scann");
  const std::string text = ReportJSON(sample(), 2).value_or("");
  EXPECT_NE(text.find("  \"reason_counts\": {\n    \"end_frame_ambiguity\": 1,"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\"reason_counts\": {"), std::string::npos);
  // An empty object must stay on one line even in indented output.
  EXPECT_NE(ReportJSON(Report{}, 2).value_or("").find("\"reason_counts\": {},"), std::string::npos);
}

}  // namespace
}  // namespace dr::shotmigration
