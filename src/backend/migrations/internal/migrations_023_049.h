// The bodies of migrations 023 to 049 that are built in this group (024, 029 and 046 belong
// to the data conversions), one function per migration, each defined in the file named after
// its ID. Migrations023To049() collects them.
#pragma once

#include "backend/migrations/migration.h"

namespace dr::migrations::internal {

Migration CreateMediaAssets();            // 023
Migration AddCharacterParams();           // 025
Migration CreateMediaTags();              // 026
Migration CreateCollections();            // 027
Migration CreateMediaAiLabels();          // 028
Migration AddSceneProfileImage();         // 030
Migration AddStoryboardSequencePanelMetadata();  // 031
Migration AddEntityReferenceImage();      // 032
Migration AddItemPlaceParams();           // 033
Migration AddUniverseParams();            // 034
Migration AddProjectParams();             // 035
Migration AddCharacterVoiceId();          // 036
Migration AddCharacterProfileAudio();     // 037
Migration CreateChapters();               // 038
Migration SplitProjectShelves();          // 039
Migration AddChapterContext();            // 040
Migration CreateFeedbackTickets();        // 041
Migration CreateMediaExportJobs();        // 042
Migration UserStudioGuides();             // 043
Migration McpOauth();                     // 044
Migration UserCustomPicture();            // 045
Migration AddCharacterKlingVoiceId();     // 047
Migration AddCharacterGenderOpenaiVoice();  // 048
Migration AddStoryboardSequenceArtDirection();  // 049

}  // namespace dr::migrations::internal
