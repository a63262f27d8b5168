// The data conversion bodies over the registry: schema idempotence and rollbacks, and the
// conversions of 046, 063 and 092 and the protections of 075 on real rows.
#include <gtest/gtest.h>

#include <regex>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/testing/conversion_test.h"
#include "backend/migrations/internal/conversions.h"
#include "backend/migrations/testing/apply.h"
#include "backend/migrations/testing/legacy_tables.h"
#include "backend/migrations/testing/schema_dump.h"
#include "backend/records/book_covers.h"
#include "backend/records/book_json.h"
#include "backend/records/string_array.h"
#include "json/decoder.h"

namespace dr::migrations::internal {
namespace {

using migrations::testing::ApplyMigration;
using migrations::testing::DumpRows;
using migrations::testing::DumpSchema;
using migrations::testing::RollbackMigration;
using migrations::testing::Rows;
using migrations::testing::Lines;

class ConversionsTest : public migrations::testing::ConversionTest {
 protected:
  std::string schema() {
    auto dump = DumpSchema(db());
    EXPECT_TRUE(dump) << dump.error().message;
    return dump ? *dump : "";
  }
};

TEST_P(ConversionsTest, SchemaStepsAreIdempotentAndRollBack) {
  const char* ids[] = {"024_backfill_media_assets",
                       "029_backfill_gallery_3d_media_assets",
                       "046_backfill_storage_plan_limits",
                       "063_scene_script_revisions",
                       "073_add_scene_script_block_identity",
                       "074_add_narrative_anchors_and_shot_coverage",
                       "075_add_generation_evidence",
                       "089_book_versions",
                       "091_book_design",
                       "092_book_pages"};
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    auto fresh = db::testing::ScratchDatabase::Create(engine());
    ASSERT_TRUE(fresh);
    const db::Handle& h = fresh->handle();
    ASSERT_TRUE(migrations::testing::ApplyRegistryBefore(h, id));
    auto before = DumpSchema(h);
    ASSERT_TRUE(ApplyMigration(h, id));
    auto once = DumpSchema(h);
    ASSERT_TRUE(ApplyMigration(h, id));
    EXPECT_EQ(*DumpSchema(h), *once);
    ASSERT_TRUE(RollbackMigration(h, id));
    auto down = DumpSchema(h);
    ASSERT_TRUE(ApplyMigration(h, id));
    ASSERT_TRUE(RollbackMigration(h, id));
    EXPECT_EQ(*DumpSchema(h), *down) << "down after up";
    ASSERT_TRUE(RollbackMigration(h, id)) << "a second rollback";
    // Migrations that create their tables leave the schema as they found it. (On SQLite the
    // base record types already hold the columns that 091 and 092 add.)
    const std::string_view sid(id);
    if (sid.starts_with("063") || sid.starts_with("074") || sid.starts_with("075") ||
        sid.starts_with("089")) {
      EXPECT_EQ(*down, *before);
    }
  }
}

TEST_P(ConversionsTest, StorageLimitsPerPlan) {
  ASSERT_TRUE(migrations::testing::SyncBaseSchema(db()));
  // (storage_plan is NOT NULL in the user record: an empty plan stands for a missing one.)
  exec("INSERT INTO users (id, storage_plan) VALUES ('free', 'free'), ('creator', 'creator'), "
       "('pro', 'pro'), ('studio', 'studio'), ('empty', ''), ('other', 'enterprise')");
  exec("INSERT INTO users (id) VALUES ('unset')");
  exec("UPDATE users SET storage_limit_bytes = 1");
  const char* query = "SELECT id, storage_limit_bytes FROM users ORDER BY id";
  ASSERT_TRUE(ApplyMigration(db(), "046_backfill_storage_plan_limits"));
  EXPECT_EQ(rows(query), (Lines{"creator|5368709120", "empty|52428800", "free|52428800",
                                "other|1", "pro|26843545600", "studio|107374182400",
                                "unset|52428800"}));
  ASSERT_TRUE(RollbackMigration(db(), "046_backfill_storage_plan_limits"));
  EXPECT_EQ(rows(query), (Lines{"creator|10737418240", "empty|52428800", "free|52428800",
                                "other|1", "pro|214748364800", "studio|53687091200",
                                "unset|52428800"}));
}

TEST_P(ConversionsTest, SceneScriptDraftsFromSceneContent) {
  ASSERT_TRUE(migrations::testing::SyncBaseSchema(db()));
  exec("INSERT INTO users (id) VALUES ('u1')");
  exec("INSERT INTO projects (id, user_id) VALUES ('p1', 'u1')");
  exec("INSERT INTO scenes (id, project_id, user_id, content) VALUES "
       "('s1', 'p1', 'u1', 'INT. ROOM - DAY'), ('s2', 'p1', 'u1', '  \t\n'), "
       "('s3', 'p1', 'u1', NULL), ('s4', 'p1', 'u1', 'Second'), ('s5', 'p1', 'u1', 'Kept')");
  ASSERT_TRUE(ApplyMigration(db(), "063_scene_script_revisions"));  // creates the tables
  exec("DELETE FROM scene_script_drafts WHERE scene_id <> 's5'");
  exec("UPDATE scene_script_drafts SET content = 'edited', schema_version = 3 WHERE scene_id = 's5'");
  const Lines kept = rows("SELECT * FROM scene_script_drafts WHERE scene_id = 's5'");

  ASSERT_TRUE(backfillSceneScriptDrafts(db()));
  EXPECT_EQ(rows("SELECT scene_id, project_id, user_id, schema_version, content, blocks FROM "
                 "scene_script_drafts ORDER BY scene_id"),
            (Lines{"s1|p1|u1|1|INT. ROOM - DAY|[]", "s4|p1|u1|1|Second|[]",
                   "s5|p1|u1|3|edited|[]"}));
  EXPECT_EQ(rows("SELECT * FROM scene_script_drafts WHERE scene_id = 's5'"), kept);
  EXPECT_EQ(rows("SELECT count(DISTINCT created_at), count(DISTINCT updated_at) FROM "
                 "scene_script_drafts WHERE scene_id IN ('s1', 's4')"),
            Lines{"1|1"})
      << "one time for the whole run";
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const std::string& id : rows("SELECT id FROM scene_script_drafts")) {
    EXPECT_TRUE(std::regex_match(id, v4)) << id;
  }
  auto before = DumpRows(db());
  ASSERT_TRUE(ApplyMigration(db(), "063_scene_script_revisions"));
  EXPECT_EQ(*DumpRows(db()), *before);
}

