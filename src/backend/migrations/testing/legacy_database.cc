/*
 * Builds a test database in an old table layout and fills it with ordinary and awkward rows.
 * BuildLegacyDatabase runs the statements of legacyTables, then inserts the rows that copyRows
 * makes for each copy. The prefix from copyPrefix goes into ids and URLs and is what keeps copies
 * apart; RepairLegacyPanels and SqliteOnlyLegacyRows compute it again to find the same rows. They
 * must therefore get the same number of copies as the build.
 */
#include "backend/migrations/testing/legacy_database.h"

#include <fmt/format.h>

#include "backend/migrations/testing/legacy_tables.h"
#include "base/timestamp.h"

namespace dr::migrations::testing {
namespace {

// The tables as an older release made them: only some of today's columns, the time columns
// missing where that release had none.
std::vector<std::string> legacyTables(const db::Handle& db) {
  // Type names differ by engine, so the statements below take them from here and keep one text for
  // both.
  const LegacyTypes t = LegacyTypesOf(db);
  const std::string galleries = LegacyGalleryColumns(t);
  const std::string times = fmt::format("created_at {0}, updated_at {0}, deleted_at {0}", t.time);
  // The common shape of characters, places and items. The text in own lands between two columns,
  // so a column passed there has to end with a comma and a space, as "profile_video TEXT, " does.
  const auto entity = [&](std::string_view table, std::string_view own) {
    return fmt::format(
        "CREATE TABLE {} (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, universe_id TEXT, "
        "name TEXT NOT NULL DEFAULT '', {}, profile_image TEXT, {}gallery_3d {}, {})",
        table, galleries, own, t.json, times);
  };
  // The statements run in this order, and it matters: scene_script_revisions refers to scenes,
  // which PostgreSQL requires to exist already, and the unique index needs its table first.
  // Doubled braces in the formatted texts give single ones, so the metadata default becomes '{}'.
  // The column order is quoted because the word is reserved in SQL.
  return {
      fmt::format("CREATE TABLE users (id TEXT PRIMARY KEY, email TEXT NOT NULL DEFAULT '', "
                  "name TEXT NOT NULL DEFAULT '', storage_plan TEXT, storage_limit_bytes BIGINT "
                  "NOT NULL DEFAULT 0, created_at {})",
                  t.time),
      fmt::format("CREATE TABLE universes (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, name TEXT "
                  "NOT NULL DEFAULT '', is_public BOOLEAN NOT NULL DEFAULT FALSE, {}, "
                  "profile_image TEXT, {})",
                  galleries, times),
      fmt::format("CREATE TABLE projects (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                  "universe_id TEXT, name TEXT NOT NULL DEFAULT '', format TEXT, {}, "
                  "profile_image TEXT, profile_video TEXT, {})",
                  galleries, times),
      entity("characters", "profile_video TEXT, "),
      entity("places", ""),
      entity("items", ""),
      fmt::format("CREATE TABLE scenes (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, user_id "
                  "TEXT NOT NULL, name TEXT NOT NULL DEFAULT '', content TEXT, \"order\" INTEGER "
                  "NOT NULL DEFAULT 0, {0}, storyboard_urls {1}, storyboard_videos {1}, {2})",
                  galleries, t.array, times),
      fmt::format("CREATE TABLE token_usages (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                  "model TEXT, result_url TEXT, created_at {} NOT NULL)",
                  t.time),
      fmt::format("CREATE TABLE oauth_clients (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                  "created_at {})",
                  t.time),
      fmt::format("CREATE TABLE oauth_connections (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                  "client_id TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active', "
                  "created_at {})",
                  t.time),
      fmt::format(
          "CREATE TABLE scene_script_revisions (id TEXT PRIMARY KEY, scene_id TEXT NOT NULL "
          "REFERENCES scenes(id) ON DELETE CASCADE, project_id TEXT NOT NULL DEFAULT '', user_id "
          "TEXT NOT NULL DEFAULT '', revision_number INTEGER NOT NULL DEFAULT 1, schema_version "
          "INTEGER NOT NULL DEFAULT 1, status TEXT NOT NULL DEFAULT 'draft', content TEXT NOT "
          "NULL DEFAULT '', blocks {0} NOT NULL DEFAULT '[]', content_hash TEXT NOT NULL DEFAULT "
          "'', source_run_id TEXT, source_task_id TEXT, artifact_id TEXT, metadata {0} NOT NULL "
          "DEFAULT '{{}}', review_note TEXT NOT NULL DEFAULT '', created_at {1} NOT NULL, "
          "updated_at {1} NOT NULL)",
          t.json, t.time),
      "CREATE UNIQUE INDEX idx_scene_script_revisions_number ON scene_script_revisions "
      "(scene_id, revision_number)",
      fmt::format("CREATE TABLE storyboard_sequences (id TEXT PRIMARY KEY, scene_id TEXT NOT NULL, "
                  "project_id TEXT NOT NULL, user_id TEXT NOT NULL, name TEXT NOT NULL DEFAULT "
                  "'', art_direction TEXT, geo_layout {0}, \"order\" INTEGER NOT NULL DEFAULT 0, "
                  "storyboard_urls {1}, storyboard_image_urls {0}, storyboard_videos {1}, "
                  "storyboard_video_urls {0}, thumbnail TEXT, duration {2} NOT NULL DEFAULT 0, "
                  "panel_metadata {0}, {3})",
                  t.json, t.array, db.IsPostgres() ? "DOUBLE PRECISION" : "REAL", times),
  };
}

