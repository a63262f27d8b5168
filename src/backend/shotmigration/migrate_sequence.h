// One sequence's conversion: the ownership check, the sequence-level reasons and legacy
// metadata, and the transaction that writes its rows and its audit (internal to the backfill).
#pragma once

#include <string>

#include "backend/db/db.h"
#include "backend/shotmigration/directing_intent.h"
#include "backend/shotmigration/report.h"
#include "backend/shotmigration/sequence_source.h"

namespace dr::shotmigration {

// `loaded` is the sequence as loadSequences read it (or why it could not be read).
SequenceResult migrateOneSequence(const db::Handle& db, const ListedSequence& listed,
                                  const std::expected<StoryboardSequence, Error>& loaded,
                                  const std::string& directing_intent_id,
                                  const DirectingIntentDecision& decision, bool dry_run);

}  // namespace dr::shotmigration