ChapterPage page(std::string id, std::string name, std::int64_t order,
                 json::Object metadata = {}) {
  ChapterPage p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.order = order;
  p.width_px = 1800;
  p.height_px = 2700;
  p.dpi = 300;
  p.metadata = std::move(metadata);
  return p;
}

BookProject project(std::string id, std::string name, std::string format) {
  BookProject p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.format = std::move(format);
  return p;
}

std::string encode(const std::vector<ChapterPage>& pages) { return *json::Marshal(pages); }

class BookPagesTest : public ConversionsTest {
 protected:
  void SetUp() override {
    ConversionsTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(migrations::testing::ApplyRegistryBefore(db(), "092_book_pages"));
    const Timestamp t0 = *ParseRFC3339("2025-01-01T00:00:00Z");
    const Timestamp t1 = *ParseRFC3339("2025-01-02T00:00:00Z");
    exec("INSERT INTO users (id) VALUES ('u1')");
    exec("INSERT INTO projects (id, user_id, name, format, shelf) VALUES "
         "('book1', 'u1', 'Tale', 'novel', 'book'), ('book2', 'u1', 'Plain', 'manga', 'book'), "
         "('film', 'u1', 'Film', 'feature', 'movie'), ('book3', 'u1', 'Role', '', 'book')");
    // book1: the live first chapter (order 0, earlier of two) starts with a COVER page after
    // sorting; a deleted chapter before it is not looked at.
    exec("INSERT INTO chapters (id, project_id, user_id, \"order\", pages, created_at, "
         "deleted_at) VALUES ('gone', 'book1', 'u1', -1, ?, ?, ?)",
         {encode({page("g", "cover", 0)}), t0, t0});
    exec("INSERT INTO chapters (id, project_id, user_id, \"order\", pages, created_at) VALUES "
         "('ch1', 'book1', 'u1', 0, ?, ?), ('ch1b', 'book1', 'u1', 0, ?, ?)",
         {encode({page("pa", "Page A", 2), page("cov", "COVER", 0), page("pb", "Page B", 1),
                   page("pc", "Page C", 2)}),
          t0, encode({page("x", "cover", 0)}), t1});
    exec("INSERT INTO chapters (id, project_id, user_id, \"order\", pages, created_at) VALUES "
         "('ch2', 'book2', 'u1', 0, ?, ?), ('ch3', 'book3', 'u1', 0, ?, ?), "
         "('chf', 'film', 'u1', 0, ?, ?)",
         {encode({page("p1", "Intro", 0), page("p2", "cover", 1)}), t0,
          encode({page("r1", "Front", 0, json::Object{{"role", "cover"}, {"note", "kept"}}),
                  page("r2", "One", 1)}),
          t0, encode({page("f1", "cover", 0)}), t0});
  }
  std::vector<ChapterPage> chapterPages(std::string_view id) {
    auto got = db().Query("SELECT pages FROM chapters WHERE id = ?", {std::string(id)});
    std::vector<ChapterPage> pages;
    EXPECT_TRUE(got && json::Unmarshal(*got->Text(0, "pages"), pages));
    return pages;
  }
  std::optional<BookPages> bookPages(std::string_view id) {
    auto got = db().Query("SELECT book_pages FROM projects WHERE id = ?", {std::string(id)});
    EXPECT_TRUE(got);
    auto text = got->Text(0, "book_pages");
    if (!text) return std::nullopt;
    BookPages pages;
    EXPECT_TRUE(json::Unmarshal(*text, pages));
    return pages;
  }
  static Lines summary(const std::vector<ChapterPage>& pages) {
    Lines out;
    for (const ChapterPage& p : pages) out.push_back(p.id + ":" + p.name + ":" + std::to_string(p.order));
    return out;
  }
};

