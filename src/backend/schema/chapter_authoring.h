// Record types of chapter authoring: script and layout revisions of a chapter, its one working
// script draft, and the reusable layout templates, panel-sequence templates and speech-bubble
// styles.
//
// Each function returns its table's declaration, built once and never changed; nothing here
// fails.
#pragma once

#include "backend/schema/record_table.h"

namespace dr::schema {

const RecordTable& ChapterScriptRevisionsTable();
const RecordTable& ChapterLayoutRevisionsTable();
const RecordTable& ChapterScriptDraftsTable();
const RecordTable& ChapterLayoutTemplatesTable();
const RecordTable& ChapterSequenceTemplatesTable();  // ChapterSequenceTemplate
const RecordTable& ChapterBubbleStylesTable();       // ChapterBubbleStyle

}  // namespace dr::schema
