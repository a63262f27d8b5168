// The bodies of migrations 050 to 114 owned by this group, one function per migration
// (defined in the m<id>_*.cc files); migrations_050_114.cc lists them.
#pragma once

#include "backend/migrations/migration.h"

namespace dr::migrations {

// Declares one constructor per migration, each returning a Migration value for the group's list to
// collect. The numbers have gaps where a migration belongs to another group, so a missing number
// here is not free for reuse. They sit in the outer migrations namespace, not in internal like the
// group functions.
Migration M050CreateMemoryTables();
Migration M051CreateReasoningTables();
Migration M052ReasoningExplanationAndConsumer();
Migration M053AddEpisodeConsistencyLocks();
Migration M054CreateProductionRuns();
Migration M055EpisodeOrchestration();
Migration M056PaperProductionRuns();
Migration M057VersionedProductionPlans();
Migration M058ProductionCostLedger();
Migration M059ProductionReviewLineage();
Migration M060ChapterScriptRevisions();
Migration M061ChapterLayoutRevisions();
Migration M062ChapterScriptDrafts();
// 063 is skipped because it belongs to the data conversions.
Migration M064ChapterLayoutTemplates();
Migration M065TempUploads();
Migration M066ProductionTasksReconcileIndex();
Migration M067PricingCatalogDedupeAndPk();
// 068 to 071 belong to the shot migrations.
Migration M072AddShotIdentityToProductionTasks();
// 073 to 075 are scene script migrations, kept with the data conversions.
Migration M076AddCanonicalCinematicIntent();
Migration M077AddGenerationRealization();
Migration M078AddShotGenerationDuration();
Migration M079AddSequencePlanProposals();
Migration M080AddSequencePlanRemovedShots();
Migration M081AddCutVersionAndFinalCutSnapshot();
Migration M082AddSemanticComposition();
Migration M083AddCompositionRelationsAndTemporalBindings();
Migration M084AddRenderCompilation();
Migration M085AddCompositionProposals();
Migration M086AddFactoryCompositionConvergence();
// 087 is a shot migration.
Migration M088ChapterPanelImages();
Migration M090CutEditPlans();
// 089, 091 and 092 are the book migrations of the data conversions.
Migration M093ChapterSequenceTemplates();
Migration M094ChapterBubbleStyles();
Migration M095CharacterRigJobs();
Migration M096GeneratedMediaDeliveries();
Migration M097AddShotGenerationAudio();
Migration M098AllowShotHistoryCascade();
Migration M099AddShotAudioPrompt();
Migration M100AddTakeQualityReview();
// Shares the number 100 with the migration above, so the number alone does not identify either
// one.
Migration M100KeyframeSheets();
Migration M101KeyframeContinuity();
Migration M102StoryboardClipBatches();
Migration M103RadizStageJobs();
Migration M104ClipBatchReservations();
Migration M105StageCameraSetups();
Migration M106SocialPublishAttempts();
Migration M107AgentTaskOutcome();
Migration M108ShotGenerationTier();
Migration M109CutExportWorkerLease();
Migration M110VidavoScene();
Migration M111AgentChatManagement();
Migration M112CutExportProfile();
Migration M113GalleryPaging();
Migration M114Admission();

}  // namespace dr::migrations
