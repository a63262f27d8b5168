#include "backend/migrations/internal/media_backfill.h"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/insert_rows.h"
#include "backend/migrations/internal/script_blocks.h"
#include "backend/records/string_array.h"
#include "json/decoder.h"

namespace dr::migrations::internal {
namespace {

constexpr std::array<arrayBackfillJob, 20> kArrayJobs = {{
    {"characters", "character", "gallery_images", "image", "concept", "owned", false},
    {"characters", "character", "gallery_videos", "video", "concept", "owned", false},
    {"characters", "character", "gallery_audios", "audio", "concept", "owned", false},
    {"places", "place", "gallery_images", "image", "concept", "owned", false},
    {"places", "place", "gallery_videos", "video", "concept", "owned", false},
    {"places", "place", "gallery_audios", "audio", "concept", "owned", false},
    {"items", "item", "gallery_images", "image", "concept", "owned", false},
    {"items", "item", "gallery_videos", "video", "concept", "owned", false},
    {"items", "item", "gallery_audios", "audio", "concept", "owned", false},
    {"projects", "project", "gallery_images", "image", "concept", "owned", false},
    {"projects", "project", "gallery_videos", "video", "concept", "owned", false},
    {"projects", "project", "gallery_audios", "audio", "concept", "owned", false},
    {"universes", "universe", "gallery_images", "image", "concept", "owned", true},
    {"universes", "universe", "gallery_videos", "video", "concept", "owned", true},
    {"universes", "universe", "gallery_audios", "audio", "concept", "owned", true},
    {"scenes", "scene", "gallery_images", "image", "render", "owned", true},
    {"scenes", "scene", "gallery_videos", "video", "render", "owned", true},
    {"scenes", "scene", "gallery_audios", "audio", "render", "owned", true},
    {"scenes", "scene", "storyboard_urls", "image", "storyboard", "storyboard", true},
    {"scenes", "scene", "storyboard_videos", "video", "storyboard", "storyboard", true},
}};

constexpr std::array<profileBackfillJob, 7> kProfileJobs = {{
    {"characters", "character", "profile_image", "image", false},
    {"characters", "character", "profile_video", "video", false},
    {"places", "place", "profile_image", "image", false},
    {"items", "item", "profile_image", "image", false},
    {"projects", "project", "profile_image", "image", true},
    {"projects", "project", "profile_video", "video", true},
    {"universes", "universe", "profile_image", "image", true},
}};

constexpr std::array<gallery3DBackfillJob, 3> kGallery3DJobs = {{
    {"characters", "character"},
    {"places", "place"},
    {"items", "item"},
}};

// ---- Source rows: (entity_id, user_id, universe_id, url, kind, source), one per element. ----
// @table@, @column@ and @universe@ are replaced by the job's constants. Repeated rows may
// remain: the fresh URLs are chosen per URL and a repeated link is a conflict that is skipped.

constexpr std::string_view kPgArraySource =
    "SELECT t.id::text, t.user_id::text, @universe@, u.url, NULL::text, NULL::text "
    "FROM @table@ t CROSS JOIN LATERAL unnest(t.@column@) AS u(url) "
    "WHERE t.deleted_at IS NULL AND t.@column@ IS NOT NULL AND cardinality(t.@column@) > 0 "
    "AND u.url IS NOT NULL AND u.url <> ''";

constexpr std::string_view kPgProfileSource =
    "SELECT t.id::text, t.user_id::text, @universe@, t.@column@, NULL::text, NULL::text "
    "FROM @table@ t WHERE t.deleted_at IS NULL AND t.@column@ IS NOT NULL AND t.@column@ <> ''";

constexpr std::string_view kPgGallery3DSource =
    "SELECT t.id::text, t.user_id::text, @universe@, e.value->>'url', e.value->>'kind', "
    "e.value->>'source' "
    "FROM @table@ t CROSS JOIN LATERAL jsonb_array_elements(CASE WHEN "
    "jsonb_typeof(t.gallery_3d) = 'array' THEN t.gallery_3d ELSE '[]'::jsonb END) AS e(value) "
    "WHERE t.deleted_at IS NULL AND jsonb_typeof(e.value) = 'object' "
    "AND COALESCE(e.value->>'url', '') <> '' AND e.value->>'kind' IN ('glb', 'splat')";

// SQLite keeps a text array as the text of its literal ({"a","b"}, or as other writers spell
// it: unquoted elements, NULL, raw tabs and line breaks), older rows as a JSON list; SQL cannot
// split that, so the rows are read in pages of kSourcePage (by rowid) and their elements taken
// by the record codec's reader (a NULL element counts as absent, as in a PostgreSQL array).
constexpr std::string_view kSqliteArrayRows =
    "SELECT t.rowid AS row_key, CAST(t.id AS TEXT) AS entity_id, "
    "CAST(t.user_id AS TEXT) AS user_id, @universe@ AS universe_id, t.@column@ AS doc "
    "FROM @table@ t WHERE t.deleted_at IS NULL AND t.@column@ IS NOT NULL AND t.rowid > ? "
    "ORDER BY t.rowid LIMIT @page@";
constexpr std::int64_t kSourcePage = 5000;

// Rows whose 3D gallery is text but no JSON at all (PostgreSQL's jsonb holds none such).
constexpr std::string_view kSqliteUnreadableGallery3D =
    "SELECT CAST(t.id AS TEXT) AS entity_id, CAST(t.gallery_3d AS TEXT) AS doc FROM @table@ t "
    "WHERE t.deleted_at IS NULL AND t.gallery_3d IS NOT NULL "
    "AND CAST(t.gallery_3d AS TEXT) <> '' AND NOT json_valid(CAST(t.gallery_3d AS TEXT))";

constexpr std::string_view kSqliteProfileSource =
    "SELECT CAST(t.id AS TEXT), CAST(t.user_id AS TEXT), @universe@, t.@column@, NULL, NULL "
    "FROM @table@ t WHERE t.deleted_at IS NULL AND t.@column@ IS NOT NULL AND t.@column@ <> ''";

constexpr std::string_view kSqliteGallery3DSource =
    "SELECT CAST(t.id AS TEXT), CAST(t.user_id AS TEXT), @universe@, "
    "json_extract(e.value, '$.url'), json_extract(e.value, '$.kind'), "
    "json_extract(e.value, '$.source') "
    "FROM @table@ t, json_each(CASE WHEN json_valid(CAST(t.gallery_3d AS TEXT)) AND "
    "json_type(CAST(t.gallery_3d AS TEXT)) = 'array' THEN CAST(t.gallery_3d AS TEXT) "
    "ELSE '[]' END) e "
    "WHERE t.deleted_at IS NULL AND e.type = 'object' "
    "AND COALESCE(json_extract(e.value, '$.url'), '') <> '' "
    "AND json_extract(e.value, '$.kind') IN ('glb', 'splat')";

// ---- The steps of a job, over three temporary tables. ----
// source: the job's source rows; resolved: each source URL that already has an asset, with
// that asset (its index entry, else for a URL too long for the index the least asset id with
// that canonical URL); fresh: one row per other URL with its new asset id and the values of the
// first source row holding it (by entity id, then kind and source). @type@ and @source@ are the
// new asset's type and source expressions over fresh row f; @links_conflict@ the conflict rule
// of the links; @long@ the index key length. Bound: media type (unless @type@ computes it), role
// and status in the assets step; entity type and link kind in the links step.
//
// PostgreSQL keeps no index on the temporary URL columns: a btree key holds at most about
// 2.7 kB, and the planner joins them by hashing. Both engines insert assets, index entries and
// links in key order (ties on PostgreSQL compare bytes, as SQLite does): random keys inserted
// at random would make the cost per row grow with the size of the key indexes.

struct Step {
  std::string_view sql;
  enum Binds { kNone, kAssets, kLinks } binds = kNone;
  bool only_for_long_urls = false;  // skipped when no source URL is too long for the index
};

constexpr std::string_view kCreateSource =
    "CREATE TEMP TABLE media_backfill_source (entity_id TEXT, user_id TEXT, universe_id TEXT, "
    "url TEXT, kind TEXT, source TEXT)";
constexpr std::string_view kFillSource =
    "INSERT INTO media_backfill_source (entity_id, user_id, universe_id, url, kind, source) "
    "@source_rows@";
constexpr std::string_view kLongSourceUrls =
    "SELECT DISTINCT url FROM media_backfill_source WHERE @length@(url) > @long@";

constexpr std::array<Step, 6> kPgSteps = {{
    {"ANALYZE media_backfill_source"},
    {"CREATE TEMP TABLE media_backfill_resolved AS SELECT i.url::text AS url, "
     "i.media_id::text AS media_id FROM media_variant_index i "
     "WHERE i.url IN (SELECT s.url FROM media_backfill_source s)"},
    {"INSERT INTO media_backfill_resolved (url, media_id) SELECT m.canonical_url, "
     "min(m.id COLLATE \"C\") FROM media_assets m WHERE m.canonical_url IN "
     "(SELECT s.url FROM media_backfill_source s WHERE char_length(s.url) > @long@) "
     "AND NOT EXISTS (SELECT 1 FROM media_backfill_resolved r WHERE r.url = m.canonical_url) "
     "GROUP BY m.canonical_url",
     Step::kNone, true},
    // Written in id order, so that the assets step reads it in key order without sorting.
    {"CREATE TEMP TABLE media_backfill_fresh AS SELECT * FROM (SELECT "
     "gen_random_uuid()::text AS id, f.* FROM (SELECT DISTINCT ON (s.url COLLATE \"C\") s.url, "
     "s.user_id, s.universe_id, s.kind, s.source FROM media_backfill_source s "
     "WHERE NOT EXISTS (SELECT 1 FROM media_backfill_resolved r WHERE r.url = s.url) "
     "ORDER BY s.url COLLATE \"C\", s.entity_id COLLATE \"C\", "
     "COALESCE(s.kind, '') COLLATE \"C\", COALESCE(s.source, '') COLLATE \"C\") f) n "
     "ORDER BY n.id COLLATE \"C\""},
    {"INSERT INTO media_assets (id, user_id, universe_id, type, role, status, source, favorite, "
     "canonical_url, variants, metadata, created_at, updated_at) "
     "SELECT f.id, f.user_id, COALESCE(f.universe_id, ''), @type@, CAST(? AS TEXT), "
     "CAST(? AS TEXT), @source@, false, f.url, "
     "jsonb_build_array(jsonb_build_object('kind', 'original', 'url', f.url)), '{}'::jsonb, "
     "now(), now() FROM media_backfill_fresh f",
     Step::kAssets},
    // Links go to the index entries this statement writes (a URL another writer indexed
    // meanwhile is skipped, as the conflict rule says), to those found before and to the assets
    // of the long URLs.
    {"WITH indexed AS (INSERT INTO media_variant_index (url, media_id, kind, added_at) "
     "SELECT f.url, f.id, 'original', now() FROM media_backfill_fresh f "
     "WHERE char_length(f.url) <= @long@ ORDER BY f.url COLLATE \"C\" "
     "@index_conflict@ RETURNING url, media_id), "
     "resolved AS (SELECT url::text, media_id::text FROM indexed UNION ALL "
     "SELECT url, media_id FROM media_backfill_resolved UNION ALL "
     "SELECT f.url, f.id FROM media_backfill_fresh f WHERE char_length(f.url) > @long@) "
     "INSERT INTO media_asset_entity_links (media_id, entity_type, entity_id, link_kind, "
     "position, created_at) SELECT r.media_id, CAST(? AS TEXT), s.entity_id, CAST(? AS TEXT), "
     "0, now() FROM media_backfill_source s JOIN resolved r ON r.url = s.url "
     "ORDER BY r.media_id COLLATE \"C\", s.entity_id COLLATE \"C\" @links_conflict@",
     Step::kLinks},
}};

constexpr std::string_view kSqliteNow = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

// A version 4 UUID in canonical lower-case form.
constexpr std::string_view kSqliteRandomUUID =
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || "
    "substr(hex(randomblob(2)), 2) || '-' || substr('89ab', 1 + (random() & 3), 1) || "
    "substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))";

constexpr std::array<Step, 10> kSqliteSteps = {{
    {"CREATE INDEX temp.media_backfill_source_url ON media_backfill_source (url)"},
    {"CREATE TEMP TABLE media_backfill_resolved (url TEXT PRIMARY KEY, media_id TEXT NOT NULL)"},
    {"INSERT INTO temp.media_backfill_resolved (url, media_id) SELECT i.url, i.media_id "
     "FROM media_variant_index i WHERE i.url IN (SELECT url FROM temp.media_backfill_source)"},
    {"INSERT OR IGNORE INTO temp.media_backfill_resolved (url, media_id) "
     "SELECT m.canonical_url, min(m.id) FROM media_assets m WHERE m.canonical_url IN "
     "(SELECT url FROM temp.media_backfill_source WHERE length(url) > @long@) "
     "GROUP BY m.canonical_url",
     Step::kNone, true},
    {"CREATE TEMP TABLE media_backfill_fresh (url TEXT PRIMARY KEY, id TEXT NOT NULL, "
     "user_id TEXT, universe_id TEXT, kind TEXT, source TEXT)"},
    // One row per fresh URL: the first source row holds it.
    {"INSERT OR IGNORE INTO temp.media_backfill_fresh (url, id, user_id, universe_id, kind, "
     "source) SELECT s.url, @uuid@, s.user_id, s.universe_id, s.kind, s.source "
     "FROM temp.media_backfill_source s WHERE NOT EXISTS (SELECT 1 FROM "
     "temp.media_backfill_resolved r WHERE r.url = s.url) "
     "ORDER BY s.url, s.entity_id, COALESCE(s.kind, ''), COALESCE(s.source, '')"},
    {"INSERT INTO media_assets (id, user_id, universe_id, type, role, status, source, favorite, "
     "canonical_url, variants, metadata, created_at, updated_at) "
     "SELECT f.id, f.user_id, COALESCE(f.universe_id, ''), @type@, ?, ?, @source@, 0, f.url, "
     "json_array(json_object('kind', 'original', 'url', f.url)), '{}', @now@, @now@ "
     "FROM temp.media_backfill_fresh f ORDER BY f.id",
     Step::kAssets},
    // SQLite has one writer: every fresh short URL gets its entry.
    {"INSERT INTO media_variant_index (url, media_id, kind, added_at) "
     "SELECT f.url, f.id, 'original', @now@ FROM temp.media_backfill_fresh f "
     "WHERE length(f.url) <= @long@ ORDER BY f.url ON CONFLICT (url) DO NOTHING"},
    {"INSERT INTO temp.media_backfill_resolved (url, media_id) SELECT url, id "
     "FROM temp.media_backfill_fresh"},
    {"INSERT INTO media_asset_entity_links (media_id, entity_type, entity_id, link_kind, "
     "position, created_at) SELECT r.media_id, ?, s.entity_id, ?, 0, @now@ "
     "FROM temp.media_backfill_source s JOIN temp.media_backfill_resolved r ON r.url = s.url "
     "ORDER BY r.media_id, s.entity_id @links_conflict@",
     Step::kLinks},
}};

constexpr std::string_view kDropTemps =
    "DROP TABLE IF EXISTS pg_temp.media_backfill_fresh, pg_temp.media_backfill_resolved, "
    "pg_temp.media_backfill_source";
constexpr std::array<std::string_view, 3> kSqliteDropTemps = {
    "DROP TABLE IF EXISTS temp.media_backfill_fresh",
    "DROP TABLE IF EXISTS temp.media_backfill_resolved",
    "DROP TABLE IF EXISTS temp.media_backfill_source",
};

std::string replaceAll(std::string text, std::string_view token, std::string_view value) {
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
  return text;
}

struct JobTemplate {
  std::string_view table;
  std::string_view column;  // empty for the 3D jobs
  bool no_universe_column = false;
  // One of the source templates for the handle's engine; empty: the rows of a text-array
  // column on SQLite, read through the record codec.
  std::string_view source_rows;
  std::string_view type_expr;    // "?" when the media type is bound
  std::string_view source_expr;
  std::string_view links_conflict;
  // The conflict rule of the index entries on PostgreSQL. A run that holds the media tables
  // against other writers needs none: fresh URLs are neither indexed nor repeated.
  std::string_view index_conflict = "ON CONFLICT (url) DO NOTHING";
};

std::string fill(std::string_view text, const JobTemplate& job, bool sqlite) {
  std::string out = replaceAll(std::string(text), "@source_rows@", job.source_rows);
  out = replaceAll(std::move(out), "@type@", job.type_expr);
  out = replaceAll(std::move(out), "@source@", job.source_expr);
  out = replaceAll(std::move(out), "@links_conflict@", job.links_conflict);
  out = replaceAll(std::move(out), "@index_conflict@", job.index_conflict);
  const std::string_view universe =
      job.no_universe_column ? std::string_view(sqlite ? "''" : "''::text")
                             : std::string_view(sqlite ? "COALESCE(CAST(t.universe_id AS TEXT), '')"
                                                       : "COALESCE(t.universe_id::text, '')");
  out = replaceAll(std::move(out), "@universe@", universe);
  out = replaceAll(std::move(out), "@table@", job.table);
  out = replaceAll(std::move(out), "@column@", job.column);
  out = replaceAll(std::move(out), "@uuid@", kSqliteRandomUUID);
  out = replaceAll(std::move(out), "@length@", sqlite ? "length" : "char_length");
  out = replaceAll(std::move(out), "@long@", std::to_string(kVariantIndexKeyLength));
  out = replaceAll(std::move(out), "@page@", std::to_string(kSourcePage));
  return replaceAll(std::move(out), "@now@", kSqliteNow);
}

[[nodiscard]] Status execAll(const db::Handle& db, std::span<const std::string_view> statements) {
  for (std::string_view sql : statements) {
    if (auto done = db.Exec(sql); !done) return Fail(done.error());
  }
  return {};
}

[[nodiscard]] Status dropTemps(const db::Handle& db) {
  if (db.IsSqlite()) return execAll(db, kSqliteDropTemps);
  auto done = db.Exec(kDropTemps);
  if (!done) return Fail(done.error());
  return {};
}

constexpr std::array<std::string_view, 4> kSourceColumns = {"entity_id", "user_id", "universe_id",
                                                            "url"};

// The source rows of a text-array column on SQLite; a value the codec cannot read is skipped and
// counted. Returns the number of rows written.
[[nodiscard]] std::expected<std::int64_t, Error> fillSqliteArraySource(const db::Handle& tx,
                                                                       const JobTemplate& job,
                                                                       SkippedRows& skipped) {
  const std::string page_sql = fill(kSqliteArrayRows, job, true);
  std::int64_t written = 0;
  ColumnValue after = std::int64_t{0};
  for (;;) {
    auto page = tx.Query(page_sql, {after});
    if (!page) return Fail(page.error());
    std::vector<db::Args> rows;
    for (std::size_t r = 0; r < page->size(); ++r) {
      const ColumnValue& doc = *page->Get(r, "doc");
      const std::string entity_id = page->Text(r, "entity_id").value_or("");
      if (doc == ColumnValue(std::string())) continue;
      auto elements = ScanArrayElements(doc);
      if (!elements) {
        skipped.Add(job.table, job.column, entity_id, elements.error().message);
        continue;
      }
      for (std::optional<std::string>& url : *elements) {
        if (!url || url->empty()) continue;
        rows.push_back(
            {entity_id, *page->Get(r, "user_id"), *page->Get(r, "universe_id"), std::move(*url)});
      }
    }
    if (Status s = InsertRows(tx, "media_backfill_source", kSourceColumns, rows); !s) {
      return Fail(s.error());
    }
    written += static_cast<std::int64_t>(rows.size());
    if (page->size() < static_cast<std::size_t>(kSourcePage)) return written;
    after = *page->Get(page->size() - 1, "row_key");
  }
}

// Counts the rows of a 3D job on SQLite whose gallery is no JSON (read as empty otherwise).
[[nodiscard]] Status countUnreadableGallery3D(const db::Handle& tx, const JobTemplate& job,
                                              SkippedRows& skipped) {
  auto rows = tx.Query(fill(kSqliteUnreadableGallery3D, job, true));
  if (!rows) return Fail(rows.error());
  for (std::size_t r = 0; r < rows->size(); ++r) {
    json::Value ignored;
    const Status parsed = json::Unmarshal(rows->Text(r, "doc").value_or(""), ignored);
    skipped.Add(job.table, "gallery_3d", rows->Text(r, "entity_id").value_or(""),
                parsed ? "not JSON" : parsed.error().message);
  }
  return {};
}

[[nodiscard]] std::expected<std::int64_t, Error> fillSource(const db::Handle& tx,
                                                            const JobTemplate& job,
                                                            mediaBackfillRun& run) {
  const bool sqlite = tx.IsSqlite();
  if (job.source_rows.empty()) return fillSqliteArraySource(tx, job, run.skipped);
  if (sqlite && job.column.empty()) {
    if (Status s = countUnreadableGallery3D(tx, job, run.skipped); !s) return Fail(s.error());
  }
  return tx.Exec(fill(kFillSource, job, sqlite));
}

// Runs one job; `assets` are the values bound in the new assets' step (media type when bound,
// role, status), `links` those of the links step (entity type, link kind).
[[nodiscard]] Status runJob(const db::Handle& db, JobTemplate job, const db::Args& assets,
                            const db::Args& links, mediaBackfillRun& run) {
  const bool sqlite = db.IsSqlite();
  if (run.exclusive) job.index_conflict = "";
  return db.Transaction([&](const db::Handle& tx) -> Status {
    if (Status s = dropTemps(tx); !s) return s;
    if (auto done = tx.Exec(kCreateSource); !done) {
      return Fail(done.error());
    }
    auto filled = fillSource(tx, job, run);
    if (!filled) return Fail(filled.error());
    if (*filled > 0) {
      auto long_urls = tx.Query(fill(kLongSourceUrls, job, sqlite));
      if (!long_urls) return Fail(long_urls.error());
      for (std::size_t r = 0; r < long_urls->size(); ++r) {
        run.unindexed_urls.insert(std::hash<std::string>{}(long_urls->Text(r, "url").value_or("")));
      }
      const bool has_long_urls = !long_urls->empty();
      const std::span<const Step> steps =
          sqlite ? std::span<const Step>(kSqliteSteps) : std::span<const Step>(kPgSteps);
      const db::Args none;
      for (const Step& step : steps) {
        if (step.only_for_long_urls && !has_long_urls) continue;
        const db::Args& args = step.binds == Step::kAssets  ? assets
                               : step.binds == Step::kLinks ? links
                                                            : none;
        auto done = tx.Exec(fill(step.sql, job, sqlite), args);
        if (!done) return Fail(done.error());
      }
    }
    return dropTemps(tx);
  });
}

[[nodiscard]] std::expected<bool, Error> probeTable(const db::Handle& db, std::string_view table) {
  auto exists = sourceTableExists(db, table);
  if (!exists) return Fail(Wrap(exists.error(), fmt::format("probe {} existence: {}", table,
                                                            exists.error().message)));
  return *exists;
}

std::string_view sourceRows(const db::Handle& db, std::string_view pg, std::string_view sqlite) {
  return db.IsPostgres() ? pg : sqlite;
}

[[nodiscard]] Status wrapJob(const Status& done, std::string_view prefix, std::string_view table,
               std::string_view column) {
  if (done) return {};
  return Fail(Wrap(done.error(),
                   fmt::format("{} {}.{}: {}", prefix, table, column, done.error().message)));
}

}  // namespace

void mediaBackfillRun::Report() const {
  skipped.Report();
  if (unindexed_urls.empty()) return;
  LogToStderr(
      fmt::format("{}: {} URL{} longer than {} characters left out of "
                  "media_variant_index (assets and links written)",
                  migration, unindexed_urls.size(), unindexed_urls.size() == 1 ? "" : "s",
                  kVariantIndexKeyLength));
}

std::span<const arrayBackfillJob> ArrayBackfillJobs() { return kArrayJobs; }
std::span<const profileBackfillJob> ProfileBackfillJobs() { return kProfileJobs; }
std::span<const gallery3DBackfillJob> Gallery3DBackfillJobs() { return kGallery3DJobs; }

[[nodiscard]] std::expected<bool, Error> sourceTableExists(const db::Handle& db, std::string_view table) {
  if (db.IsSqlite()) return TableExists(db, table);
  auto rows = db.Query("SELECT to_regclass(?) IS NOT NULL AS present",
                       {"public." + std::string(table)});
  if (!rows) return Fail(rows.error());
  return !rows->empty() && rows->Flag(0, "present").value_or(false);
}

[[nodiscard]] std::expected<bool, Error> mediaAssetsExist(const db::Handle& db) {
  if (db.IsSqlite()) return TableExists(db, "media_assets");
  auto rows = db.Query(
      "SELECT count(*) AS n FROM information_schema.tables "
      "WHERE table_schema = 'public' AND table_name = 'media_assets'");
  if (!rows) return Fail(rows.error());
  return rows->Int(0, "n").value_or(0) > 0;
}

namespace {

// An array or profile job: the URL column of one table, with the new assets' values.
[[nodiscard]] Status backfillUrlColumn(const db::Handle& db, const JobTemplate& tmpl,
                                       std::string_view prefix, const db::Args& assets,
                                       const db::Args& links, mediaBackfillRun& run) {
  auto exists = probeTable(db, tmpl.table);
  if (!exists) return Fail(exists.error());
  if (!*exists) return {};
  return wrapJob(runJob(db, tmpl, assets, links, run), prefix, tmpl.table, tmpl.column);
}

std::string_view boundType(const db::Handle& db) {
  return db.IsPostgres() ? "CAST(? AS TEXT)" : "?";
}

}  // namespace

[[nodiscard]] Status backfillArrayColumn(const db::Handle& db, const arrayBackfillJob& job,
                                         mediaBackfillRun& run) {
  return backfillUrlColumn(
      db,
      {.table = job.table,
       .column = job.column,
       .no_universe_column = job.no_universe_column,
       .source_rows = sourceRows(db, kPgArraySource, ""),
       .type_expr = boundType(db),
       .source_expr = "'uploaded'",
       .links_conflict = "ON CONFLICT DO NOTHING"},
      "backfill", {std::string(job.media_type), std::string(job.role), std::string("draft")},
      {std::string(job.entity_type), std::string(job.link_kind)}, run);
}

[[nodiscard]] Status backfillProfileColumn(const db::Handle& db, const profileBackfillJob& job,
                                           mediaBackfillRun& run) {
  return backfillUrlColumn(
      db,
      {.table = job.table,
       .column = job.column,
       .no_universe_column = job.no_universe_column,
       .source_rows = sourceRows(db, kPgProfileSource, kSqliteProfileSource),
       .type_expr = boundType(db),
       .source_expr = "'uploaded'",
       .links_conflict = "ON CONFLICT DO NOTHING"},
      "backfill profile",
      {std::string(job.media_type), std::string("concept"), std::string("selected")},
      {std::string(job.entity_type), std::string("profile")}, run);
}

[[nodiscard]] Status backfillGallery3DColumn(const db::Handle& db, const gallery3DBackfillJob& job,
                                             mediaBackfillRun& run) {
  auto exists = probeTable(db, job.table);
  if (!exists) return Fail(exists.error());
  if (!*exists) return {};
  std::expected<bool, Error> has_column =
      db.IsSqlite() ? db.HasColumn(job.table, "gallery_3d")
                    : [&]() -> std::expected<bool, Error> {
    auto rows = db.Query(
        "SELECT count(*) AS n FROM information_schema.columns WHERE table_schema = 'public' "
        "AND table_name = ? AND column_name = 'gallery_3d'",
        {std::string(job.table)});
    if (!rows) return Fail(rows.error());
    return rows->Int(0, "n").value_or(0) > 0;
  }();
  if (!has_column) {
    return Fail(Wrap(has_column.error(), fmt::format("probe {}.gallery_3d existence: {}",
                                                     job.table, has_column.error().message)));
  }
  if (!*has_column) return {};
  const JobTemplate tmpl{
      .table = job.table,
      .column = "",
      .no_universe_column = false,
      .source_rows = sourceRows(db, kPgGallery3DSource, kSqliteGallery3DSource),
      .type_expr = "CASE WHEN f.kind = 'splat' THEN 'splat_3d' ELSE 'model_3d' END",
      .source_expr = "CASE WHEN f.source = 'generated' THEN 'generated' ELSE 'uploaded' END",
      .links_conflict =
          "ON CONFLICT (media_id, entity_type, entity_id, link_kind) DO NOTHING"};
  return wrapJob(runJob(db, tmpl, {std::string("concept"), std::string("draft")},
                        {std::string(job.entity_type), std::string("owned")}, run),
                 "backfill", job.table, "gallery_3d");
}

[[nodiscard]] Status ensureCanonicalUrlHashIndex(const db::Handle& db) {
  if (!db.IsPostgres()) return {};
  auto found = db.Query(
      "SELECT am.amname AS method, i.indnatts AS columns, i.indisunique AS is_unique, "
      "i.indpred IS NULL AND i.indexprs IS NULL AS plain, a.attname AS first_column "
      "FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
      "JOIN pg_am am ON am.oid = c.relam "
      "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] "
      "WHERE c.oid = to_regclass('idx_media_assets_canonical_url') "
      "AND i.indrelid = to_regclass('media_assets')");
  if (!found) return Fail(found.error());
  if (found->empty()) return {};
  const bool earlier_btree = found->Text(0, "method") == "btree" && found->Int(0, "columns") == 1 &&
                             found->Flag(0, "is_unique") == false &&
                             found->Flag(0, "plain") == true &&
                             found->Text(0, "first_column") == "canonical_url";
  if (!earlier_btree) return {};
  return ExecAll(db, {"DROP INDEX idx_media_assets_canonical_url", kCanonicalUrlIndex});
}

namespace {

// The three tables are empty and belong to a role of the connection's user (which may drop
// and add their indexes and keys).
constexpr std::string_view kMediaTablesEmpty =
    "SELECT NOT EXISTS (SELECT 1 FROM media_assets) AND NOT EXISTS (SELECT 1 FROM "
    "media_variant_index) AND NOT EXISTS (SELECT 1 FROM media_asset_entity_links) AND "
    "(SELECT bool_and(pg_has_role(c.relowner, 'USAGE')) FROM pg_class c WHERE c.oid IN "
    "(to_regclass('media_assets'), to_regclass('media_variant_index'), "
    "to_regclass('media_asset_entity_links'))) AS empty";

constexpr std::string_view kLockMediaTables =
    "LOCK TABLE media_assets, media_variant_index, media_asset_entity_links "
    "IN SHARE ROW EXCLUSIVE MODE";

// For each foreign key of the three tables (validated, no comment): (drop, restore) statements,
// built by the server's format() so that names are quoted as it quotes them.
constexpr std::string_view kDeferrableKeys =
    "SELECT format('ALTER TABLE %s DROP CONSTRAINT %I', k.conrelid::regclass, k.conname) AS "
    "drop_sql, format('ALTER TABLE %s ADD CONSTRAINT %I %s', k.conrelid::regclass, k.conname, "
    "pg_get_constraintdef(k.oid)) AS restore_sql FROM pg_constraint k "
    "WHERE k.contype = 'f' AND k.convalidated AND k.conrelid IN (to_regclass('media_assets'), "
    "to_regclass('media_variant_index'), to_regclass('media_asset_entity_links')) "
    "AND NOT EXISTS (SELECT 1 FROM pg_description d WHERE d.objoid = k.oid) "
    "ORDER BY k.conrelid::regclass::text, k.conname";

constexpr std::string_view kDeferrableIndexes =
    "SELECT format('DROP INDEX %s', i.indexrelid::regclass) AS drop_sql, "
    "pg_get_indexdef(i.indexrelid) AS restore_sql FROM pg_index i "
    "JOIN pg_class c ON c.oid = i.indexrelid "
    "WHERE i.indrelid IN (to_regclass('media_assets'), to_regclass('media_variant_index'), "
    "to_regclass('media_asset_entity_links')) AND NOT i.indisunique AND NOT i.indisprimary "
    "AND i.indisvalid AND c.reltablespace = 0 "
    "AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid) "
    "AND NOT EXISTS (SELECT 1 FROM pg_description d WHERE d.objoid = i.indexrelid) "
    "AND NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = i.indexrelid "
    "AND a.attstattarget >= 0) "
    "ORDER BY c.relname";

}  // namespace

std::expected<deferredMediaUpkeep, Error> deferMediaUpkeep(const db::Handle& db) {
  deferredMediaUpkeep deferred;
  if (!db.IsPostgres()) return deferred;
  auto empty = db.Query(kMediaTablesEmpty);
  if (!empty) return Fail(empty.error());
  if (!empty->Flag(0, "empty").value_or(false)) return deferred;
  // No other writer until the run commits (the drops below take stronger locks still).
  if (auto locked = db.Exec(kLockMediaTables); !locked) return Fail(locked.error());
  deferred.exclusive = true;
  auto keys = db.Query(kDeferrableKeys);
  if (!keys) return Fail(keys.error());
  auto indexes = db.Query(kDeferrableIndexes);
  if (!indexes) return Fail(indexes.error());
  // Keys go first and come back last.
  for (const db::Rows* rows : {&*keys, &*indexes}) {
    for (std::size_t r = 0; r < rows->size(); ++r) {
      if (auto done = db.Exec(rows->Text(r, "drop_sql").value_or("")); !done) {
        return Fail(done.error());
      }
    }
  }
  for (const db::Rows* rows : {&*indexes, &*keys}) {
    for (std::size_t r = 0; r < rows->size(); ++r) {
      deferred.restore.push_back(rows->Text(r, "restore_sql").value_or(""));
    }
  }
  return deferred;
}

Status restoreMediaUpkeep(const db::Handle& db, const deferredMediaUpkeep& deferred) {
  for (const std::string& sql : deferred.restore) {
    if (auto done = db.Exec(sql); !done) return Fail(done.error());
  }
  return {};
}

namespace {

// The string elements of a result URL that holds a JSON list, as SQLite's json_each gives them
// (other elements are skipped); none for text that is no JSON list. PostgreSQL 15 has no
// validity test for json text and a failing cast would end the migration on one malformed row,
// so a function of the session's own (temporary) schema catches the cast's error.
constexpr std::string_view kPgJsonStringsFunction =
    "CREATE OR REPLACE FUNCTION pg_temp.media_backfill_json_strings(doc text) RETURNS text[] "
    "LANGUAGE plpgsql IMMUTABLE AS $$ DECLARE out text[]; BEGIN "
    "SELECT array_agg(e #>> '{}') INTO out FROM json_array_elements(doc::json) AS e "
    "WHERE json_typeof(e) = 'string'; RETURN COALESCE(out, '{}'); "
    "EXCEPTION WHEN data_exception THEN RETURN '{}'; END $$";
constexpr std::string_view kPgDropJsonStringsFunction =
    "DROP FUNCTION IF EXISTS pg_temp.media_backfill_json_strings(text)";

// Each URL a usage produced, with the earliest usage that produced it.
constexpr std::string_view kPgRefine =
    "UPDATE media_assets AS m SET source = 'generated', generation_id = g.usage_id, "
    "updated_at = now() FROM (SELECT r.url, r.usage_id FROM (SELECT p.url, p.usage_id, "
    "row_number() OVER (PARTITION BY p.url ORDER BY p.created_at, p.usage_id) AS n FROM ("
    "SELECT tu.id::text AS usage_id, tu.created_at, tu.result_url AS url FROM token_usages tu "
    "WHERE tu.result_url IS NOT NULL AND tu.result_url <> '' "
    "UNION ALL SELECT tu.id::text, tu.created_at, e.url FROM token_usages tu "
    "CROSS JOIN LATERAL unnest(pg_temp.media_backfill_json_strings(tu.result_url)) AS e(url) "
    "WHERE tu.result_url LIKE '[%]') p) r WHERE r.n = 1) g "
    "WHERE m.source = 'uploaded' AND m.canonical_url = g.url";

constexpr std::string_view kSqliteRefine =
    "UPDATE media_assets SET source = 'generated', generation_id = g.usage_id, "
    "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') FROM (SELECT r.url, r.usage_id FROM ("
    "SELECT p.url, p.usage_id, row_number() OVER (PARTITION BY p.url "
    "ORDER BY p.created_at, p.usage_id) AS n FROM ("
    "SELECT CAST(tu.id AS TEXT) AS usage_id, tu.created_at, tu.result_url AS url "
    "FROM token_usages tu WHERE tu.result_url IS NOT NULL AND tu.result_url <> '' "
    "UNION ALL SELECT CAST(tu.id AS TEXT), tu.created_at, e.value FROM token_usages tu, "
    "json_each(CASE WHEN json_valid(tu.result_url) AND json_type(tu.result_url) = 'array' "
    "THEN tu.result_url ELSE '[]' END) e "
    "WHERE tu.result_url LIKE '[%]' AND e.type = 'text') p) r WHERE r.n = 1) g "
    "WHERE media_assets.source = 'uploaded' AND media_assets.canonical_url = g.url";

}  // namespace

[[nodiscard]] Status refineSourceFromTokenUsages(const db::Handle& db) {
  auto exists = sourceTableExists(db, "token_usages");
  if (!exists) {
    return Fail(Wrap(exists.error(),
                     fmt::format("probe token_usages existence: {}", exists.error().message)));
  }
  if (!*exists) return {};
  const Status done =
      db.IsPostgres() ? ExecAll(db, {kPgJsonStringsFunction, kPgRefine, kPgDropJsonStringsFunction})
                      : ExecAll(db, {kSqliteRefine});
  if (!done) {
    return Fail(Wrap(done.error(),
                     fmt::format("refine source from token_usages: {}", done.error().message)));
  }
  return {};
}

}  // namespace dr::migrations::internal
