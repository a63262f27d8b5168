// 089, 091 and 092: book versions, the book design and pages columns, and the move of front
// covers out of the first chapters of book projects.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/conversions.h"
#include "backend/migrations/internal/drop_columns.h"
#include "backend/migrations/internal/row_problems.h"
#include "backend/records/book_covers.h"
#include "backend/records/book_json.h"
#include "backend/records/string_array.h"
#include "backend/schema/book_versions.h"
#include "base/strings.h"
#include "json/decoder.h"

namespace dr::migrations::internal {
namespace {

// SQLite keeps JSON as plain text, while PostgreSQL gets its binary JSON type.
std::string_view jsonColumnType(const db::Handle& db) { return db.IsSqlite() ? "TEXT" : "JSONB"; }

// No default is given, so existing rows hold NULL in the new column, which hasNoPages reads as
// nothing stored.
[[nodiscard]] Status addJsonColumn(const db::Handle& db, std::string_view table, std::string_view column) {
  return AddColumnIfMissing(db, table, column, jsonColumnType(db));
}

const std::array<std::string, 1> kBookDesign = {"book_design"};
const std::array<std::string, 1> kBookPages = {"book_pages"};

// NULL, blank text and a JSON null all count as nothing stored, also with spaces around them. An
// empty list "[]" does not: it is a stored value. The same test serves for book designs.
bool hasNoPages(const std::optional<std::string>& stored) {
  return !stored || IsBlank(*stored) || TrimSpace(*stored) == "null";
}

// A chapter with its pages sorted by order. When `unreadable` is set, `pages` is empty although
// the row is not, so callers must check it before storing pages back, or they would overwrite the
// stored text.
struct Chapter {
  std::string id;
  std::vector<ChapterPage> pages;
  // Set when its pages are no list of pages: they are left as they are.
  std::optional<std::string> unreadable;
};

// The project's first live chapter by order, then creation time; nullopt when it has none.
[[nodiscard]] std::expected<std::optional<Chapter>, Error> firstChapter(const db::Handle& db,
                                                          std::string_view project_id) {
  // The deleted_at filter is added only where the column exists; naming a missing column would
  // make the query fail.
  auto soft_delete = db.HasColumn("chapters", "deleted_at");
  if (!soft_delete) return Fail(soft_delete.error());
  auto rows = db.Query(fmt::format("SELECT id, pages FROM chapters WHERE project_id = ?{} "
                                   "ORDER BY \"order\" ASC, created_at ASC LIMIT 1",
                                   *soft_delete ? " AND deleted_at IS NULL" : ""),
                       {std::string(project_id)});
  if (!rows) return Fail(rows.error());
  // Having no chapter is a success with an empty optional, kept apart from a database error in the
  // outer result.
  if (rows->empty()) return std::optional<Chapter>();
  Chapter chapter{.id = rows->Text(0, "id").value_or(""), .pages = {}, .unreadable = {}};
  const std::string stored = rows->Text(0, "pages").value_or("");
  if (!hasNoPages(stored)) {
    if (Status s = json::Unmarshal(stored, chapter.pages); !s) {
      // Drops whatever was decoded before the error, so no partial list can pass for the chapter's
      // pages.
      chapter.pages.clear();
      chapter.unreadable = s.error().message;
    }
  }
  // Callers take the front page as the first by order. The stable sort keeps ties as stored:
  // orders 2, 1, 1 become the two 1s in their stored sequence, then 2.
  std::stable_sort(chapter.pages.begin(), chapter.pages.end(),
                   [](const ChapterPage& a, const ChapterPage& b) { return a.order < b.order; });
  return std::optional<Chapter>(std::move(chapter));
}

// Makes each page's order its index from 0. After a cover is removed, orders 1, 2, 3 become 0, 1,
// 2.
void renumber(std::vector<ChapterPage>& pages) {
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i].order = static_cast<std::int64_t>(i);
}

// The name matches in any letter case, so "COVER" counts, but the role must be exactly "cover". A
// page called "Front cover" does not match by name.
bool isCoverPage(const ChapterPage& page) {
  if (AsciiLower(page.name) == "cover") return true;
  const json::Value* role = page.metadata.Find("role");
  return role && role->as_string() && *role->as_string() == "cover";
}

// Works on a copy and changes only the name and the role. The page keeps its ID, which
// restoreFrontCovers later uses to tell a moved page from a generated one.
ChapterPage withRole(ChapterPage page, std::string name, std::string_view role) {
  page.name = std::move(name);
  page.metadata.Set("role", json::Value(role));
  return page;
}

// The members NewBookPages reads. A design or gallery that does not decode counts as none and
// is counted in `skipped`.
BookProject readBookProject(const db::Rows& rows, std::size_t r, SkippedRows& skipped) {
  BookProject project;
  project.id = rows.Text(r, "id").value_or("");
  project.name = rows.Text(r, "name").value_or("");
  project.format = rows.Text(r, "format");
  project.profile_image = rows.Text(r, "profile_image").value_or("");
  if (auto design = rows.Text(r, "book_design"); design && !hasNoPages(design)) {
    // Decoded into a local first, so a design that fails halfway leaves the project without one
    // instead of with a partial one.
    BookDesign decoded;
    if (Status s = json::Unmarshal(*design, decoded); s) {
      project.book_design = decoded;
    } else {
      skipped.Add("projects", "book_design", project.id, s.error().message);
    }
  }
  StringArray gallery;
  // An empty string counts as no gallery and bypasses Scan, so it is not reported as skipped.
  if (const ColumnValue* value = rows.Get(r, "gallery_images");
      value && *value != ColumnValue(std::string())) {
    if (Status s = gallery.Scan(*value); s) {
      project.gallery_images = gallery.items;
    } else {
      skipped.Add("projects", "gallery_images", project.id, s.error().message);
    }
  }
  return project;
}

[[nodiscard]] Status storeProjectPages(const db::Handle& db, std::string_view project_id, const BookPages& pages) {
  auto encoded = json::Marshal(pages);
  if (!encoded) return Fail(encoded.error());
  auto done = db.Exec("UPDATE projects SET book_pages = ? WHERE id = ?",
                      {*encoded, std::string(project_id)});
  if (!done) return Fail(done.error());
  return {};
}

// Gives each book project without pages a new set, and moves the cover there when its first
// chapter opens with one. Database errors end the run, while values that cannot be decoded are
// only noted and passed over.
[[nodiscard]] Status moveFrontCovers(const db::Handle& db) {
  auto projects = db.Query(
      "SELECT id, name, format, book_design, profile_image, gallery_images, book_pages "
      "FROM projects WHERE shelf = ?",
      {std::string("book")});
  if (!projects) return Fail(projects.error());
  SkippedRows skipped{"092_book_pages"};
  for (std::size_t r = 0; r < projects->size(); ++r) {
    // Projects that already have pages are left alone, so a second run cannot take another page
    // out of their chapters.
    if (!hasNoPages(projects->Text(r, "book_pages"))) continue;
    const BookProject project = readBookProject(*projects, r, skipped);
    BookPages pages = NewBookPages(project);
    auto chapter = firstChapter(db, project.id);
    if (!chapter) return Fail(chapter.error());
    // The chapter stays untouched, but the project still gets its new pages below.
    if (*chapter && (*chapter)->unreadable) {
      skipped.Add("chapters", "pages", (*chapter)->id, *(*chapter)->unreadable);
    }
    if (*chapter && !(*chapter)->unreadable && !(*chapter)->pages.empty() &&
        isCoverPage((*chapter)->pages.front())) {
      std::vector<ChapterPage>& chapter_pages = (*chapter)->pages;
      // The copy must be taken before the erase, which would make the next page the front one.
      // From Cover, A, B the project gets Cover and the chapter keeps A and B with orders 0 and 1.
      pages.front_cover = withRole(chapter_pages.front(), "Front cover", "front_cover");
      chapter_pages.erase(chapter_pages.begin());
      renumber(chapter_pages);
      if (Status s = storeChapterPages(db, (*chapter)->id, chapter_pages); !s) return s;
    }
    // Also reached without a chapter or cover page, so every project handled here has stored pages
    // afterwards.
    if (Status s = storeProjectPages(db, project.id, pages); !s) return s;
  }
  skipped.Report();
  return {};
}

// Puts moved front covers back in front of their chapters. A front cover that the migration
// built itself (the project's generated cover identifier) never was a chapter page and stays
// out, so that a rollback does not add a page to every book.
[[nodiscard]] Status restoreFrontCovers(const db::Handle& db) {
  auto projects = db.Query("SELECT id, book_pages FROM projects WHERE shelf = ?",
                           {std::string("book")});
  if (!projects) return Fail(projects.error());
  SkippedRows skipped{"092_book_pages"};
  for (std::size_t r = 0; r < projects->size(); ++r) {
    const auto stored = projects->Text(r, "book_pages");
    if (hasNoPages(stored)) continue;
    const std::string project_id = projects->Text(r, "id").value_or("");
    BookPages pages;
    if (Status s = json::Unmarshal(*stored, pages); !s) {
      skipped.Add("projects", "book_pages", project_id, s.error().message);
      continue;
    }
    if (!pages.front_cover) continue;
    // A moved page still carries its own ID, so only a generated cover equals the derived one.
    if (pages.front_cover->id == bookCoverID(project_id, "front_cover")) continue;
    auto chapter = firstChapter(db, project_id);
    if (!chapter) return Fail(chapter.error());
    if (!*chapter) continue;
    if ((*chapter)->unreadable) {
      skipped.Add("chapters", "pages", (*chapter)->id, *(*chapter)->unreadable);
      continue;
    }
    std::vector<ChapterPage>& chapter_pages = (*chapter)->pages;
    // The name and role given here are ones isCoverPage accepts, so applying 092 again moves the
    // page out once more. A page once named "COVER" comes back as "Cover".
    chapter_pages.insert(chapter_pages.begin(), withRole(*pages.front_cover, "Cover", "cover"));
    // The cover returns with its old order, which may equal that of a page already there;
    // renumbering makes its place at the front lasting.
    renumber(chapter_pages);
    if (Status s = storeChapterPages(db, (*chapter)->id, chapter_pages); !s) return s;
  }
  skipped.Report();
  return {};
}

// SQLite takes the table from the schema definition, PostgreSQL from fixed statements. Those leave
// out book_design and book_pages, which 091 and 092 add. The unique index allows a version number
// once per project, so two projects can both have version 1.
[[nodiscard]] Status createBookVersions(const db::Handle& db) {
  if (db.IsSqlite()) return schema::Sync(db, schema::BookVersionsTable());
  return ExecAll(db,
                 {"CREATE TABLE IF NOT EXISTS book_versions ("
                  "id TEXT PRIMARY KEY, "
                  "project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, "
                  "user_id TEXT NOT NULL DEFAULT '', "
                  "version INTEGER NOT NULL, "
                  "title TEXT NOT NULL DEFAULT '', "
                  "note TEXT NOT NULL DEFAULT '', "
                  "chapters JSONB NOT NULL DEFAULT '[]'::jsonb, "
                  "created_at TIMESTAMPTZ NOT NULL DEFAULT CURRENT_TIMESTAMP)",
                  "CREATE UNIQUE INDEX IF NOT EXISTS idx_book_versions_project_version "
                  "ON book_versions (project_id, version)"});
}

}  // namespace