// One legacy row: the table, the columns it sets and their values (the others keep their
// defaults).
struct Row {
  // Table and column names are views and are not copied, so they must point at text that outlives
  // the row, such as literals.
  std::string_view table;
  std::vector<std::string_view> columns;
  // Matched to columns by position. The two lists need the same length, because insert counts
  // placeholders from columns and binds these values.
  db::Args values;
};

// A text that does not parse silently becomes a default Timestamp, so pass complete RFC 3339
// literals.
Timestamp at(std::string_view rfc3339) { return ParseRFC3339(rfc3339).value_or(Timestamp{}); }

// `head`, filler and `suffix`, `length` characters in all.
std::string longText(std::string_view head, std::size_t length, std::string_view suffix) {
  std::string text(head);
  static constexpr std::string_view kFill = "0123456789abcdef";
  while (text.size() + suffix.size() < length) text += kFill[text.size() % kFill.size()];
  text += suffix;
  return text;
}

// Here n counts units, not bytes: 50 times a two-byte character gives 100 bytes.
std::string repeat(std::size_t n, std::string_view unit) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The rows of one copy; ids and URLs carry `p` ("" for copy 0).
std::vector<Row> copyRows(const std::string& p, bool sqlite) {
  const std::string cdn = "https://cdn.example.com/" + p;
  // These URLs recur on purpose across tables. For example, a is in the gallery and profile image
  // of ch1, in the result of tu1 and in the storyboard of seq-harbor, while c links ch2, tu2 and
  // the first panel of seq-long. Changing one in a single place breaks such a link.
  const std::string a = cdn + "a.png", b = cdn + "b.png", c = cdn + "c.png";
  const std::string long_gallery = longText(cdn + "long/", kLongGalleryUrlLength, ".png");
  const std::string signed_url = longText(
      "https://bucket.example.com/" + p +
          "hero.png?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Expires=604800&X-Amz-Signature=",
      kSignedUrlLength, "");
  const std::string long_model = longText(cdn + "models/", kLongModelUrlLength, ".glb");
  const auto id = [&p](std::string_view name) { return p + std::string(name); };
  const ColumnValue null = ColumnNull{};
  // Fixed times keep the rows identical from run to run. The later t1 sets the second OAuth
  // connection apart from the first and dates the deletion of it-gone.
  const Timestamp t0 = at("2024-01-01T00:00:00Z");
  const Timestamp t1 = at("2024-02-01T00:00:00Z");
  // Writes an array literal such as {"x","y"}, or {} for an empty list. Elements are not escaped,
  // so they must hold no double quote or backslash; raw tabs and newlines pass through, which the
  // videos of ch2 rely on.
  const auto quoted = [](const std::vector<std::string>& urls) {
    std::string out = "{";
    for (std::size_t i = 0; i < urls.size(); ++i) out += (i ? ",\"" : "\"") + urls[i] + "\"";
    return out + "}";
  };

  // The repeat counts below are chosen so that each limit, taken in bytes, falls within a
  // character. The shot name is 250 + 50 x 2 = 350 bytes, and byte 255 is the first half of the
  // third é. The type is 60 + 10 x 3 = 90 bytes, with byte 64 in its second euro sign. The lens
  // has 63 single bytes and the lighting 127, so bytes 64 and 128 are the first of a multi-byte
  // character. Each text is also too long in characters: 300, 70, 65 and 129.
  const std::string e = "\xc3\xa9";         // é, 2 bytes
  const std::string euro = "\xe2\x82\xac";  // 3 bytes
  // Panel texts wider than their shot columns (label 255, type and lens 64, lighting 128
  // characters), each cut inside a multi-byte character.
  const std::string long_panels = fmt::format(
      R"([{{"shot_name":"{}","shot_type":"{}","lens":"{}","lighting":"{}","mood":"calm",)"
      R"("duration":2.5,"acting":"Mara turns","start_frame_urls":["{}"]}},)"
      R"({{"shot_name":"Close","shot_size":"close_up","tags":["night"],"color_tone":["teal"]}}])",
      repeat(250, "a") + repeat(50, e), repeat(60, "t") + repeat(10, euro),
      repeat(63, "l") + repeat(2, e), repeat(127, "g") + repeat(2, euro), c);
  // The character reference and the end frame carry the copy's prefix, so they point at ch1 and at
  // an image in its gallery within the same copy.
  const std::string harbor_panels = fmt::format(
      R"([{{"shot_name":"Wide harbor","shot_type":"wide","duration":3.5,"acting":"Mara looks )"
      R"(out","shot_references":[{{"entity_type":"character","entity_id":"{}"}}],)"
      R"("end_frame_url":"{}","notes":"fog"}}])",
      id("ch1"), b);

  // The name serves as the sequence's name without the prefix and as its id with it. The user is
  // stored as given, so callers pass a prefixed id themselves. The project is p1 throughout, and
  // created fills both time columns. The views are copied into strings before the call returns, so
  // temporaries are fine as arguments.
  const auto sequence = [&](std::string_view name, std::string_view scene, std::string_view user,
                            ColumnValue geo, std::string art, std::string panels, ColumnValue urls,
                            ColumnValue image_urls, std::string_view created) {
    return Row{
        "storyboard_sequences",
        {"id", "scene_id", "project_id", "user_id", "name", "art_direction", "geo_layout",
         "storyboard_urls", "storyboard_image_urls", "storyboard_videos", "storyboard_video_urls",
         "thumbnail", "duration", "panel_metadata", "created_at", "updated_at"},
        {id(name), id(scene), id("p1"), std::string(user), std::string(name), std::move(art),
         std::move(geo), std::move(urls), std::move(image_urls), std::string("{}"),
         std::string("[]"), std::string(""), 0.0, std::move(panels), at(created), at(created)}};
  };
  const auto revision = [&](std::string_view name, std::string_view scene, std::string owner,
                            std::int64_t number, std::string blocks) {
    // A revision without an owner gets no project either. This has to be read before owner is
    // moved into the row below.
    const std::string project = owner.empty() ? "" : id("p1");
    return Row{"scene_script_revisions",
               {"id", "scene_id", "project_id", "user_id", "revision_number", "blocks",
                "created_at", "updated_at"},
               {id(name), id(scene), project, std::move(owner), number, std::move(blocks), t0, t0}};
  };

  // Rows are inserted in this order, so scenes come before the revisions that refer to them.
  // Columns a row does not name keep their default or NULL. Revision numbers must stay unique
  // within a scene: sc1 uses 1, 2 and 3, and sc2 starts again at 1. The sequences are dated one
  // day apart, from 1 to 7 March, so that sorting by creation time gives one definite order.
  std::vector<Row> rows = {
      {"users",
       {"id", "email", "storage_plan", "created_at"},
       {id("u1"), p + "mara@example.com", std::string("pro"), t0}},
      {"users",
       {"id", "email", "storage_plan", "created_at"},
       {id("u2"), std::string(""), std::string(""), t0}},
      {"oauth_clients", {"id", "name", "created_at"}, {id("c1"), std::string("Tool"), t0}},
      {"oauth_connections",
       {"id", "user_id", "client_id", "status", "created_at"},
       {id("k1"), id("u1"), id("c1"), std::string("active"), t0}},
      {"oauth_connections",
       {"id", "user_id", "client_id", "status", "created_at"},
       {id("k2"), id("u1"), id("c1"), std::string("active"), t1}},
      {"universes",
       {"id", "user_id", "name", "is_public", "gallery_images", "profile_image", "created_at",
        "updated_at"},
       {id("un1"), id("u1"), std::string("Coast"), true, quoted({cdn + "world.png"}),
        cdn + "world-profile.png", t0, t0}},
      {"projects",
       {"id", "user_id", "universe_id", "name", "format", "gallery_images", "profile_image",
        "created_at", "updated_at"},
       {id("p1"), id("u1"), id("un1"), std::string("Harbor"), std::string("novel"),
        quoted({long_gallery}), signed_url, t0, t0}},
      {"projects",
       {"id", "user_id", "name", "format", "profile_video", "created_at", "updated_at"},
       {id("p2"), id("u2"), std::string("Short"), std::string("feature"), cdn + "p2.mp4", t0, t0}},
      // Unquoted elements; the profile image is also in the gallery.
      {"characters",
       {"id", "user_id", "universe_id", "name", "gallery_images", "profile_image", "gallery_3d",
        "created_at", "updated_at"},
       {id("ch1"), id("u1"), id("un1"), std::string("Mara"), "{" + a + "," + b + "}", a,
        std::string("[]"), t0, t0}},
      // A NULL element, the long URL again, and raw tab and newline inside quoted elements.
      {"characters",
       {"id", "user_id", "universe_id", "name", "gallery_images", "gallery_videos", "profile_video",
        "created_at", "updated_at"},
       {id("ch2"), id("u1"), id("un1"), std::string("Ivo"),
        "{\"" + c + "\",NULL,\"" + long_gallery + "\"}",
        quoted({cdn + "clip\t1.mp4", cdn + "line\n2.mp4"}), cdn + "ivo.mp4", t0, t0}},
      {"characters",
       {"id", "user_id", "name", "gallery_3d", "created_at", "updated_at"},
       {id("ch3"), id("u2"), std::string("Rig"),
        fmt::format(R"([{{"id":"m1","kind":"glb","url":"{}","source":"generated"}},)"
                    R"({{"id":"m2","kind":"splat","url":"{}room.splat","source":"uploaded"}},)"
                    R"({{"id":"m3","kind":"obj","url":"{}x.obj"}}])",
                    long_model, cdn, cdn),
        t0, t0}},
      {"places",
       {"id", "user_id", "universe_id", "name", "gallery_images", "profile_image", "gallery_3d",
        "created_at", "updated_at"},
       {id("pl1"), id("u1"), id("un1"), std::string("Pier"), quoted({long_gallery}),
        cdn + "pier.png", std::string(R"({"kind":"glb"})"), t0, t0}},
      {"items",
       {"id", "user_id", "universe_id", "name", "gallery_audios", "created_at", "updated_at"},
       {id("it1"), id("u1"), id("un1"), std::string("Bell"), quoted({cdn + "bell.mp3"}), t0, t0}},
      {"items",
       {"id", "user_id", "universe_id", "name", "gallery_images", "created_at", "updated_at",
        "deleted_at"},
       {id("it-gone"), id("u1"), id("un1"), std::string("Lost"), quoted({cdn + "gone.png"}), t0, t0,
        t1}},
      {"scenes",
       {"id", "project_id", "user_id", "name", "content", "storyboard_urls", "storyboard_videos",
        "created_at", "updated_at"},
       {id("sc1"), id("p1"), id("u1"), std::string("Arrival"), std::string("INT. HARBOR - NIGHT"),
        quoted({cdn + "sb1.png", ""}), quoted({cdn + "sb1.mp4"}), t0, t0}},
      {"scenes",
       {"id", "project_id", "user_id", "name", "storyboard_urls", "created_at", "updated_at"},
       {id("sc2"), id("p1"), id("u1"), std::string("Pier"),
        "{" + cdn + "sb2.png,NULL," + cdn + "sb3.png}", t0, t0}},
      {"scenes",
       {"id", "project_id", "user_id", "name", "created_at", "updated_at"},
       {id("sc3"), id("p1"), id("u1"), std::string("Fog"), t0, t0}},
      {"scenes",
       {"id", "project_id", "user_id", "name", "created_at", "updated_at"},
       {id("sc4"), id("p1"), id("u1"), std::string("Chase"), t0, t0}},
      {"token_usages",
       {"id", "user_id", "model", "result_url", "created_at"},
       {id("tu1"), id("u1"), std::string("image-gen"), "[\"" + a + "\", 5]", t1}},
      {"token_usages",
       {"id", "user_id", "model", "result_url", "created_at"},
       {id("tu2"), id("u1"), std::string("image-gen"), c, t1}},
      revision("rev-1", "sc1", id("u1"), 1,
               R"([{"type":"heading","content":"INT. HARBOR - NIGHT"},)"
               R"({"type":"dialogue","content":"Who goes there?"},)"
               R"({"type":"direction","text":"  She waits. "}])"),
      revision("rev-ownerless", "sc1", "", 2, R"([{"type":"action","content":"Fog rolls in."}])"),
      revision("rev-ambiguous", "sc1", id("u1"), 3,
               R"([{"type":"dialogue","speaker":"Mara","content":"Hi"}])"),
      revision("rev-empty", "sc2", id("u1"), 1, "[]"),
      // One scene's geo layouts: JSON null, a blank string, a string, in creation order (the
      // order in which 087 converts them, one at a time).
      sequence("seq-null", "sc3", id("u1"), std::string("null"), "", "[]", std::string("{}"),
               std::string("[]"), "2024-03-01T00:00:00Z"),
      sequence("seq-blank", "sc3", id("u1"), std::string(R"("   ")"), "",
               R"([{"shot_name":"Pier","shot_order":1}])", std::string("{}"), std::string("[]"),
               "2024-03-02T00:00:00Z"),
      sequence("seq-harbor", "sc3", id("u1"), std::string(R"("Harbor")"), "", harbor_panels,
               quoted({a}), fmt::format(R"([["{}","{}"]])", a, b), "2024-03-03T00:00:00Z"),
      sequence("seq-long", "sc4", id("u1"), null, "noir", long_panels, std::string("{}"),
               std::string("[]"), "2024-03-04T00:00:00Z"),
      sequence(kBadPanelsSequence, "sc4", id("u1"), null, "", R"([{"duration":"long"}])",
               std::string("{}"), std::string("[]"), "2024-03-05T00:00:00Z"),
      sequence("seq-unresolved", "sc4", id("u1"), null, "",
               fmt::format(R"([{{"shot_name":"Gone","start_frame_urls":["{}missing.png"]}}])", cdn),
               std::string("{}"), std::string("[]"), "2024-03-06T00:00:00Z"),
      sequence("seq-ownerless", "sc4", "", null, "", R"([{"shot_name":"Orphan"}])",
               std::string("{}"), std::string("[]"), "2024-03-07T00:00:00Z"),
  };
  // PostgreSQL rejects a bare URL as an array literal, and that would fail the build there. The
  // ids added here must stay in step with SqliteOnlyLegacyRows.
  if (sqlite) {
    rows.push_back(
        {"characters",
         {"id", "user_id", "name", "gallery_images", "created_at", "updated_at"},
         {id("ch-unreadable"), id("u1"), std::string("Scrawl"), cdn + "not-a-list.png", t0, t0}});
    rows.push_back(
        {"scenes",
         {"id", "project_id", "user_id", "name", "storyboard_urls", "created_at", "updated_at"},
         {id("sc-unreadable"), id("p1"), id("u1"), std::string("Scrawl"), cdn + "sb-unreadable.png",
          t0, t0}});
  }
  return rows;
}

