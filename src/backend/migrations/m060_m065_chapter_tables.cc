/*
 * Defines one migration per table for chapter scripts, layouts, drafts, templates and temporary
 * uploads, each by handing an ID and a schema record to TableMigration. Number 063 is not among
 * them because it also fills its table with rows and needs code of its own.
 */
#include "backend/migrations/internal/m050_114.h"
#include "backend/migrations/internal/tables.h"
#include "backend/schema/chapter_authoring.h"
#include "backend/schema/studio_misc.h"

namespace dr::migrations {
using internal::TableMigration;

Migration M060ChapterScriptRevisions() {
  return TableMigration("060_chapter_script_revisions", schema::ChapterScriptRevisionsTable());
}
Migration M061ChapterLayoutRevisions() {
  return TableMigration("061_chapter_layout_revisions", schema::ChapterLayoutRevisionsTable());
}
Migration M062ChapterScriptDrafts() {
  return TableMigration("062_chapter_script_drafts", schema::ChapterScriptDraftsTable());
}
Migration M064ChapterLayoutTemplates() {
  return TableMigration("064_chapter_layout_templates", schema::ChapterLayoutTemplatesTable());
}
Migration M065TempUploads() {
  return TableMigration("065_temp_uploads", schema::TempUploadsTable());
}

}  // namespace dr::migrations
