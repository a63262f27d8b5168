// 039: projects are split onto two shelves, `book` and `movie`. Novels become the format
// `book`; projects whose format is a book format (book, comic, manga) go to the book shelf and
// the rest to the movie shelf; a format outside its shelf's formats becomes `feature` (movie
// shelf) or `book` (book shelf). The shelf is then not null, default `movie`.
//
// Book formats move to the book shelf even when the shelf already says `movie`: the backend
// adds the column with that default when it brings the projects table up to its record before
// migrating, and leaving such a comic on the movie shelf would turn its format into `feature`.
// Formats are compared without regard to case.
#include <fmt/format.h>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/column_migration.h"
#include "backend/migrations/internal/migrations_023_049.h"
#include "backend/schema/base_tables.h"

namespace dr::migrations::internal {
namespace {

// The formats of each shelf, as SQL lists.
constexpr std::string_view kBookFormats = "'book', 'comic', 'manga'";
constexpr std::string_view kMovieFormats =
    "'feature', 'short', 'series', 'episode', 'documentary', 'music_video', 'commercial', 'trailer'";

const std::vector<TableColumns>& shelfColumn() {
  static const std::vector<TableColumns> columns = {{&schema::ProjectsTable(), {"shelf"}}};
  return columns;
}

Status migrate(const db::Handle& db) {
  if (Status st = AddRecordColumns(db, shelfColumn()); !st) return st;
  if (Status st = ExecAll(
          db,
          {"UPDATE projects SET format = 'book' WHERE lower(format) = 'novel'",
           fmt::format("UPDATE projects SET shelf = 'book' WHERE lower(format) IN ({}) "
                       "AND (shelf IS NULL OR shelf <> 'book')",
                       kBookFormats),
           "UPDATE projects SET shelf = 'movie' WHERE shelf IS NULL OR shelf NOT IN ('book', 'movie')",
           fmt::format("UPDATE projects SET format = 'feature' WHERE shelf = 'movie' "
                       "AND (format IS NULL OR lower(format) NOT IN ({}))",
                       kMovieFormats),
           fmt::format("UPDATE projects SET format = 'book' WHERE shelf = 'book' "
                       "AND (format IS NULL OR lower(format) NOT IN ({}))",
                       kBookFormats)});
      !st) {
    return st;
  }
  // SQLite added the column not null with its default already and cannot alter it later.
  if (db.IsSqlite()) return {};
  return ExecAll(db, {"ALTER TABLE projects ALTER COLUMN shelf SET DEFAULT 'movie'",
                      "ALTER TABLE projects ALTER COLUMN shelf SET NOT NULL"});
}

Status rollback(const db::Handle& db) { return DropRecordColumns(db, shelfColumn()); }

}  // namespace

Migration SplitProjectShelves() {
  return {.ID = "039_split_project_shelves", .Migrate = migrate, .Rollback = rollback};
}

}  // namespace dr::migrations::internal
