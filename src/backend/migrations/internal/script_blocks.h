// Scene script block normalisation: the legacy JSON block lists of scene script revisions
// become typed revision block rows with stable identities, content and semantic hashes; every
// block then gets a start and an end anchor.
//
// normalizeLegacySceneRevisionBlocks runs in one transaction (a savepoint inside the caller's,
// such as the migration's): it converts every revision or none. It visits the revisions by
// creation time, then id (as bytes), the same on both engines, and writes them many at a time
// with the rows, hashes and failure of a run that writes them one after the other (each batch
// is converted on a second thread while the one before it is written; the handle and `log` are
// used on the caller's thread only). Revisions
// that already have block rows, whose list is empty or not a list of legacy blocks, or that
// have no owner (a project or user that is empty or names no row, or a scene that names no row:
// the identities of their blocks would belong to nobody) are skipped; a revision with a block
// that maps to no type, has no content, repeats an identity, has an identity longer than 1,024
// bytes or a position beyond 32 bits is ambiguous and left as it is; both are tried again by a
// later run. It logs "migration 073 legacy block normalization: normalized=%d skipped=%d
// ambiguous=%d failed=%d" through `log` at its end. When a revision fails to be written, the
// whole run is rolled back, the line reports normalized=0 and failed=1 with the revisions
// skipped and ambiguous before it, and the run fails with "normalize scene script revision %s:
// %w".
// backfillBoundaryAnchors finds or inserts the two boundary anchors of every block, so a
// second run adds none; its first error ends it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::migrations::internal {

using LogLine = std::function<void(std::string_view)>;

// The block type of a legacy raw type (trimmed, compared exactly), or nullopt when the type
// is not recognised. `speaker_blank`: the speaker is absent or prints as blank text.
std::optional<std::string_view> migrationBlockType(std::string_view raw_type, bool speaker_blank);

[[nodiscard]] Status normalizeLegacySceneRevisionBlocks(const db::Handle& db, const LogLine& log);

// The name-based UUID (version 5) in the boundary anchor namespace of
// "revision|block|kind".
std::string migrationBoundaryAnchorID(std::string_view revision_id, std::string_view block_id,
                                      std::string_view kind);

[[nodiscard]] Status backfillBoundaryAnchors(const db::Handle& db);

// Writes the line to standard error, as the migration runner's log.
void LogToStderr(std::string_view line);

}  // namespace dr::migrations::internal