// Copy 1 gives "c1-", so u1 becomes c1-u1.
std::string copyPrefix(int copy) { return copy == 0 ? "" : fmt::format("c{}-", copy); }

// Values are bound, not written into the SQL, so quotes, tabs and newlines in them need no
// escaping.
[[nodiscard]] Status insert(const db::Handle& db, const Row& row) {
  std::string sql = fmt::format("INSERT INTO {} (", row.table);
  for (std::size_t c = 0; c < row.columns.size(); ++c) {
    // Quoting allows a column named by a reserved word, such as order.
    sql += fmt::format("{}\"{}\"", c ? ", " : "", row.columns[c]);
  }
  sql += ") VALUES " + db::PlaceholderList(row.columns.size());
  auto done = db.Exec(sql, row.values);
  // The table is named in the error because one build inserts into many of them.
  if (!done) return Failf("{}: {}", row.table, done.error().message);
  return {};
}

}  // namespace

// Tables and rows go through one transaction, so the statements inside must use tx and not db.
Status BuildLegacyDatabase(const db::Handle& db, const LegacyDatabaseOptions& options) {
  return db.Transaction([&](const db::Handle& tx) -> Status {
    for (const std::string& sql : legacyTables(tx)) {
      if (auto done = tx.Exec(sql); !done) return Fail(done.error());
    }
    // With zero copies the tables are created but stay empty.
    for (int copy = 0; copy < options.copies; ++copy) {
      // The engine is asked here because the set of rows depends on it.
      for (const Row& row : copyRows(copyPrefix(copy), tx.IsSqlite())) {
        if (Status s = insert(tx, row); !s) return s;
      }
    }
    return {};
  });
}

