// 017 and 018: the illustration and clip candidates of each storyboard panel of a scene
// (storyboard_image_urls, storyboard_video_urls: JSON lists of URL lists), filled from the one
// URL per panel of storyboard_urls and storyboard_videos: a single-element list per panel, an
// empty list for a panel whose URL is empty or null. Rows that already have candidates are left
// as they are, so running again changes nothing. The rollback drops the column.
#include <fmt/format.h>

#include "backend/migrations/internal/drop_columns.h"
#include "backend/migrations/internal/migrations_001_022.h"
#include "backend/migrations/internal/row_problems.h"
#include "backend/records/string_array.h"
#include "backend/schema/add_columns.h"
#include "backend/schema/base_tables.h"
#include "json/writer.h"

namespace dr::migrations::internal {
namespace {

struct CandidateColumn {
  std::string_view id;
  std::string_view source;  // text array, one URL per panel
  std::string_view target;  // JSON list of URL lists
};

constexpr CandidateColumn kImages{"017_add_scene_storyboard_image_urls", "storyboard_urls",
                                  "storyboard_image_urls"};
constexpr CandidateColumn kVideos{"018_add_scene_storyboard_video_urls", "storyboard_videos",
                                  "storyboard_video_urls"};

std::string candidateLists(const std::vector<std::optional<std::string>>& urls) {
  json::Writer writer;
  writer.BeginArray();
  for (const auto& url : urls) {
    writer.BeginArray();
    if (url && !url->empty()) writer.String(*url);
    writer.EndArray();
  }
  writer.EndArray();
  return std::move(writer).Finish().value_or("[]");
}

[[nodiscard]] Status fillPostgres(const db::Handle& db, const CandidateColumn& column) {
  auto done = db.Exec(fmt::format(
      "UPDATE scenes SET {1} = (SELECT COALESCE(jsonb_agg(CASE WHEN u IS NULL OR u = '' "
      "THEN '[]'::jsonb ELSE jsonb_build_array(u) END ORDER BY n), '[]'::jsonb) "
      "FROM unnest({0}) WITH ORDINALITY AS panel(u, n)) "
      "WHERE cardinality({0}) > 0 AND ({1} IS NULL OR {1} = '[]'::jsonb)",
      column.source, column.target));
  if (!done) return Fail(done.error());
  return {};
}

// SQLite keeps the text array as its literal, which SQL cannot split: the rows are read with the
// record codec's reader (a NULL element is a panel without URL, as on PostgreSQL), converted and
// written back one by one. A value the reader refuses is skipped and counted: the scene keeps
// its stored panels and no candidates, and a later run tries it again.
[[nodiscard]] Status fillSqlite(const db::Handle& db, const CandidateColumn& column) {
  auto rows =
      db.Query(fmt::format("SELECT id, CAST({0} AS TEXT) AS urls FROM scenes "
                           "WHERE {0} IS NOT NULL AND CAST({0} AS TEXT) NOT IN ('', '{{}}', '[]') "
                           "AND ({1} IS NULL OR CAST({1} AS TEXT) = '[]')",
                           column.source, column.target));
  if (!rows) return Fail(rows.error());
  const std::string update = fmt::format("UPDATE scenes SET {} = ? WHERE id = ?", column.target);
  SkippedRows skipped{std::string(column.id)};
  for (std::size_t r = 0; r < rows->size(); ++r) {
    const std::string id = rows->Text(r, "id").value_or("");
    auto urls = ScanArrayElements(*rows->Get(r, "urls"));
    if (!urls) {
      skipped.Add("scenes", column.source, id, urls.error().message);
      continue;
    }
    auto done = db.Exec(update, {candidateLists(*urls), id});
    if (!done) return Fail(done.error());
  }
  skipped.Report();
  return {};
}

Migration candidatesMigration(const CandidateColumn& column) {
  return Migration{
      .ID = std::string(column.id),
      .Migrate = [column](const db::Handle& db) -> Status {
        if (Status st = schema::AddColumnsFromRecord(db, schema::ScenesTable(), {column.target});
            !st) {
          return st;
        }
        return db.IsSqlite() ? fillSqlite(db, column) : fillPostgres(db, column);
      },
      .Rollback = [column](const db::Handle& db) -> Status {
        const std::string names[] = {std::string(column.target)};
        return DropColumnsIfPresent(db, "scenes", names);
      },
  };
}

}  // namespace

Migration AddSceneStoryboardImageUrls() { return candidatesMigration(kImages); }
Migration AddSceneStoryboardVideoUrls() { return candidatesMigration(kVideos); }

}  // namespace dr::migrations::internal