TEST_P(BookPagesTest, FrontCoversMoveOutOfFirstChapters) {
  const auto untouched = [&] {
    return Lines{encode(chapterPages("gone")), encode(chapterPages("ch1b")),
                 encode(chapterPages("ch2")), encode(chapterPages("chf"))};
  }();
  ASSERT_TRUE(ApplyMigration(db(), "092_book_pages"));

  auto book1 = bookPages("book1");
  ASSERT_TRUE(book1 && book1->front_cover);
  EXPECT_EQ(book1->front_cover->id, "cov");
  EXPECT_EQ(book1->front_cover->name, "Front cover");
  EXPECT_EQ(book1->front_cover->metadata, (json::Object{{"role", "front_cover"}}));
  EXPECT_EQ(*json::Marshal(book1->back_cover),
            *json::Marshal(NewBookPages(project("book1", "Tale", "novel")).back_cover));
  EXPECT_EQ(summary(chapterPages("ch1")),
            (Lines{"pb:Page B:0", "pa:Page A:1", "pc:Page C:2"}));

  // A cover that is not the first page stays; the project gets the built covers.
  auto book2 = bookPages("book2");
  ASSERT_TRUE(book2);
  EXPECT_EQ(*json::Marshal(*book2), *json::Marshal(NewBookPages(project("book2", "Plain", "manga"))));

  // The role marks a cover too; other metadata is kept.
  auto book3 = bookPages("book3");
  ASSERT_TRUE(book3 && book3->front_cover);
  EXPECT_EQ(book3->front_cover->name, "Front cover");
  const json::Object& metadata = book3->front_cover->metadata;
  EXPECT_EQ(metadata.size(), 2u);
  EXPECT_EQ(*metadata.Find("role"), json::Value("front_cover"));
  EXPECT_EQ(*metadata.Find("note"), json::Value("kept"));
  EXPECT_EQ(summary(chapterPages("ch3")), Lines{"r2:One:0"});

  EXPECT_FALSE(bookPages("film")) << "movie projects are not books";
  EXPECT_EQ((Lines{encode(chapterPages("gone")), encode(chapterPages("ch1b")),
                   encode(chapterPages("ch2")), encode(chapterPages("chf"))}),
            untouched);

  auto once = DumpRows(db());
  ASSERT_TRUE(ApplyMigration(db(), "092_book_pages"));
  EXPECT_EQ(*DumpRows(db()), *once);
}