// Replaces the duration "long", a string, with the number 4. The updates are separate statements
// outside a transaction of their own, so after a failure the earlier copies may already be
// repaired; running it again writes the same value. An id that does not exist simply updates
// nothing.
Status RepairLegacyPanels(const db::Handle& db, const LegacyDatabaseOptions& options) {
  for (int copy = 0; copy < options.copies; ++copy) {
    auto done = db.Exec(
        "UPDATE storyboard_sequences SET panel_metadata = ? WHERE id = ?",
        {std::string(R"([{"duration":4}])"), copyPrefix(copy) + std::string(kBadPanelsSequence)});
    if (!done) return Fail(done.error());
  }
  return {};
}

// The result has the type of EngineRowsOptions::skip_rows, so it can be used to leave these rows
// out of a comparison. Two copies give four entries: ch-unreadable, sc-unreadable and the same two
// ids with "c1-" in front. It reads nothing from a database.
std::vector<TableRow> SqliteOnlyLegacyRows(const LegacyDatabaseOptions& options) {
  std::vector<TableRow> rows;
  for (int copy = 0; copy < options.copies; ++copy) {
    const std::string p = copyPrefix(copy);
    rows.push_back({"characters", p + "ch-unreadable"});
    rows.push_back({"scenes", p + "sc-unreadable"});
  }
  return rows;
}

}  // namespace dr::migrations::testing
