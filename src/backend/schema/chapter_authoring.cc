/*
 * Builds six table declarations from the column shorthands, each given by position as name,
 * columns, primary key and indexes. They differ mainly in what the database enforces: unique
 * indexes number the script revisions and hold a chapter to one draft, while the other indexes
 * only speed up lookups. The chapter, project and user ids are plain text without foreign keys.
 */
#include "backend/schema/chapter_authoring.h"

#include "backend/schema/column_shorthands.h"

namespace dr::schema {
using namespace shorthand;

// revision has no default. If two writers both choose revision 4 for one chapter, the second
// insert fails on the unique index.
const RecordTable& ChapterScriptRevisionsTable() {
  static const RecordTable table{
      "chapter_script_revisions",
      {Id(), NotNullText("chapter_id"), NotNullText("project_id"), NotNullText("user_id"),
       Int("revision", "NOT NULL"), State("status", "draft"), Json("content"), EmptyText("summary"),
       Text("created_by"), CreatedAt()},
      {"id"},
      {Unique("idx_chapter_script_revisions_chapter_revision", {"chapter_id", "revision"})}};
  return table;
}

// Unlike the script revisions, this index is not unique, so the database accepts two layouts with
// the same chapter and revision. script_revision_id may be null.
const RecordTable& ChapterLayoutRevisionsTable() {
  static const RecordTable table{
      "chapter_layout_revisions",
      {Id(), NotNullText("chapter_id"), NotNullText("project_id"), NotNullText("user_id"),
       Int("revision", "NOT NULL"), Text("script_revision_id"), Json("layout"),
       State("status", "draft"), Text("created_by"), CreatedAt()},
      {"id"},
      {Index("idx_chapter_layout_revisions_chapter", {"chapter_id", "revision"})}};
  return table;
}

// The unique index covers chapter_id alone, so a later save must update or replace the existing
// draft. base_revision starts at 0.
const RecordTable& ChapterScriptDraftsTable() {
  static const RecordTable table{
      "chapter_script_drafts",
      {Id(), NotNullText("chapter_id"), NotNullText("project_id"), NotNullText("user_id"),
       Json("content"), Int("base_revision"), CreatedAt(), UpdatedAt()},
      {"id"},
      {Unique("idx_chapter_script_drafts_chapter", {"chapter_id"})}};
  return table;
}

// user_id may be null here, so a template can exist without an owner; is_system starts false.
const RecordTable& ChapterLayoutTemplatesTable() {
  static const RecordTable table{
      "chapter_layout_templates",
      {Id(), Text("user_id"), NotNullText("name"), EmptyText("description"),
       Int("page_count", "NOT NULL DEFAULT 1"), Json("layout"), Flag("is_system"), CreatedAt(),
       UpdatedAt(), Time("deleted_at")},
      {"id"},
      {Index("idx_chapter_layout_templates_user", {"user_id"})}};
  return table;
}

const RecordTable& ChapterSequenceTemplatesTable() {
  static const RecordTable table{
      "chapter_sequence_templates",
      {Id(), NotNullText("user_id"), NotNullText("name"), EmptyText("description"),
       Json("sequence", "[]"), Int("panel_count"), CreatedAt(), UpdatedAt(), Time("deleted_at")},
      {"id"},
      {Index("idx_chapter_sequence_templates_user", {"user_id"})}};
  return table;
}

// With user_id first, the index serves lookups by user alone as well as by user and project.
const RecordTable& ChapterBubbleStylesTable() {
  static const RecordTable table{
      "chapter_bubble_styles",
      {Id(), NotNullText("user_id"), Text("project_id"), NotNullText("name"), Json("style"),
       Flag("is_default"), CreatedAt(), UpdatedAt(), Time("deleted_at")},
      {"id"},
      {Index("idx_chapter_bubble_styles_user", {"user_id", "project_id"})}};
  return table;
}

}  // namespace dr::schema