TEST_P(BookPagesTest, UnreadablePagesAndDesignsAreCountedAndLeftAsTheyAre) {
  exec(
      "INSERT INTO projects (id, user_id, name, format, shelf, book_design) VALUES "
      "('book4', 'u1', 'Odd', 'book', 'book', NULL), "
      "('book5', 'u1', 'Odder', 'book', 'book', '\"just text\"')");
  exec(
      "INSERT INTO chapters (id, project_id, user_id, \"order\", pages) VALUES "
      "('ch4', 'book4', 'u1', 0, '{\"not\": \"a list\"}')");
  ::testing::internal::CaptureStderr();
  Status done = ApplyMigration(db(), "092_book_pages");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(
      log.starts_with("092_book_pages: skipped 2 unreadable rows: "
                      "chapters.pages row ch4, projects.book_design row book5; first: "))
      << log;
  EXPECT_EQ(rows("SELECT pages FROM chapters WHERE id = 'ch4'"), Lines{R"({"not": "a list"})"});
  for (const char* id : {"book4", "book5"}) {
    auto pages = bookPages(id);
    ASSERT_TRUE(pages) << id;
    EXPECT_TRUE(pages->front_cover) << id << ": the built cover";
  }
  // The book moved before still gets its cover.
  auto book1 = bookPages("book1");
  ASSERT_TRUE(book1 && book1->front_cover);
  EXPECT_EQ(book1->front_cover->id, "cov");
}

TEST_P(BookPagesTest, RollbackPutsMovedCoversBack) {
  ASSERT_TRUE(ApplyMigration(db(), "092_book_pages"));
  ASSERT_TRUE(RollbackMigration(db(), "092_book_pages"));
  std::vector<ChapterPage> ch1 = chapterPages("ch1");
  EXPECT_EQ(summary(ch1), (Lines{"cov:Cover:0", "pb:Page B:1", "pa:Page A:2", "pc:Page C:3"}));
  EXPECT_EQ(ch1.front().metadata, (json::Object{{"role", "cover"}}));
  EXPECT_EQ(summary(chapterPages("ch3")), (Lines{"r1:Cover:0", "r2:One:1"}));
  // book2's front cover was built, not moved: its chapter gets no page.
  EXPECT_EQ(summary(chapterPages("ch2")), (Lines{"p1:Intro:0", "p2:cover:1"}));
  for (const char* table : {"projects", "book_versions"}) {
    auto has = db().HasColumn(table, "book_pages");
    ASSERT_TRUE(has);
    EXPECT_FALSE(*has) << table;
  }
}

