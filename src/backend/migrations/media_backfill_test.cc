/*
 * Runs the 024 and 029 media backfills against small legacy databases and checks the assets,
 * entity links and index entries they leave. A test creates the tables it needs, inserts rows,
 * applies a migration and compares query results with expected Lines, where a row is its columns
 * joined by "|" and a null column reads NULL. The fixture supplies the database and its engine, so
 * one test body serves PostgreSQL and SQLite unless it skips one of them. Legacy rows have to be
 * in place before the migration that reads them, and 024 runs before 029 where a test uses both.
 * What the migrations report about skipped rows and long URLs goes to stderr, which some tests
 * capture and compare.
 */
#include "backend/migrations/internal/media_backfill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/internal/conversions.h"
#include "backend/migrations/testing/apply.h"
#include "backend/migrations/testing/conversion_test.h"
#include "backend/migrations/testing/legacy_tables.h"
#include "backend/migrations/testing/schema_dump.h"
#include "backend/records/string_array.h"
#include "json/decoder.h"

namespace dr::migrations::internal {
namespace {

using migrations::testing::Rows;
using migrations::testing::Lines;

// Encodes the list through the records' own StringArray, so a test can bind one value to a gallery
// column on either engine without knowing how that engine stores it.
ColumnValue array(std::vector<std::string> items) { return *StringArray{std::move(items)}.Value(); }

// Both helpers hand back the Status instead of asserting on it, so a test can first end a stderr
// capture and then check the result.
class MediaBackfillTest : public migrations::testing::ConversionTest {
 protected:
  Status migrate(std::string_view id) { return migrations::testing::ApplyMigration(db(), id); }
  Status rollback(std::string_view id) { return migrations::testing::RollbackMigration(db(), id); }

