// Record types of the scene scripts: one working draft per scene, the revisions cut from it,
// and (since block identities) the stable identity of every script block with the typed block
// rows of each revision.
//
// The declarations hold the current shape of each record; SQLite migrations sync them, the
// PostgreSQL migrations spell the same columns in their own DDL. Nothing here fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& SceneScriptDraftsTable();
const RecordTable& SceneScriptRevisionsTable();
const RecordTable& SceneScriptBlockIdentitiesTable();
const RecordTable& SceneScriptRevisionBlocksTable();

}  // namespace dr::schema
