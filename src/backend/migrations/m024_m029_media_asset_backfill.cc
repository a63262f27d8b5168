// 024 and 029: media assets, index entries and entity links from the URL columns of entity
// tables and from their 3D galleries.
#include "backend/migrations/catalog.h"
#include "backend/migrations/internal/conversions.h"
#include "backend/migrations/internal/media_backfill.h"

namespace dr::migrations::internal {

// Fills the media tables from URLs that entities already store: 024 from array and profile
// columns, 029 from the 3D galleries. Both do nothing and succeed when the media tables do not
// exist, make sure of the canonical URL index before the first job, and pass one run object
// through all jobs so that it can report at the end. The first failing job ends the migration with
// its error and no report.
Migration BackfillMediaAssetsMigration() {
  return {
      .ID = "024_backfill_media_assets",
      .Migrate = [](const db::Handle& db) -> Status {
        auto exists = mediaAssetsExist(db);
        if (!exists) return Fail(exists.error());
        if (!*exists) return {};
        if (Status s = ensureCanonicalUrlHashIndex(db); !s) return s;
        mediaBackfillRun run("024_backfill_media_assets");
        // One transaction (a savepoint in the runner's) around the deferred upkeep.
        Status done = db.Transaction([&](const db::Handle& tx) -> Status {
          auto deferred = deferMediaUpkeep(tx);
          if (!deferred) return Fail(deferred.error());
          // Set before the first job, since every job receives this run.
          run.exclusive = deferred->exclusive;
          for (const arrayBackfillJob& job : ArrayBackfillJobs()) {
            if (Status s = backfillArrayColumn(tx, job, run); !s) return s;
          }
          for (const profileBackfillJob& job : ProfileBackfillJobs()) {
            if (Status s = backfillProfileColumn(tx, job, run); !s) return s;
          }
          // Comes after both job loops, so it works on the assets they created.
          if (Status s = refineSourceFromTokenUsages(tx); !s) return s;
          // Reached only when every step succeeded. After an earlier return the deferred upkeep is
          // not restored here, which is why the deferral has to sit inside the transaction.
          return restoreMediaUpkeep(tx, *deferred);
        });
        if (!done) return done;
        run.Report();
        return {};
      },
      .Rollback = [](const db::Handle& db) -> Status {
        // Empties the tables without a filter, so rows that did not come from the backfill go as
        // well. Links and index entries are deleted before the assets they point to.
        return ExecAll(db, {"DELETE FROM media_asset_entity_links", "DELETE FROM media_variant_index",
                            "DELETE FROM media_assets"});
      },
  };
}

// Unlike 024, this opens no transaction of its own and leaves the media upkeep in place while the
// jobs run.
Migration BackfillGallery3DMediaAssetsMigration() {
  return {
      .ID = "029_backfill_gallery_3d_media_assets",
      .Migrate = [](const db::Handle& db) -> Status {
        auto exists = mediaAssetsExist(db);
        if (!exists) return Fail(exists.error());
        if (!*exists) return {};
        if (Status s = ensureCanonicalUrlHashIndex(db); !s) return s;
        mediaBackfillRun run("029_backfill_gallery_3d_media_assets");
        for (const gallery3DBackfillJob& job : Gallery3DBackfillJobs()) {
          if (Status s = backfillGallery3DColumn(db, job, run); !s) return s;
        }
        run.Report();
        return {};
      },
      // The assets may already be linked elsewhere: nothing is undone.
      .Rollback = [](const db::Handle&) -> Status { return {}; },
  };
}

}  // namespace dr::migrations::internal