  // Realistic legacy rows: shared and repeated gallery URLs, a URL indexed before, profile
  // pictures, a deleted character, 3D galleries, storyboards and token usages.
  void seed() {
    // Both sets of tables are needed: the legacy ones hold the input, and without the media tables
    // the migrations succeed but write nothing.
    ASSERT_TRUE(migrations::testing::CreateLegacyEntityTables(db()));
    ASSERT_TRUE(migrations::testing::CreateMediaTables(db()));
    const Timestamp t0 = *ParseRFC3339("2025-01-01T00:00:00Z");
    exec("INSERT INTO universes (id, user_id, gallery_images) VALUES ('un1', 'u1', ?)",
         {array({"https://cdn/universe.png"})});
    // c1 packs several cases into one row. Its image gallery repeats c1.png, which is also the
    // profile image, and holds an empty URL. Its 3D gallery mixes a glb, an obj, a splat that
    // names its own source, and an entry with an empty URL; two of those four become assets.
    exec("INSERT INTO characters (id, user_id, universe_id, gallery_images, profile_image, "
         "profile_video, gallery_3d) VALUES ('c1', 'u1', 'un1', ?, 'https://cdn/c1.png', "
         "'https://cdn/c1.mp4', ?)",
         {array({"https://cdn/shared.png", "https://cdn/c1.png", "", "https://cdn/c1.png"}),
          std::string(R"([{"url":"https://cdn/c1.glb","kind":"glb"},)"
                      R"({"url":"https://cdn/c1.obj","kind":"obj"},)"
                      R"({"url":"https://cdn/c1.splat","kind":"splat","source":"generated"},)"
                      R"({"url":"","kind":"glb"}])")});
    // The second holder of shared.png, with a different user, so the expected owner u1 shows that
    // the first holder wins. Its 3D gallery is valid JSON but an object instead of a list.
    exec("INSERT INTO characters (id, user_id, universe_id, gallery_images, gallery_videos, "
         "gallery_3d) VALUES ('c2', 'u2', 'un1', ?, ?, ?)",
         {array({"https://cdn/shared.png", "https://cdn/indexed.png"}),
          array({"https://cdn/gen.mp4"}),
          std::string(R"({"url":"https://cdn/object.glb","kind":"glb"})")});
    // The URL occurs in no other row, so an asset for it could come only from this deleted
    // character.
    exec("INSERT INTO characters (id, user_id, gallery_images, deleted_at) VALUES ('c3', 'u1', "
         "?, ?)",
         {array({"https://cdn/deleted.png"}), t0});
    // An empty gallery and an empty profile URL, as opposed to null columns: neither may produce
    // an asset.
    exec("INSERT INTO places (id, user_id, universe_id, gallery_images, profile_image) VALUES "
         "('p1', 'u1', 'un1', '{}', '')");
    // The scene has a project but no universe, which is why the asset of board.png is expected
    // with an empty universe id. shared.png appears here a third time, after the two characters.
    exec("INSERT INTO scenes (id, user_id, project_id, storyboard_urls) VALUES ('s1', 'u1', "
         "'pr1', ?)",
         {array({"https://cdn/board.png", "https://cdn/shared.png"})});
    // The asset belongs to u9, who holds no gallery here. If the backfill made a new asset for
    // indexed.png or changed its owner, the expected u9 would no longer match.
    exec("INSERT INTO media_assets (id, user_id, type, canonical_url, created_at, updated_at) "
         "VALUES ('m-old', 'u9', 'image', 'https://cdn/indexed.png', ?, ?)",
         {t0, t0});
    exec("INSERT INTO media_variant_index (url, media_id, added_at) VALUES "
         "('https://cdn/indexed.png', 'm-old', ?)",
         {t0});
    // t1 stores a bare URL, while t2 and t4 store JSON lists. Both forms have to be matched to
    // assets.
    exec("INSERT INTO token_usages (id, result_url, created_at) VALUES ('t1', "
         "'https://cdn/gen.mp4', ?)",
         {t0});
    exec("INSERT INTO token_usages (id, result_url, created_at) VALUES ('t2', ?, ?)",
         {std::string(R"(["https://cdn/c1.png", "https://cdn/not-an-asset.png"])"),
          *ParseRFC3339("2025-01-02T00:00:00Z")});
    // Starts like a list but does not parse. The migration still has to succeed with this row
    // present.
    exec("INSERT INTO token_usages (id, result_url, created_at) VALUES ('t3', ?, ?)",
         {std::string("[not json]"), t0});
    // Names c1.png a day after t2 does, so the two usages compete and the earlier one, t2, must be
    // recorded as the generation.
    exec("INSERT INTO token_usages (id, result_url, created_at) VALUES ('t4', ?, ?)",
         {std::string(R"(["https://cdn/c1.png"])"), *ParseRFC3339("2025-01-03T00:00:00Z")});
  }
};

// Asset of a URL: type|role|status|source|generation|owner|universe.
constexpr std::string_view kAssetOf =
    "SELECT type, role, status, source, generation_id, user_id, universe_id FROM media_assets "
    "WHERE canonical_url = ? ORDER BY id";
// Links of a URL's asset: entity type|entity|link kind|position.
constexpr std::string_view kLinksOf =
    "SELECT l.entity_type, l.entity_id, l.link_kind, l.position FROM media_asset_entity_links l "
    "JOIN media_variant_index i ON i.media_id = l.media_id WHERE i.url = ? ORDER BY 1, 2, 3";

// Checks the result of both migrations over the seeded rows: first URL by URL, then by totals,
// then the fields that the new assets have in common.
TEST_P(MediaBackfillTest, ConvertsLegacyRowsAsDescribed) {
  seed();
  ASSERT_TRUE(migrate("024_backfill_media_assets"));
  ASSERT_TRUE(migrate("029_backfill_gallery_3d_media_assets"));

  struct Case {
    const char* what;
    std::string_view query;
    const char* url;
    Lines want;
  };
  // Follow c1.png: it is twice in c1's gallery and is also the profile image, yet gives one asset
  // with an owned and a profile link, and t2 turns its source into generated. It keeps the draft
  // status of a gallery picture, whereas c1.mp4, found only as a profile video, is selected. c1
  // already has its profile link by then, so c1.mp4 gets none. An empty want means that the query
  // must return no rows.
  const Case cases[] = {
      {"a URL in two galleries: one asset, owned by the first holder", kAssetOf,
       "https://cdn/shared.png", {"image|concept|draft|uploaded|NULL|u1|un1"}},
      {"... and one link per holder (storyboards link with their own kind)", kLinksOf,
       "https://cdn/shared.png",
       {"character|c1|owned|0", "character|c2|owned|0", "scene|s1|storyboard|0"}},
      {"an indexed URL: no new asset", kAssetOf, "https://cdn/indexed.png",
       {"image|concept|draft|uploaded|NULL|u9|"}},
      {"... only a link to the indexed asset", kLinksOf, "https://cdn/indexed.png",
       {"character|c2|owned|0"}},
      {"a profile image in a gallery: one asset (the earliest usage generated it)", kAssetOf,
       "https://cdn/c1.png", {"image|concept|draft|generated|t2|u1|un1"}},
      {"... an owned and a profile link", kLinksOf, "https://cdn/c1.png",
       {"character|c1|owned|0", "character|c1|profile|0"}},
      {"a second profile picture: asset and index entry", kAssetOf, "https://cdn/c1.mp4",
       {"video|concept|selected|uploaded|NULL|u1|un1"}},
      {"... but no second profile link", kLinksOf, "https://cdn/c1.mp4", {}},
      {"a universe's gallery: empty universe id", kAssetOf, "https://cdn/universe.png",
       {"image|concept|draft|uploaded|NULL|u1|"}},
      {"a generated gallery video", kAssetOf, "https://cdn/gen.mp4",
       {"video|concept|draft|generated|t1|u2|un1"}},
      {"a storyboard panel", kAssetOf, "https://cdn/board.png",
       {"image|storyboard|draft|uploaded|NULL|u1|"}},
      {"a glb entry", kAssetOf, "https://cdn/c1.glb", {"model_3d|concept|draft|uploaded|NULL|u1|un1"}},
      {"a generated splat entry", kAssetOf, "https://cdn/c1.splat",
       {"splat_3d|concept|draft|generated|NULL|u1|un1"}},
      {"... linked owned", kLinksOf, "https://cdn/c1.splat", {"character|c1|owned|0"}},
      {"an obj entry is ignored", kAssetOf, "https://cdn/c1.obj", {}},
      {"a 3D gallery that is an object yields nothing", kAssetOf, "https://cdn/object.glb", {}},
      {"a deleted character yields nothing", kAssetOf, "https://cdn/deleted.png", {}},
      {"empty URLs yield nothing", kAssetOf, "", {}},
      {"a usage's URL that is no asset changes nothing", kAssetOf,
       "https://cdn/not-an-asset.png", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows(c.query, {std::string(c.url)}), c.want) << c.what;
  }
  // Eight new assets and m-old: universe.png, shared.png, c1.png, c1.mp4, gen.mp4, board.png,
  // c1.glb and c1.splat. An extra asset for a URL not listed in the cases would show here.
  EXPECT_EQ(rows("SELECT count(*) FROM media_assets"), Lines{"9"});
  // kLinksOf goes through this index, so a missing entry would also look like "no links". The full
  // count rules that out for c1.mp4.
  EXPECT_EQ(rows("SELECT count(*) FROM media_variant_index"), Lines{"9"});

  // Every new asset: canonical UUID, one original variant, empty metadata, index entry.
  auto assets = db().Query(
      "SELECT m.id, m.canonical_url, m.variants, m.metadata, m.favorite, i.kind FROM media_assets m "
      "JOIN media_variant_index i ON i.media_id = m.id WHERE m.id <> 'm-old'");
  ASSERT_TRUE(assets);
  // The nine index entries less that of m-old, which the query leaves out because the test
  // inserted it itself.
  ASSERT_EQ(assets->size(), 8u);
  // The fixed 4 and the [89ab] are the version and variant digits of a random (version 4) UUID.
  // Only lower case matches.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (std::size_t r = 0; r < assets->size(); ++r) {
    EXPECT_TRUE(std::regex_match(*assets->Text(r, "id"), uuid)) << *assets->Text(r, "id");
    std::vector<json::Object> variants;
    json::Value metadata;
    ASSERT_TRUE(json::Unmarshal(*assets->Text(r, "variants"), variants));
    ASSERT_TRUE(json::Unmarshal(*assets->Text(r, "metadata"), metadata));
    // Fatal, because the checks below index variants[0].
    ASSERT_EQ(variants.size(), 1u);
    // Together with the two lookups that follow, a size of two means kind and url and no further
    // field.
    EXPECT_EQ(variants[0].size(), 2u);
    EXPECT_EQ(*variants[0].Find("kind"), json::Value("original"));
    EXPECT_EQ(*variants[0].Find("url"), json::Value(*assets->Text(r, "canonical_url")));
    EXPECT_EQ(metadata, json::Value(json::Object{}));
    EXPECT_EQ(assets->Flag(r, "favorite"), false);
    EXPECT_EQ(assets->Text(r, "kind"), "original");
  }
}

// Applies both migrations twice over the same seed, then rolls them back in the reverse order.
TEST_P(MediaBackfillTest, SecondRunAddsNothingAndRollbackEmptiesTheMediaTables) {
  seed();
  ASSERT_TRUE(migrate("024_backfill_media_assets"));
  ASSERT_TRUE(migrate("029_backfill_gallery_3d_media_assets"));
  auto first = migrations::testing::DumpRows(db());
  ASSERT_TRUE(first);
  ASSERT_TRUE(migrate("024_backfill_media_assets"));
  ASSERT_TRUE(migrate("029_backfill_gallery_3d_media_assets"));
  auto second = migrations::testing::DumpRows(db());
  ASSERT_TRUE(second);
  // Compares dumps of the rows and not just counts, so a row altered by the second run would be
  // noticed as well as an added one.
  EXPECT_EQ(*first, *second);

  ASSERT_TRUE(rollback("029_backfill_gallery_3d_media_assets"));
  ASSERT_TRUE(rollback("024_backfill_media_assets"));
  for (const char* table : {"media_assets", "media_variant_index", "media_asset_entity_links"}) {
    // Zero includes m-old and its index entry, which the seed wrote: a rollback clears the media
    // tables completely and does not pick out the backfilled rows.
    EXPECT_EQ(rows(fmt::format("SELECT count(*) FROM {}", table)), Lines{"0"}) << table;
  }
}

// Into empty media tables the PostgreSQL run puts off its key checks and secondary indexes:
// the schema afterwards is the one before, and the rows are those of a run into tables that
// already hold an asset (the way the other tests seed them).
TEST_P(MediaBackfillTest, ABackfillIntoEmptyTablesLeavesTheSchemaAsItWas) {
  ASSERT_TRUE(migrations::testing::CreateLegacyEntityTables(db()));
  ASSERT_TRUE(migrations::testing::CreateMediaTables(db()));
  // a.png is in two galleries and a profile (three jobs), b.png in one gallery.
  exec(
      "INSERT INTO characters (id, user_id, gallery_images, gallery_videos, profile_image) "
      "VALUES ('c1', 'u1', ?, ?, 'https://cdn/a.png'), ('c2', 'u2', ?, NULL, NULL)",
      {array({"https://cdn/a.png", "https://cdn/b.png"}), array({"https://cdn/a.png"}),
       array({"https://cdn/a.png"})});
  auto schema = migrations::testing::DumpSchema(db());
  ASSERT_TRUE(schema);
  // A constraint that is dropped and created again gets a new oid. The schema dump is expected to
  // be equal before and after, so the oid is what reveals the rebuild.
  const char* key =
      "SELECT oid FROM pg_constraint WHERE conname = "
      "'media_asset_entity_links_media_id_fkey'";
  // pg_constraint exists only on PostgreSQL, so the query must not run on SQLite.
  const Lines key_before = db().IsPostgres() ? rows(key) : Lines{};
  ASSERT_TRUE(migrate("024_backfill_media_assets"));
  auto after = migrations::testing::DumpSchema(db());
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *schema);
  // c1 holds a.png in its image and its video gallery, but the two give a single owned link. With
  // the profile link and c2's owned link that makes three rows for a.png, and b.png adds the
  // fourth.
  EXPECT_EQ(rows("SELECT m.canonical_url, l.entity_id, l.link_kind FROM media_asset_entity_links "
                 "l JOIN media_assets m ON m.id = l.media_id JOIN media_variant_index i ON "
                 "i.media_id = m.id ORDER BY 1, 2, 3"),
            (Lines{"https://cdn/a.png|c1|owned", "https://cdn/a.png|c1|profile",
                   "https://cdn/a.png|c2|owned", "https://cdn/b.png|c1|owned"}));
  EXPECT_EQ(rows("SELECT count(*) FROM media_assets"), Lines{"2"});
  if (db().IsPostgres()) {
    EXPECT_NE(rows(key), key_before) << "the key was built again";
    // The insert has to fail because no asset has this id, which shows that the rebuilt foreign
    // key is enforced and not merely present.
    EXPECT_FALSE(
        db().Exec("INSERT INTO media_asset_entity_links (media_id, entity_type, "
                  "entity_id) VALUES ('no-such-asset', 'character', 'c1')"))
        << "and holds";
  }
}

// The character has a gallery image that would otherwise be converted, so success here means that
// the migrations pass over absent media tables without an error.
TEST_P(MediaBackfillTest, WithoutMediaTablesNothingHappens) {
  ASSERT_TRUE(migrations::testing::CreateLegacyEntityTables(db()));
  exec("INSERT INTO characters (id, user_id, gallery_images) VALUES ('c1', 'u1', ?)",
       {array({"https://cdn/a.png"})});
  EXPECT_TRUE(migrate("024_backfill_media_assets"));
  EXPECT_TRUE(migrate("029_backfill_gallery_3d_media_assets"));
}

// Each case creates a single legacy table that lacks a column some job reads, and expects the
// error to start with the name of that job.
TEST_P(MediaBackfillTest, FailingJobsNameTheirColumn) {
  struct Case {
    const char* setup;
    const char* migration;
    const char* prefix;
  };
  // The universes table has its galleries but no profile_image, so the gallery jobs get through
  // and the profile job fails. Legacy tables that a case leaves out are not what gets reported:
  // with token_usages alone, the message is still about token_usages.
  const Case cases[] = {
      {"CREATE TABLE characters (id TEXT PRIMARY KEY, user_id TEXT, universe_id TEXT, "
       "deleted_at TEXT)",
       "024_backfill_media_assets", "backfill characters.gallery_images: "},
      {"CREATE TABLE universes (id TEXT PRIMARY KEY, user_id TEXT, gallery_images @array@, "
       "gallery_videos @array@, gallery_audios @array@, deleted_at TEXT)",
       "024_backfill_media_assets", "backfill profile universes.profile_image: "},
      {"CREATE TABLE token_usages (id TEXT PRIMARY KEY)", "024_backfill_media_assets",
       "refine source from token_usages: "},
      {"CREATE TABLE items (id TEXT PRIMARY KEY, user_id TEXT, universe_id TEXT, gallery_3d TEXT)",
       "029_backfill_gallery_3d_media_assets", "backfill items.gallery_3d: "},
  };
  for (const Case& c : cases) {
    // A new database per case, since the cases define their own tables and must not see those of
    // an earlier one.
    auto fresh = db::testing::ScratchDatabase::Create(engine());
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(migrations::testing::CreateMediaTables(fresh->handle()));
    std::string setup = c.setup;
    // Puts the engine's column type in place of each "@array@", which is 7 characters long. The
    // search restarts from the beginning after a replacement and ends because neither type
    // contains the marker. The universes case needs three rounds.
    if (auto at = setup.find("@array@"); at != std::string::npos) {
      const std::string type = engine() == db::Engine::kPostgres ? "TEXT[]" : "TEXT";
      for (; at != std::string::npos; at = setup.find("@array@")) setup.replace(at, 7, type);
    }
    ASSERT_TRUE(fresh->handle().Exec(setup));
    Status done = migrations::testing::ApplyMigration(fresh->handle(), c.migration);
    ASSERT_FALSE(done) << c.prefix;
    EXPECT_TRUE(done.error().message.starts_with(c.prefix)) << done.error().message;
    EXPECT_EQ(*Rows(fresh->handle(), "SELECT count(*) FROM media_assets"), Lines{"0"}) << c.prefix;
  }
}

// Gallery literals as the backend and other writers stored them: the same URLs on both engines
// (PostgreSQL parses each literal into its text[] column; SQLite keeps the text and reads it
// with the record codec).
TEST_P(MediaBackfillTest, GalleryLiteralsGiveTheSameUrlsOnBothEngines) {
  ASSERT_TRUE(migrations::testing::CreateLegacyEntityTables(db()));
  ASSERT_TRUE(migrations::testing::CreateMediaTables(db()));
  struct Case {
    const char* literal;
    Lines urls;
  };
  // The expected URLs are in sorted order, as the query returns them, not in the order of the
  // literal. An unquoted NULL is a null element and is dropped, while a quoted "NULL" is an
  // ordinary string and is kept. The empty string is dropped too. Inside quotes a backslash
  // escapes the next character, so the two backslashes in the literal stand for one in the URL.
  const Case cases[] = {
      {R"({"https://cdn/q1.png","https://cdn/q2.png"})",
       {"https://cdn/q1.png", "https://cdn/q2.png"}},
      {"{https://cdn/u1.png,https://cdn/u2.png}", {"https://cdn/u1.png", "https://cdn/u2.png"}},
      {"{https://cdn/n1.png,NULL}", {"https://cdn/n1.png"}},
      {"{\"https://cdn/tab\tx.png\",\"https://cdn/line\nbreak.png\"}",
       {"https://cdn/line\nbreak.png", "https://cdn/tab\tx.png"}},
      {R"({"https://cdn/say \"hi\".png","back\\slash.png"})",
       {"back\\slash.png", "https://cdn/say \"hi\".png"}},
      {R"({"NULL",""})", {"NULL"}},
      {"{}", {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The literal is bound as plain text, not built with array(), so that the spelling under test
    // reaches the column. The case number becomes the character id, c0 to c6, by which the results
    // are read back.
    exec("INSERT INTO characters (id, user_id, gallery_images) VALUES (?, 'u1', ?)",
         {fmt::format("c{}", i), std::string(cases[i].literal)});
  }
  ASSERT_TRUE(migrate("024_backfill_media_assets"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows("SELECT m.canonical_url FROM media_asset_entity_links l JOIN media_assets m "
                   "ON m.id = l.media_id WHERE l.entity_id = ? ORDER BY 1",
                   {fmt::format("c{}", i)}),
              cases[i].urls)
        << cases[i].literal;
  }
}

// SQLite keeps galleries as text, so a column may hold a JSON list, an array literal or something
// unreadable. An unreadable value is counted and skipped, and does not fail the migration.
TEST_P(MediaBackfillTest, SqliteReadsJsonListsAndCountsGalleriesItCannotRead) {
  if (engine() != db::Engine::kSqlite) GTEST_SKIP() << "text arrays are TEXT[] on PostgreSQL";
  ASSERT_TRUE(migrations::testing::CreateLegacyEntityTables(db()));
  ASSERT_TRUE(migrations::testing::CreateMediaTables(db()));
  // The four columns of one row differ on purpose: a JSON list, an encoded array with a backslash,
  // a comma and quotes in its URL, and two values that cannot be read. A bad column must not cost
  // the row its good ones.
  exec(
      "INSERT INTO characters (id, user_id, gallery_images, gallery_videos, gallery_audios, "
      "gallery_3d) VALUES ('c1', 'u1', ?, ?, ?, ?)",
      {std::string(R"(["https://cdn/a.png","https://cdn/b \"quoted\".png"])"),
       array({R"(https://cdn/back\slash, "comma".mp4)"}), std::string("not a list"),
       std::string("{not json")});
  // One element that is not a string makes the whole gallery unreadable, so p.png is absent from
  // the assets expected below. Token usage lists are treated differently and keep their strings.
  exec("INSERT INTO places (id, user_id, gallery_images) VALUES ('p1', 'u1', ?)",
       {std::string(R"(["https://cdn/p.png", 5])")});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(migrate("024_backfill_media_assets"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rows("SELECT canonical_url, type FROM media_assets ORDER BY canonical_url"),
            (Lines{R"(https://cdn/a.png|image)", R"(https://cdn/b "quoted".png|image)",
                   R"(https://cdn/back\slash, "comma".mp4|video)"}));
  // Counts the audio gallery and the place. The broken gallery_3d of c1 is not among them, as 029
  // reads that column and reports it below.
  EXPECT_TRUE(
      log.starts_with("024_backfill_media_assets: skipped 2 unreadable rows: "
                      "characters.gallery_audios row c1, places.gallery_images row p1; "
                      "first: "))
      << log;
  // Both skipped rows share one line of output.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(migrate("029_backfill_gallery_3d_media_assets"));
  const std::string log3d = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(
      log3d.starts_with("029_backfill_gallery_3d_media_assets: skipped 1 unreadable row: "
                        "characters.gallery_3d row c1; first: "))
      << log3d;
}

// Shows which elements of a usage's result_url mark an asset as generated. All the URLs sit in one
// character's gallery, so each has an asset whether or not a usage matches it.
TEST_P(MediaBackfillTest, ATokenUsageListCountsEachOfItsStringElements) {
  ASSERT_TRUE(migrations::testing::CreateLegacyEntityTables(db()));
  ASSERT_TRUE(migrations::testing::CreateMediaTables(db()));
  struct Case {
    const char* result_url;
    const char* asset;
    const char* want;  // source|generation of the asset
  };
  // Strings at the top level of the list count, whatever stands beside them: the 5, the null and
  // the object are passed over. A URL inside an object does not count. A list cut off before its
  // end gives nothing, even for the URL already complete. The last case shows that JSON escapes
  // are decoded before the comparison, since "\/" has to match a plain slash.
  const Case cases[] = {
      {R"(["https://cdn/mixed.png", 5])", "https://cdn/mixed.png", "generated|t0"},
      {R"([{"n": [1, 2]}, null, true, "https://cdn/nested.png"])", "https://cdn/nested.png",
       "generated|t1"},
      {R"([{"url": "https://cdn/object.png"}])", "https://cdn/object.png", "uploaded|NULL"},
      {R"(["https://cdn/broken.png", )", "https://cdn/broken.png", "uploaded|NULL"},
      {R"(["https:\/\/cdn\/escaped.png"])", "https://cdn/escaped.png", "generated|t4"},
  };
  std::vector<std::string> gallery;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    gallery.push_back(cases[i].asset);
    // The usage id carries the case number, so "generated|t4" can only come from the fifth case.
    // The equal timestamps do not matter because no URL is named by two usages.
    exec("INSERT INTO token_usages (id, result_url, created_at) VALUES (?, ?, ?)",
         {fmt::format("t{}", i), std::string(cases[i].result_url),
          *ParseRFC3339("2025-01-01T00:00:00Z")});
  }
  exec("INSERT INTO characters (id, user_id, gallery_images) VALUES ('c1', 'u1', ?)",
       {array(gallery)});
  ASSERT_TRUE(migrate("024_backfill_media_assets"));
  for (const Case& c : cases) {
    EXPECT_EQ(rows("SELECT source, generation_id FROM media_assets WHERE canonical_url = ?",
                   {std::string(c.asset)}),
              Lines{c.want})
        << c.result_url;
  }
}

// A signed URL of about 3 kB (more than a btree entry holds) and one just over the index key.
std::string signedUrl(std::size_t length) {
  // The fixed part has 39 characters, so lengths below that would cut into it. For 1025 the loop
  // appends 62 blocks of 16, reaching 1031, and the last 6 are cut off. A shorter result is a
  // prefix of a longer one, so URLs compared by their first 1024 characters alone would be
  // confused with each other.
  std::string url = "https://cdn/signed.png?X-Amz-Signature=";
  while (url.size() < length) url += "0123456789abcdef";
  return url.substr(0, length);
}

// A URL too long for the index key still gets its asset and links, and is left out of
// media_variant_index only. The lengths lie on both sides of the limit and far above it.
TEST_P(MediaBackfillTest, UrlsLongerThanTheIndexKeyGetAssetsAndLinksButNoIndexEntry) {
  ASSERT_TRUE(migrations::testing::CreateLegacyEntityTables(db()));
  ASSERT_TRUE(migrations::testing::CreateMediaTables(db()));
  const std::string signed3k = signedUrl(3000);
  const std::string just_over = signedUrl(kVariantIndexKeyLength + 1);
  const std::string at_limit = signedUrl(kVariantIndexKeyLength);
  exec(
      "INSERT INTO characters (id, user_id, universe_id, gallery_images, profile_image) "
      "VALUES ('c1', 'u1', 'un1', ?, ?)",
      {array({signed3k, at_limit}), just_over});
  // The same long URL twice in one gallery. Without an index entry to find it by, it still must
  // not give a second asset or link.
  exec("INSERT INTO characters (id, user_id, gallery_images) VALUES ('c2', 'u2', ?)",
       {array({signed3k, signed3k})});
  exec(
      "INSERT INTO scenes (id, user_id, project_id, storyboard_urls) VALUES ('s1', 'u3', "
      "'pr1', ?)",
      {array({signed3k})});

  ::testing::internal::CaptureStderr();
  Status first = migrate("024_backfill_media_assets");
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Checked after the capture has ended, so that a failed run does not leave the test with stderr
  // still redirected.
  ASSERT_TRUE(first) << first.error().message;
  // Counts distinct URLs: signed3k occurs in three galleries, and twice in one of them, but counts
  // once. just_over is the other.
  EXPECT_EQ(log,
            "024_backfill_media_assets: 2 URLs longer than 1024 characters left out of "
            "media_variant_index (assets and links written)\n");

  struct Case {
    const char* what;
    // A reference to the strings declared above, which outlive the table.
    const std::string& url;
    Lines asset;  // type|role|status|owner
    Lines links;  // entity type|entity|link kind
    const char* indexed;
  };
  const Case cases[] = {
      {"a 3 kB URL in three galleries: one asset, owned by the first holder",
       signed3k,
       {"image|concept|draft|u1"},
       {"character|c1|owned", "character|c2|owned", "scene|s1|storyboard"},
       "0"},
      {"a profile URL one character over the key",
       just_over,
       {"image|concept|selected|u1"},
       {"character|c1|profile"},
       "0"},
      {"a URL of exactly the key's length is indexed",
       at_limit,
       {"image|concept|draft|u1"},
       {"character|c1|owned"},
       "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows("SELECT type, role, status, user_id FROM media_assets WHERE canonical_url = ?",
                   {c.url}),
              c.asset)
        << c.what;
    // Joins by canonical URL and not through the index as kLinksOf does, because two of these URLs
    // have no index entry.
    EXPECT_EQ(rows("SELECT l.entity_type, l.entity_id, l.link_kind FROM media_asset_entity_links "
                   "l JOIN media_assets m ON m.id = l.media_id WHERE m.canonical_url = ? "
                   "ORDER BY 1, 2, 3",
                   {c.url}),
              c.links)
        << c.what;
    EXPECT_EQ(rows("SELECT count(*) FROM media_variant_index WHERE url = ?", {c.url}),
              Lines{c.indexed})
        << c.what;
  }

  // A second run finds the long URLs' assets by their canonical URL: nothing is added.
  auto before = migrations::testing::DumpRows(db());
  ASSERT_TRUE(before);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(migrate("024_backfill_media_assets"));
  ::testing::internal::GetCapturedStderr();
  auto after = migrations::testing::DumpRows(db());
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);

  // 029 takes the same way for a 3D gallery entry.
  const std::string model = signedUrl(2000) + ".glb";
  // Set only now, after the 024 runs, as 029 is the migration that reads gallery_3d. The URL
  // contains nothing that JSON needs escaped, so it can be spliced into the text directly.
  exec("UPDATE characters SET gallery_3d = ? WHERE id = 'c2'",
       {R"([{"url":")" + model + R"(","kind":"glb"}])"});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(migrate("029_backfill_gallery_3d_media_assets"));
  // The long URLs that 024 reported are not counted again, and the wording changes to the singular
  // for one URL.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "029_backfill_gallery_3d_media_assets: 1 URL longer than 1024 characters left out of "
            "media_variant_index (assets and links written)\n");
  EXPECT_EQ(rows("SELECT m.type, l.entity_id FROM media_assets m JOIN media_asset_entity_links l "
                 "ON l.media_id = m.id WHERE m.canonical_url = ?",
                 {model}),
            Lines{"model_3d|c2"});
}

// 024 replaces an existing plain btree on canonical_url with a hash index of the same name, but
// keeps an index that has a condition of its own.
TEST_P(MediaBackfillTest, AnEarlierCanonicalUrlBtreeBecomesAHashIndex) {
  if (engine() != db::Engine::kPostgres) GTEST_SKIP() << "SQLite indexes take keys of any length";
  ASSERT_TRUE(migrations::testing::CreateLegacyEntityTables(db()));
  ASSERT_TRUE(migrations::testing::CreateMediaTables(db()));
  // The index as builds before the hash index created it.
  exec("DROP INDEX idx_media_assets_canonical_url");
  exec("CREATE INDEX idx_media_assets_canonical_url ON media_assets (canonical_url)");
  exec("INSERT INTO characters (id, user_id, gallery_images) VALUES ('c1', 'u1', ?)",
       {array({signedUrl(3000)})});
  ::testing::internal::CaptureStderr();
  Status done = migrate("024_backfill_media_assets");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done) << done.error().message;
  // Reads the access method from the catalog by index name, so the same query serves before and
  // after the index is changed.
  const char* method =
      "SELECT am.amname FROM pg_class c JOIN pg_am am ON am.oid = c.relam "
      "WHERE c.relname = 'idx_media_assets_canonical_url'";
  EXPECT_EQ(rows(method), Lines{"hash"});
  EXPECT_EQ(rows("SELECT count(*) FROM media_assets"), Lines{"1"});

  // An index of that name that an operator shaped otherwise is left alone.
  exec("DROP INDEX idx_media_assets_canonical_url");
  // The length condition leaves the stored 3000-character URL out of this index. The WHERE clause
  // is what sets it apart from the plain btree above, and the second run must leave it a btree.
  exec(
      "CREATE INDEX idx_media_assets_canonical_url ON media_assets (canonical_url) "
      "WHERE deleted_at IS NULL AND length(canonical_url) < 2000");
  ::testing::internal::CaptureStderr();
  done = migrate("024_backfill_media_assets");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(rows(method), Lines{"btree"});
}

// TEST_P only defines a pattern. The suite has to be instantiated with its parameters before any
// of the tests above can run.
DR_INSTANTIATE_ENGINE_TESTS(MediaBackfillTest);

}  // namespace
}  // namespace dr::migrations::internal