TEST_P(ConversionsTest, GenerationEvidenceIsProtected) {
  ASSERT_TRUE(migrations::testing::SyncBaseSchema(db()));
  exec("CREATE TABLE studio_operations (id TEXT PRIMARY KEY)");
  ASSERT_TRUE(ApplyMigration(db(), "075_add_generation_evidence"));
  auto linked = db().HasColumn("studio_operations", "generation_request_id");
  ASSERT_TRUE(linked);
  EXPECT_TRUE(*linked);

  exec("INSERT INTO generation_intents (id, user_id, kind) VALUES ('i1', 'u1', 'image')");
  exec("INSERT INTO generation_intent_revisions (id, intent_id, revision_number, payload_hash) "
       "VALUES ('ir1', 'i1', 1, 'h')");
  exec("INSERT INTO generation_requests (id, intent_revision_id, provider, payload_hash, "
       "idempotency_key) VALUES ('rq1', 'ir1', 'p', 'h', 'k1')");
  const std::string immutable = db().IsSqlite() ? "generation_requests are immutable"
                                                : "generation_requests is immutable";
  struct Case {
    const char* sql;
    std::string error;  // empty: allowed
  };
  const Case cases[] = {
      {"INSERT INTO generation_dependency_bindings (id, intent_revision_id, dependency_kind, "
       "dependency_id) VALUES ('b1', 'ir1', 'asset', 'a1')",
       ""},
      {"INSERT INTO generation_dependency_bindings (id, request_id, dependency_kind, "
       "dependency_id) VALUES ('b2', 'rq1', 'asset', 'a1')",
       ""},
      {"INSERT INTO generation_dependency_bindings (id, dependency_kind, dependency_id) VALUES "
       "('b3', 'asset', 'a1')",
       "generation dependency must have exactly one owner"},
      {"INSERT INTO generation_dependency_bindings (id, intent_revision_id, request_id, "
       "dependency_kind, dependency_id) VALUES ('b4', 'ir1', 'rq1', 'asset', 'a1')",
       "generation dependency must have exactly one owner"},
      {"UPDATE generation_requests SET model = 'other'", immutable},
      {"UPDATE generation_intents SET kind = 'video'", ""},
  };
  for (const Case& c : cases) {
    auto done = db().Exec(c.sql);
    if (c.error.empty()) {
      EXPECT_TRUE(done) << c.sql << ": " << done.error().message;
    } else {
      ASSERT_FALSE(done) << c.sql;
      EXPECT_NE(done.error().message.find(c.error), std::string::npos) << done.error().message;
    }
  }
}

TEST_P(ConversionsTest, MediaBackfillOverTheBaseTables) {
  ASSERT_TRUE(migrations::testing::SyncBaseSchema(db()));
  ASSERT_TRUE(ApplyMigration(db(), "023_create_media_assets"));
  exec("INSERT INTO characters (id, user_id, universe_id, gallery_images, profile_image) VALUES "
       "('c1', 'u1', 'un1', ?, 'https://cdn/p.png')",
       {*StringArray{{"https://cdn/a.png", "https://cdn/p.png"}}.Value()});
  exec("INSERT INTO projects (id, user_id, universe_id, profile_image) VALUES "
       "('p1', 'u1', 'un1', 'https://cdn/a.png')");
  exec("INSERT INTO token_usages (id, user_id, result_url) VALUES ('t1', 'u1', "
       "'https://cdn/p.png')");
  ASSERT_TRUE(ApplyMigration(db(), "024_backfill_media_assets"));
  ASSERT_TRUE(ApplyMigration(db(), "029_backfill_gallery_3d_media_assets"));
  EXPECT_EQ(rows("SELECT i.url, l.entity_type, l.entity_id, l.link_kind, m.source, "
                 "m.generation_id FROM media_asset_entity_links l JOIN media_variant_index i ON "
                 "i.media_id = l.media_id JOIN media_assets m ON m.id = l.media_id ORDER BY 1, 2, 4"),
            (Lines{"https://cdn/a.png|character|c1|owned|uploaded|NULL",
                   "https://cdn/a.png|project|p1|profile|uploaded|NULL",
                   "https://cdn/p.png|character|c1|owned|generated|t1",
                   "https://cdn/p.png|character|c1|profile|generated|t1"}));
}

DR_INSTANTIATE_ENGINE_TESTS(ConversionsTest);
DR_INSTANTIATE_ENGINE_TESTS(BookPagesTest);

}  // namespace
}  // namespace dr::migrations::internal
