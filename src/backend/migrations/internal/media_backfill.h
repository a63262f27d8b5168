// The media asset backfill: turns the URL columns of entity tables (galleries, storyboards,
// profile pictures and the 3D galleries) into media_assets rows with their variant index
// entries and entity links, and marks assets that a token usage generated.
//
// Each job is a fixed list of statements over temporary tables (the source rows, the URLs
// already resolved to an asset, the fresh URLs) run in one savepoint, so a failing job leaves
// no partial rows. Only the job's table and column constants reach the statement text; media
// type, role, entity type and link kind are bound. URLs already indexed get links only and
// existing links are kept, so every job can run again without adding anything.
//
// A URL longer than the variant index's key (kVariantIndexKeyLength characters) still gets its
// asset and links on both engines but no index entry; such a URL resolves to the asset whose
// canonical URL it is (the least id when several are), so a later job or run finds the asset
// instead of adding one. The run counts these URLs and reports them in one line at its end.
// Errors: "probe %s existence: %w", "backfill %s.%s: %w", "backfill profile %s.%s: %w",
// "probe %s.gallery_3d existence: %w", "backfill %s.gallery_3d: %w",
// "probe token_usages existence: %w", "refine source from token_usages: %w".
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backend/db/db.h"
#include "backend/migrations/internal/row_problems.h"
#include "base/error.h"

namespace dr::migrations::internal {

// The key of media_variant_index: URLs up to this many characters.
inline constexpr std::size_t kVariantIndexKeyLength = 1024;

// The canonical-URL index of media_assets on PostgreSQL (023 creates it; 024 brings an older
// btree to this form). A hash index: a look-up by URL is all it serves, and unlike a btree,
// whose entries hold at most about 2.7 kB, it takes a signed URL of any length.
inline constexpr std::string_view kCanonicalUrlIndex =
    "CREATE INDEX IF NOT EXISTS idx_media_assets_canonical_url ON media_assets "
    "USING hash (canonical_url)";

// What the jobs of one run of 024 or 029 found, reported once at the run's end.
struct mediaBackfillRun {
  explicit mediaBackfillRun(std::string_view migration_id)
      : migration(migration_id), skipped(std::string(migration_id)) {}

  std::string_view migration;  // the migration's ID, which opens each line
  // SQLite rows whose gallery the record codec cannot read (neither a text-array literal nor a
  // JSON list of strings) or whose 3D gallery is no JSON: skipped, the column left as it is.
  SkippedRows skipped;
  // Hashes of the distinct source URLs too long for the variant index.
  std::unordered_set<std::size_t> unindexed_urls;
  // Set while the run holds the media tables against other writers (deferMediaUpkeep).
  bool exclusive = false;

  // The skipped rows' line, then "<migration>: %d URLs longer than 1024 characters left out of
  // media_variant_index (assets and links written)", on standard error, each when there is
  // something to say.
  void Report() const;
};

struct arrayBackfillJob {
  std::string_view table;
  std::string_view entity_type;
  std::string_view column;
  std::string_view media_type;
  std::string_view role;
  std::string_view link_kind;
  bool no_universe_column = false;
};

struct profileBackfillJob {
  std::string_view table;
  std::string_view entity_type;
  std::string_view column;
  std::string_view media_type;
  bool no_universe_column = false;
};

struct gallery3DBackfillJob {
  std::string_view table;
  std::string_view entity_type;
};

// The jobs, in the order they run.
std::span<const arrayBackfillJob> ArrayBackfillJobs();
std::span<const profileBackfillJob> ProfileBackfillJobs();
std::span<const gallery3DBackfillJob> Gallery3DBackfillJobs();

// "SELECT to_regclass(?) IS NOT NULL" of "public." + table on PostgreSQL; sqlite_master on
// SQLite.
[[nodiscard]] std::expected<bool, Error> sourceTableExists(const db::Handle& db,
                                                           std::string_view table);
// Whether media_assets exists (PostgreSQL: the information schema of "public").
[[nodiscard]] std::expected<bool, Error> mediaAssetsExist(const db::Handle& db);

[[nodiscard]] Status backfillArrayColumn(const db::Handle& db, const arrayBackfillJob& job,
                                         mediaBackfillRun& run);
[[nodiscard]] Status backfillProfileColumn(const db::Handle& db, const profileBackfillJob& job,
                                           mediaBackfillRun& run);
[[nodiscard]] Status backfillGallery3DColumn(const db::Handle& db, const gallery3DBackfillJob& job,
                                             mediaBackfillRun& run);
// PostgreSQL: replaces idx_media_assets_canonical_url when it is still the btree that earlier
// builds of 023 created (one key column canonical_url, no predicate) by a hash index of the same
// name, which takes URLs of any length; any other index of that name is left as it is. SQLite
// indexes take any length: nothing to do.
[[nodiscard]] Status ensureCanonicalUrlHashIndex(const db::Handle& db);

// The upkeep of the media tables that a backfill into empty tables puts off to its end
// (PostgreSQL): their foreign keys, and their indexes that no key or conflict rule needs (not
// unique, not a constraint's, valid, in the default tablespace, without comment or statistics
// target, so that the definition restores all of it; a job that looks a long URL up by its
// canonical URL then reads the table once). Checking a key and adding an index entry row by row
// costs the bulk of a backfill; one check over the table and one index build cost a fraction of
// it (PostgreSQL's own advice for populating a database). `restore` holds the statements that
// build them again from their own definitions, in order.
struct deferredMediaUpkeep {
  std::vector<std::string> restore;
  bool exclusive = false;  // the run holds the three tables against other writers
};

// Drops that upkeep when the handle is on PostgreSQL and media_assets, media_variant_index and
// media_asset_entity_links hold no rows and belong to a role of the connection's user, after
// locking the three tables against other writers until the transaction ends; otherwise does
// nothing (an empty `restore`). Run it and restoreMediaUpkeep in one transaction: a failure in
// between must roll the drops back.
[[nodiscard]] std::expected<deferredMediaUpkeep, Error> deferMediaUpkeep(const db::Handle& db);
[[nodiscard]] Status restoreMediaUpkeep(const db::Handle& db, const deferredMediaUpkeep& deferred);

// Assets still marked uploaded whose URL a token usage produced (its result URL, or an element
// of a result URL holding a JSON list of URLs) become generated by that usage (the earliest
// one when several did).
[[nodiscard]] Status refineSourceFromTokenUsages(const db::Handle& db);

}  // namespace dr::migrations::internal