// Replaces the whole stored list, so callers pass every page that is to remain, already
// renumbered.
[[nodiscard]] Status storeChapterPages(const db::Handle& db, std::string_view chapter_id,
                         const std::vector<ChapterPage>& pages) {
  auto encoded = json::Marshal(pages);
  if (!encoded) return Fail(encoded.error());
  auto done = db.Exec("UPDATE chapters SET pages = ? WHERE id = ?",
                      {*encoded, std::string(chapter_id)});
  if (!done) return Fail(done.error());
  return {};
}

Migration BookVersionsMigration() {
  return {
      .ID = "089_book_versions",
      .Migrate = createBookVersions,
      .Rollback = [](const db::Handle& db) -> Status {
        return ExecAll(db, {"DROP TABLE IF EXISTS book_versions"});
      },
  };
}

Migration BookDesignMigration() {
  return {
      .ID = "091_book_design",
      .Migrate = [](const db::Handle& db) -> Status {
        if (Status s = addJsonColumn(db, "projects", "book_design"); !s) return s;
        return addJsonColumn(db, "book_versions", "book_design");
      },
      .Rollback = [](const db::Handle& db) -> Status {
        // Undoes the two additions in reverse order.
        if (Status s = DropColumnsIfPresent(db, "book_versions", kBookDesign); !s) return s;
        return DropColumnsIfPresent(db, "projects", kBookDesign);
      },
  };
}

Migration BookPagesMigration() {
  return {
      .ID = "092_book_pages",
      .Migrate = [](const db::Handle& db) -> Status {
        // The columns come first because moveFrontCovers selects and writes projects.book_pages.
        if (Status s = addJsonColumn(db, "projects", "book_pages"); !s) return s;
        if (Status s = addJsonColumn(db, "book_versions", "book_pages"); !s) return s;
        return moveFrontCovers(db);
      },
      .Rollback = [](const db::Handle& db) -> Status {
        // Without the column, the query in restoreFrontCovers would fail. The check lets a
        // rollback go through when the column is already gone.
        auto present = db.HasColumn("projects", "book_pages");
        if (!present) return Fail(present.error());
        if (*present) {
          // Has to come before the drop below, since the column holds the moved covers.
          if (Status s = restoreFrontCovers(db); !s) return s;
        }
        if (Status s = DropColumnsIfPresent(db, "book_versions", kBookPages); !s) return s;
        return DropColumnsIfPresent(db, "projects", kBookPages);
      },
  };
}

}  // namespace dr::migrations::internal
