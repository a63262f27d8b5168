/*
 * Checks the conversion of legacy scene revision blocks at two levels: the pure helpers (hash,
 * block type, anchor id) against fixed values, and the database steps against real tables. The
 * fixture builds the legacy tables, two separate owners and the revisions table. Each database
 * test then adds revisions and runs migration 073 before or after them, depending on whether it
 * wants the migration itself or a direct normalize() call to convert them. The results are read
 * back as text lines joined with "|", and whole dumps are compared where a second run or a refused
 * one must change nothing.
 */
#include "backend/migrations/internal/script_blocks.h"

#include <gtest/gtest.h>

#include "backend/db/testing/engine_fixture.h"
#include "backend/migrations/testing/conversion_test.h"
#include "backend/migrations/internal/content_hash.h"
#include "backend/migrations/internal/conversions.h"
#include "backend/migrations/internal/groups.h"
#include "backend/migrations/testing/legacy_tables.h"
#include "backend/migrations/testing/schema_dump.h"

namespace dr::migrations::internal {
namespace {

using migrations::testing::Rows;
using migrations::testing::Lines;

// Each part is hashed behind its length and a colon, so the borders between parts count. Without
// the prefix {"ab", "c"} and {"a", "bc"} would both hash "abc"; with it they hash "2:ab1:c" and
// "1:a2:bc".
TEST(MigrationHashTest, LengthPrefixedParts) {
  struct Case {
    std::vector<std::string> parts;
    const char* sha256_of;  // the text hashed
    const char* hex;
  };
  // No parts and one empty part are different inputs: the first hashes an empty text, the second
  // "0:". The sha256_of text takes no part in the check and is only printed when a hash differs.
  const Case cases[] = {
      {{"abc"}, "3:abc", "aab5f9ae99b2e38fb462025c8f72f570c9c811705d2a4277dc855d7fa293fe97"},
      {{"ab", "c"}, "2:ab1:c", "430fb1b4ac43316eca81fab27a1930ab8eff8fef6a1dc7903dce44bbc2790dc5"},
      {{"a", "bc"}, "1:a2:bc", "5310a58788781ab25d5ad7c3f85035824b4eb7bdfa394e0ac2186271472b5492"},
      {{}, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{""}, "0:", "ba768b331fd86cec803be04e56ab2b3d4c0e98ef4ee4fcd4e72ad7cce61a1d1f"},
  };
  for (const Case& c : cases) EXPECT_EQ(migrationHash(c.parts), c.hex) << c.sha256_of;
  EXPECT_NE(migrationHash({"ab", "c"}), migrationHash({"a", "bc"}));
  // The conversion uses both forms, a short list of views for a block's own hashes and a vector of
  // strings for the revision's hash, so the two must agree on the same parts.
  EXPECT_EQ(migrationHash({std::string_view("ab"), std::string_view("c")}),
            migrationHash(std::vector<std::string>{"ab", "c"}));
}

// The raw type is trimmed but then compared exactly, so "  action\t" matches and "Action" does
// not. The speaker matters for dialogue alone: with one set there is no type to return, while a
// character block keeps its type whatever the speaker.
TEST(MigrationBlockTypeTest, EveryRule) {
  struct Case {
    const char* raw;
    bool speaker_blank;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"action", true, "action"},
      {"heading", true, "scene_heading"},
      {"scene_heading", true, "scene_heading"},
      {"dialogue", true, "dialogue"},
      {"dialogue", false, std::nullopt},
      {"character", false, "character"},
      {"direction", true, "action"},
      {"transition", true, "transition"},
      {"parenthetical", true, "parenthetical"},
      {"  action\t", true, "action"},
      {"Action", true, std::nullopt},
      {"shot", true, std::nullopt},
      {"", true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(migrationBlockType(c.raw, c.speaker_blank), c.want)
        << "'" << c.raw << "' speaker_blank=" << c.speaker_blank;
  }
}

// The name hashed is "r1|blk|block_start". A fixed value is needed here because the backfill finds
// the anchors it has already written by computing their ids again; a change in the namespace or in
// the name's form would make it insert them a second time under new ids.
TEST(AnchorIDTest, NameBasedInTheBoundaryNamespace) {
  // Reference value from an independent UUID v5 implementation.
  EXPECT_EQ(migrationBoundaryAnchorID("r1", "blk", "block_start"),
            "930d20e3-e18d-5696-92a4-88f438ff1cc8");
}

// The list is static so that the returned reference outlives the call. An unknown id marks the
// test as failed but still returns the first migration, because a reference has to refer to
// something; the caller then goes on with that one.
const Migration& migrationNamed(std::string_view id) {
  static const std::vector<Migration> all = DataConversionMigrations();
  for (const Migration& m : all) {
    if (m.ID == id) return m;
  }
  ADD_FAILURE() << "no migration " << id;
  return all.front();
}

// Sets up two owners that share nothing: s1 and s3 belong to p1 and u1, s2 to p2 and u2. A block
// identity used from both s1 and s2 therefore differs in scene, project and user at once.
class ScriptBlocksTest : public migrations::testing::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to stop by itself
    // before it touches the database.
    if (IsSkipped()) return;
    ASSERT_TRUE(migrations::testing::CreateLegacyEntityTables(db()));
    exec("INSERT INTO users (id) VALUES ('u1'), ('u2')");
    exec("INSERT INTO projects (id, user_id) VALUES ('p1', 'u1'), ('p2', 'u2')");
    exec("INSERT INTO scenes (id, user_id, project_id) VALUES ('s1', 'u1', 'p1'), "
         "('s2', 'u2', 'p2'), ('s3', 'u1', 'p1')");
    // Stops at 063 on purpose: the revisions table exists, the block tables do not. Each test runs
    // 073 itself, so it can insert its revisions on either side of it.
    ASSERT_TRUE(migrationNamed("063_scene_script_revisions").Migrate(db()));
  }
  // A revision of scene s (owned by its project and user) created at minute `minute`.
  void revision(std::string id, std::string scene, int number, std::string blocks,
                int minute = 0, std::string status = "draft") {
    // Any scene other than s2 gets p1 and u1. The minute goes into the creation time, which sets
    // the order in which the run visits revisions; revisions with the same minute are ordered by
    // id. It has to stay below 60 for the text to be a valid time.
    const bool first = scene != "s2";
    exec("INSERT INTO scene_script_revisions (id, scene_id, project_id, user_id, "
         "revision_number, status, blocks, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {id, scene, std::string(first ? "p1" : "p2"), std::string(first ? "u1" : "u2"),
          std::int64_t{number}, status, blocks,
          *ParseRFC3339(fmt::format("2025-03-01T10:{:02}:00Z", minute)),
          *ParseRFC3339("2025-03-01T10:00:00Z")});
  }
  // Calls the conversion directly instead of through the migration, so that its summary line can
  // be caught and compared.
  Status normalize(std::vector<std::string>& log) {
    return normalizeLegacySceneRevisionBlocks(
        db(), [&](std::string_view line) { log.emplace_back(line); });
  }
};

TEST_P(ScriptBlocksTest, NormalizesLegacyBlocks) {
  // Run on an empty revisions table, so it creates the block tables and converts nothing. The
  // revisions below are left for normalize().
  ASSERT_TRUE(migrationNamed("073_add_scene_script_block_identity").Migrate(db()));
  // Legacy revisions written before the block tables (inserted after the schema exists).
  revision("r1", "s1", 1,
           R"([{"type":"heading","content":"INT. ROOM - DAY"},)"
           R"({"type":"direction","content":"  ","text":"  She waits.  "},)"
           R"({"type":"dialogue","content":"Hello.","speaker":"  "}])");
  // Listed against their positions and with white space around one id. The conversion trims the id
  // and sorts by position, so b-1 (10) comes before b-2 (20) in the rows and also in what the
  // revision's hash covers.
  revision("r2", "s1", 2,
           R"([{"id":"b-2","type":"action","content":"B","position":20},)"
           R"({"id":" b-1 ","type":"character","content":"ANNA","position":10}])", 1);
  // r3 to r5 are parsed but have no single meaning: dialogue that names a speaker, one id used
  // twice, and a block whose content and text are both blank. One such block makes the whole
  // revision ambiguous, and none of its blocks are written.
  revision("r3", "s1", 3, R"([{"type":"dialogue","content":"Hi","speaker":"ANNA"}])", 2);
  revision("r4", "s1", 4, R"([{"id":"x","type":"action","content":"A"},{"id":"x","type":"action","content":"B"}])", 3);
  revision("r5", "s1", 5, R"([{"type":"action","content":" ","text":""}])", 4);
  // r6 to r9 give no list of blocks to convert and count as skipped: a JSON null, an empty list,
  // an object in place of a list, and a position of 1.5, which does not decode as an integer and
  // so fails the parse of the whole list.
  revision("r6", "s1", 6, "null", 5);
  revision("r7", "s1", 7, "[]", 6);
  revision("r8", "s1", 8, R"({"type":"action"})", 7);
  revision("r9", "s1", 9, R"([{"type":"action","content":"A","position":1.5}])", 8);
  // A speaker that is not a string is never blank, so the number 7 makes this dialogue ambiguous
  // just as a name does.
  revision("r10", "s1", 10, R"([{"type":"dialogue","content":"Yes.","speaker":7}])", 9);

  std::vector<std::string> log;
  ASSERT_TRUE(normalize(log));
  EXPECT_EQ(log, Lines{"migration 073 legacy block normalization: normalized=2 skipped=4 "
                       "ambiguous=4 failed=0"});

  // Blocks without an id get one derived from "revision id|index", the index counting from 0 in
  // the stored list. The two written-out values pin both the namespace and that form; the third is
  // computed with the same helpers.
  const std::string id0 = "8e7818c8-d5dd-5d68-a515-941f332b2403";  // v5 of "r1|0"
  const std::string id1 = "14f76ab6-a25d-555a-b2b9-a6f71bc7d050";  // v5 of "r1|1"
  const std::string id2 = NameUUID(LegacySceneBlockNamespace(), "r1|2");
  // The r1 blocks have no position, so they get (index + 1) * 1000: 1000, 2000 and 3000. The
  // second one has blank content and takes its trimmed text instead. The content hash covers the
  // content alone, the semantic hash the type and the content.
  EXPECT_EQ(rows("SELECT scene_script_revision_id, block_id, type, content, position, "
                 "content_hash, semantic_hash FROM scene_script_revision_blocks "
                 "ORDER BY scene_script_revision_id, position"),
            (Lines{
                "r1|" + id0 + "|scene_heading|INT. ROOM - DAY|1000|" +
                    migrationHash({"INT. ROOM - DAY"}) + "|" +
                    migrationHash({"scene_heading", "INT. ROOM - DAY"}),
                "r1|" + id1 + "|action|She waits.|2000|" + migrationHash({"She waits."}) + "|" +
                    migrationHash({"action", "She waits."}),
                "r1|" + id2 + "|dialogue|Hello.|3000|" + migrationHash({"Hello."}) + "|" +
                    migrationHash({"dialogue", "Hello."}),
                "r2|b-1|character|ANNA|10|" + migrationHash({"ANNA"}) + "|" +
                    migrationHash({"character", "ANNA"}),
                "r2|b-2|action|B|20|" + migrationHash({"B"}) + "|" + migrationHash({"action", "B"}),
            }));
  // A revision's hash runs over four parts per block, in position order: id, converted type,
  // content and position as decimal text. Skipped and ambiguous revisions keep a NULL hash, so
  // only r1 and r2 are listed.
  EXPECT_EQ(rows("SELECT id, semantic_hash FROM scene_script_revisions WHERE semantic_hash IS "
                 "NOT NULL ORDER BY id"),
            (Lines{"r1|" + migrationHash({id0, "scene_heading", "INT. ROOM - DAY", "1000", id1,
                                          "action", "She waits.", "2000", id2, "dialogue",
                                          "Hello.", "3000"}),
                   "r2|" + migrationHash({"b-1", "character", "ANNA", "10", "b-2", "action", "B",
                                          "20"})}));
  // Identities take the creation time of the revision that first uses them, not the time of the
  // run. Within r1 they are listed by id, which is why id0 comes last although it belongs to the
  // first block. The empty field is created_by_id, which the conversion does not set.
  EXPECT_EQ(rows("SELECT id, scene_id, project_id, user_id, created_by_kind, created_by_id, "
                 "created_at FROM scene_script_block_identities ORDER BY created_at, id"),
            (Lines{id1 + "|s1|p1|u1|migration||2025-03-01T10:00:00Z",
                   id2 + "|s1|p1|u1|migration||2025-03-01T10:00:00Z",
                   id0 + "|s1|p1|u1|migration||2025-03-01T10:00:00Z",
                   "b-1|s1|p1|u1|migration||2025-03-01T10:01:00Z",
                   "b-2|s1|p1|u1|migration||2025-03-01T10:01:00Z"}));

  // A second run converts nothing more and changes no row.
  auto before = migrations::testing::DumpRows(db());
  ASSERT_TRUE(before);
  log.clear();
  ASSERT_TRUE(normalize(log));
  // r1 and r2 now have block rows, so they are left out of the read and counted as skipped: 4 + 2
  // = 6. The ambiguous four still have no rows, so they are tried again and come out the same.
  EXPECT_EQ(log, Lines{"migration 073 legacy block normalization: normalized=0 skipped=6 "
                       "ambiguous=4 failed=0"});
  EXPECT_EQ(*migrations::testing::DumpRows(db()), *before);
}

// Legacy rows that one engine used to convert and the other refused: the identities of an
// owner-less revision would belong to nobody (PostgreSQL's references refused them, SQLite
// wrote them with empty owners), and an identity or position that PostgreSQL cannot store.
// Both engines now skip or leave them and convert the rest.
TEST_P(ScriptBlocksTest, RevisionsWithoutOwnerAreSkippedAndUnstorableBlocksAmbiguous) {
  ASSERT_TRUE(migrationNamed("073_add_scene_script_block_identity").Migrate(db()));
  enum Want { kNormalized, kSkipped, kAmbiguous };
  struct Row {
    const char* id;
    const char* scene;
    const char* project;
    const char* user;
    std::string blocks;
    Want want;
    bool sqlite_only = false;  // PostgreSQL's revisions reference their scene
  };
  const std::string action = R"([{"type":"action","content":"A"}])";
  // Only the first row has an owner and blocks that both engines can store. An empty project or
  // user counts as no owner, as does one that names a missing row. The 3000-byte id is over the
  // limit of 1024 bytes, and position 3000000000 is over the 32-bit maximum of 2147483647.
  const Row legacy[] = {
      {"owned", "s1", "p1", "u1", action, kNormalized},
      {"no-user", "s1", "p1", "", action, kSkipped},
      {"no-project", "s1", "", "u1", action, kSkipped},
      {"gone-user", "s1", "p1", "u-gone", action, kSkipped},
      {"gone-project", "s1", "p-gone", "u1", action, kSkipped},
      {"gone-scene", "s-gone", "p1", "u1", action, kSkipped, true},
      {"long-identity", "s1", "p1", "u1",
       R"([{"id":")" + std::string(3000, 'x') + R"(","type":"action","content":"A"}])", kAmbiguous},
      {"far-position", "s1", "p1", "u1",
       R"([{"type":"action","content":"A","position":3000000000}])", kAmbiguous},
  };
  // The expected counts are gathered while inserting, because the rows differ by engine: five
  // skipped on SQLite, four on PostgreSQL, where the row with the missing scene is not inserted.
  // Two are ambiguous on both.
  int number = 0, skipped = 0, ambiguous = 0;
  for (const Row& row : legacy) {
    if (row.sqlite_only && engine() != db::Engine::kSqlite) continue;
    exec(
        "INSERT INTO scene_script_revisions (id, scene_id, project_id, user_id, "
        "revision_number, blocks) VALUES (?, ?, ?, ?, ?, ?)",
        {std::string(row.id), std::string(row.scene), std::string(row.project),
         std::string(row.user), std::int64_t{++number}, row.blocks});
    skipped += row.want == kSkipped;
    ambiguous += row.want == kAmbiguous;
  }

  std::vector<std::string> log;
  ASSERT_TRUE(normalize(log));
  EXPECT_EQ(log, Lines{fmt::format("migration 073 legacy block normalization: normalized=1 "
                                   "skipped={} ambiguous={} failed=0",
                                   skipped, ambiguous)});
  const std::string block = NameUUID(LegacySceneBlockNamespace(), "owned|0");
  EXPECT_EQ(rows("SELECT scene_script_revision_id, block_id FROM scene_script_revision_blocks"),
            Lines{"owned|" + block});
  EXPECT_EQ(rows("SELECT id, scene_id, project_id, user_id FROM scene_script_block_identities"),
            Lines{block + "|s1|p1|u1"});
  EXPECT_EQ(rows("SELECT id FROM scene_script_revisions WHERE semantic_hash IS NOT NULL"),
            Lines{"owned"});
}

// A revision that cannot be written ends the run and takes back the revisions normalised before
// it: the run converts all or nothing, and its line says so.
TEST_P(ScriptBlocksTest, FailingRevisionRollsBackTheWholeRun) {
  struct Case {
    const char* what;
    const char* second_scene;
    const char* second_blocks;
    const char* error;
  };
  // The two cases fail at different points. Equal positions pass the conversion, which checks ids
  // and the range of positions but not repeats, so the database refuses the insert and only the
  // start of the message is compared. The identity of another scene is caught by the owner check
  // before any block row is written.
  const Case cases[] = {
      {"two blocks at one position", "s1",
       R"([{"type":"action","content":"A","position":5},{"type":"action","content":"B","position":5}])",
       "normalize scene script revision r2: "},
      {"an identity of another scene", "s2", R"([{"id":"shared","type":"action","content":"B"}])",
       "normalize scene script revision r2: legacy block identity shared crosses ownership/scene"},
  };
  for (const Case& c : cases) {
    // Each case gets a database of its own, because both insert revisions with the same ids and
    // both expect the tables to be empty at the end.
    auto fresh = db::testing::ScratchDatabase::Create(engine());
    ASSERT_TRUE(fresh);
    const db::Handle& h = fresh->handle();
    ASSERT_TRUE(migrations::testing::CreateLegacyEntityTables(h));
    ASSERT_TRUE(h.Exec("INSERT INTO users (id) VALUES ('u1'), ('u2')"));
    ASSERT_TRUE(h.Exec("INSERT INTO projects (id, user_id) VALUES ('p1', 'u1'), ('p2', 'u2')"));
    ASSERT_TRUE(h.Exec("INSERT INTO scenes (id, user_id, project_id) VALUES ('s1', 'u1', 'p1'), "
                       "('s2', 'u2', 'p2')"));
    ASSERT_TRUE(migrationNamed("063_scene_script_revisions").Migrate(h));
    ASSERT_TRUE(migrationNamed("073_add_scene_script_block_identity").Migrate(h));
    auto add = [&](std::string id, std::string scene, std::string blocks, std::string at) {
      const bool s1 = scene == "s1";
      // The revision number is the last digit of the id, so ids given to this helper must end in a
      // digit.
      ASSERT_TRUE(h.Exec("INSERT INTO scene_script_revisions (id, scene_id, project_id, user_id, "
                         "revision_number, blocks, created_at, updated_at) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                         {id, scene, std::string(s1 ? "p1" : "p2"), std::string(s1 ? "u1" : "u2"),
                          std::int64_t{static_cast<int>(id.back() - '0')}, blocks,
                          *ParseRFC3339(at), *ParseRFC3339(at)}));
    };
    // The creation times, not the ids or the order of insertion, set the order of the run: r1, r0,
    // r2, r3, r4. The failing r2 thus has one converted and one skipped revision before it.
    add("r1", "s1", R"([{"id":"shared","type":"action","content":"A"}])", "2025-01-01T00:00:00Z");
    add("r0", "s1", "[]", "2025-01-01T12:00:00Z");
    add("r2", c.second_scene, c.second_blocks, "2025-01-02T00:00:00Z");
    add("r4", "s1", "[]", "2025-01-04T00:00:00Z");
    add("r3", "s1", R"([{"type":"action","content":"C"}])", "2025-01-03T00:00:00Z");

    std::vector<std::string> log;
    Status done = normalizeLegacySceneRevisionBlocks(
        h, [&](std::string_view line) { log.emplace_back(line); });
    ASSERT_FALSE(done) << c.what;
    EXPECT_TRUE(done.error().message.starts_with(c.error)) << done.error().message;
    // All five revisions are in one batch, so r4 has already been counted as skipped when r2
    // fails. The line uses the counts kept with the failing revision instead, which gives
    // skipped=1 for r0. r1 was converted, but its work is rolled back, so normalized is 0.
    EXPECT_EQ(log, Lines{"migration 073 legacy block normalization: normalized=0 skipped=1 "
                         "ambiguous=0 failed=1"})
        << c.what;
    EXPECT_EQ(*Rows(h, "SELECT count(*) FROM scene_script_revision_blocks"), Lines{"0"}) << c.what;
    EXPECT_EQ(*Rows(h, "SELECT id FROM scene_script_revisions WHERE semantic_hash IS NOT NULL"),
              Lines{})
        << c.what;
    EXPECT_EQ(*Rows(h, "SELECT count(*) FROM scene_script_block_identities"), Lines{"0"}) << c.what;
  }
}

// Revisions are written many at a time; the rows and the failure must be those of a run that
// writes them one after the other. 1,100 revisions share an identity across the batches; the
// one of another scene that uses it makes the run fail on exactly that revision.
TEST_P(ScriptBlocksTest, ManyRevisionsGiveTheRowsAndFailureOfOneAtATime) {
  ASSERT_TRUE(migrationNamed("073_add_scene_script_block_identity").Migrate(db()));
  // With 500 revisions to a batch this makes three batches, so the shared identity is inserted by
  // the first and has to be read back from the table by the other two.
  constexpr int kRevisions = 1100;
  int empty = 0;
  ASSERT_TRUE(db().Transaction([&](const db::Handle&) -> Status {
    for (int i = 0; i < kRevisions; ++i) {
      // Every hundredth revision, from r0000 to r1000, has an empty list: 11 of the 1,100.
      const bool skipped = i % 100 == 0;
      empty += skipped;
      // The ids are padded to four digits because all these revisions have the same creation time
      // and are visited in id order; as text, "r10" would come before "r2".
      revision(fmt::format("r{:04}", i), "s1", i + 1,
               skipped ? "[]"
                       : fmt::format(R"([{{"id":"shared","type":"action","content":"A"}},)"
                                     R"({{"type":"dialogue","content":"Line {}"}}])",
                                     i));
    }
    return {};
  }));
  // Sorted between r1049 and r1051, in the third batch.
  revision("r1050x", "s2", 1, R"([{"id":"shared","type":"action","content":"A"}])");

  std::vector<std::string> log;
  Status failed = normalize(log);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "normalize scene script revision r1050x: legacy block identity shared crosses "
            "ownership/scene");
  // The last empty revision, r1000, comes before r1050x, so all 11 are already counted when the
  // run fails. The two batches written before the failing one are rolled back too, as the empty
  // tables below show.
  EXPECT_EQ(log, Lines{"migration 073 legacy block normalization: normalized=0 skipped=11 "
                       "ambiguous=0 failed=1"});
  EXPECT_EQ(rows("SELECT count(*) FROM scene_script_block_identities"), Lines{"0"});
  EXPECT_EQ(rows("SELECT count(*) FROM scene_script_revision_blocks"), Lines{"0"});

  exec("DELETE FROM scene_script_revisions WHERE id = 'r1050x'");
  log.clear();
  ASSERT_TRUE(normalize(log));
  // 1100 - 11 = 1089 revisions are converted. With two blocks each that makes 2178 block rows, but
  // only 1090 identities: the shared one, and one derived identity per revision for its dialogue
  // block.
  const int converted = kRevisions - empty;
  EXPECT_EQ(log, Lines{fmt::format("migration 073 legacy block normalization: normalized={} "
                                   "skipped={} ambiguous=0 failed=0",
                                   converted, empty)});
  EXPECT_EQ(rows("SELECT count(*) FROM scene_script_revision_blocks"),
            Lines{std::to_string(2 * converted)});
  EXPECT_EQ(rows("SELECT count(*) FROM scene_script_block_identities"),
            Lines{std::to_string(1 + converted)});
  EXPECT_EQ(rows("SELECT count(*) FROM scene_script_revisions WHERE semantic_hash IS NOT NULL"),
            Lines{std::to_string(converted)});
  // The dialogue block is the second in its list, so its derived id uses index 1 while its
  // position is 2000.
  const std::string line = NameUUID(LegacySceneBlockNamespace(), "r1099|1");
  EXPECT_EQ(rows("SELECT r.semantic_hash FROM scene_script_revisions r WHERE r.id = 'r1099'"),
            Lines{migrationHash(
                {"shared", "action", "A", "1000", line, "dialogue", "Line 1099", "2000"})});
}

// Revisions are visited by creation time on both engines, also when a legacy SQLite row keeps
// its time in another written form (which sorts before "T" as text): the earlier revision of
// s1 takes the shared identity, and the later one of s2 is the one that fails.
TEST_P(ScriptBlocksTest, RevisionsAreVisitedInTimeOrder) {
  ASSERT_TRUE(migrationNamed("073_add_scene_script_block_identity").Migrate(db()));
  const std::string shared = R"([{"id":"shared","type":"action","content":"A"}])";
  // The later revision is inserted first, and its time is written with a space, which sorts before
  // the "T" of the other one. Neither the order of insertion nor a comparison as text would
  // therefore give the right order; only comparing the parsed times does.
  exec(
      "INSERT INTO scene_script_revisions (id, scene_id, project_id, user_id, blocks, "
      "created_at) VALUES ('late', 's2', 'p2', 'u2', ?, '2025-03-01 10:00:00')",
      {shared});
  exec(
      "INSERT INTO scene_script_revisions (id, scene_id, project_id, user_id, blocks, "
      "created_at) VALUES ('early', 's1', 'p1', 'u1', ?, '2025-03-01T09:00:00Z')",
      {shared});
  std::vector<std::string> log;
  Status done = normalize(log);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            "normalize scene script revision late: legacy block identity shared crosses "
            "ownership/scene");
}

// PostgreSQL's references are added after the normalisation has filled the tables: they are
// the ones a declaration with the tables would give, and they hold for the converted rows.
TEST_P(ScriptBlocksTest, PostgresReferencesAreThoseOfTheDeclaration) {
  if (engine() != db::Engine::kPostgres) GTEST_SKIP() << "SQLite's tables have no references";
  revision("r1", "s1", 1, R"([{"id":"b1","type":"action","content":"A"}])");
  ASSERT_TRUE(migrationNamed("073_add_scene_script_block_identity").Migrate(db()));
  // The second run finds the references already there and must leave exactly the same five, with
  // none added twice.
  ASSERT_TRUE(migrationNamed("073_add_scene_script_block_identity").Migrate(db()));
  EXPECT_EQ(
      rows("SELECT conrelid::regclass::text, conname, pg_get_constraintdef(oid) FROM pg_constraint "
           "WHERE contype = 'f' AND conrelid::regclass::text IN ('scene_script_block_identities', "
           "'scene_script_revision_blocks') ORDER BY 1, 2"),
      (Lines{"scene_script_block_identities|scene_script_block_identities_project_id_fkey|"
             "FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE",
             "scene_script_block_identities|scene_script_block_identities_scene_id_fkey|"
             "FOREIGN KEY (scene_id) REFERENCES scenes(id) ON DELETE CASCADE",
             "scene_script_block_identities|scene_script_block_identities_user_id_fkey|"
             "FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE",
             "scene_script_revision_blocks|scene_script_revision_blocks_block_id_fkey|"
             "FOREIGN KEY (block_id) REFERENCES scene_script_block_identities(id) ON DELETE "
             "RESTRICT",
             "scene_script_revision_blocks|scene_script_revision_blocks_scene_script_revision_id_"
             "fkey|FOREIGN KEY (scene_script_revision_id) REFERENCES scene_script_revisions(id) "
             "ON DELETE CASCADE"}));
  // The block row of r1 still uses this identity, and that reference is RESTRICT, so the delete
  // must be refused.
  EXPECT_FALSE(db().Exec("DELETE FROM scene_script_block_identities WHERE id = 'b1'"));
  // Deleting the scene must still work in spite of that RESTRICT. Block rows do not cascade from
  // their identity, so they can only go with their revision, and they have to be gone before the
  // identities are deleted.
  exec("DELETE FROM scenes WHERE id = 's1'");
  EXPECT_EQ(rows("SELECT count(*) FROM scene_script_block_identities"), Lines{"0"});
  EXPECT_EQ(rows("SELECT count(*) FROM scene_script_revision_blocks"), Lines{"0"});
}

TEST_P(ScriptBlocksTest, PostgresRefusesScenesWithTwoApprovedRevisions) {
  if (engine() != db::Engine::kPostgres) GTEST_SKIP() << "the refusal is PostgreSQL's";
  // Only s1 has two approved revisions. s2 has one, which is allowed, so the message counts one
  // scene and not three revisions.
  revision("r1", "s1", 1, "[]", 0, "approved");
  revision("r2", "s1", 2, "[]", 1, "approved");
  revision("r3", "s2", 1, "[]", 0, "approved");
  auto before = migrations::testing::DumpSchema(db());
  ASSERT_TRUE(before);
  Status done = migrationNamed("073_add_scene_script_block_identity").Migrate(db());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            "migration 073 refused: 1 scenes have multiple approved script revisions");
  // The refusal must leave no trace: a schema equal to the one before shows that no table or
  // trigger of 073 stayed behind.
  EXPECT_EQ(*migrations::testing::DumpSchema(db()), *before);
}

TEST_P(ScriptBlocksTest, RevisionsAndBlocksAreFrozenAfterTheNormalisation) {
  // A legacy revision present before 073: its hash is set before the triggers exist.
  revision("r1", "s1", 1, R"([{"type":"action","content":"A"}])");
  ASSERT_TRUE(migrationNamed("073_add_scene_script_block_identity").Migrate(db()));
  EXPECT_EQ(rows("SELECT count(*) FROM scene_script_revisions WHERE semantic_hash IS NOT NULL"),
            Lines{"1"});
  struct Case {
    const char* sql;
    const char* error;  // empty: allowed
  };
  // The statements have no WHERE clause and act on the converted r1. SQLite triggers fire per row,
  // so without a row in each table the updates would succeed and prove nothing. Status and review
  // note stay changeable, because a revision is still to be approved after its text is frozen.
  const Case cases[] = {
      {"UPDATE scene_script_revisions SET content = 'changed'",
       "scene script revision semantic envelope is immutable"},
      {"UPDATE scene_script_revisions SET semantic_hash = 'x'",
       "scene script revision semantic envelope is immutable"},
      {"UPDATE scene_script_revisions SET blocks = '[]'",
       "scene script revision semantic envelope is immutable"},
      {"UPDATE scene_script_revisions SET status = 'approved', review_note = 'ok'", ""},
      {"UPDATE scene_script_revision_blocks SET content = 'B'",
       "scene script revision blocks are immutable"},
  };
  for (const Case& c : cases) {
    auto done = db().Exec(c.sql);
    if (*c.error == '\0') {
      // The text after << is only evaluated when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(done) << c.sql << ": " << done.error().message;
    } else {
      ASSERT_FALSE(done) << c.sql;
      EXPECT_NE(done.error().message.find(c.error), std::string::npos) << done.error().message;
    }
  }
  // A revision that could not be converted yet gets its hash on a later run.
  revision("r2", "s1", 2, R"([{"type":"action","content":"B"}])", 1);
  // r1 has block rows and is passed over; only r2 is converted. Its hash can still be set with the
  // triggers in place, since it goes from NULL to a value.
  ASSERT_TRUE(migrationNamed("073_add_scene_script_block_identity").Migrate(db()));
  EXPECT_EQ(rows("SELECT count(*) FROM scene_script_revisions WHERE semantic_hash IS NOT NULL"),
            Lines{"2"});
}

TEST_P(ScriptBlocksTest, BoundaryAnchorsOncePerBlockAndFrozen) {
  // One block brings its own id and the other gets a derived one, so the anchors are checked for
  // both kinds.
  revision("r1", "s1", 1,
           R"([{"id":"blk","type":"action","content":"A"},{"type":"action","content":"B"}])");
  ASSERT_TRUE(migrationNamed("073_add_scene_script_block_identity").Migrate(db()));
  ASSERT_TRUE(migrationNamed("074_add_narrative_anchors_and_shot_coverage").Migrate(db()));
  const std::string other = NameUUID(LegacySceneBlockNamespace(), "r1|1");
  // Two blocks with two boundaries each give four anchors. The written-out id is the same
  // reference value as in AnchorIDTest, which ties the backfill to that function.
  Lines want = {
      migrationBoundaryAnchorID("r1", "blk", "block_end") + "|r1|blk|block_end|end|system",
      "930d20e3-e18d-5696-92a4-88f438ff1cc8|r1|blk|block_start|start|system",
      migrationBoundaryAnchorID("r1", other, "block_end") + "|r1|" + other + "|block_end|end|system",
      migrationBoundaryAnchorID("r1", other, "block_start") + "|r1|" + other +
          "|block_start|start|system",
  };
  // The ids are hashes, so their order cannot be read off the block or the kind. Sorting whole
  // lines gives the order by id, as each line starts with its id and these all have the same
  // length.
  std::sort(want.begin(), want.end());
  const char* query =
      "SELECT id, scene_script_revision_id, block_id, kind, boundary_position, created_by_kind "
      "FROM narrative_anchors ORDER BY id";
  EXPECT_EQ(rows(query), want);
  auto before = migrations::testing::DumpRows(db());
  ASSERT_TRUE(before);
  // The backfill runs again both directly and through the migration. It finds each anchor by its
  // computed id and passes over it, so even created_at, which a new insert would set to the
  // current time, stays as it was.
  ASSERT_TRUE(backfillBoundaryAnchors(db()));
  ASSERT_TRUE(migrationNamed("074_add_narrative_anchors_and_shot_coverage").Migrate(db()));
  EXPECT_EQ(*migrations::testing::DumpRows(db()), *before);

  const std::string start = migrationBoundaryAnchorID("r1", "blk", "block_start");
  const std::string end = migrationBoundaryAnchorID("r1", "blk", "block_end");
  // The updates below need a coverage row to act on, and this one spans the block from its start
  // anchor to its end anchor.
  exec("INSERT INTO shot_coverages (id, shot_id, scene_script_revision_id, start_anchor_id, "
       "end_anchor_id) VALUES ('cov1', 'shot1', 'r1', ?, ?)",
       {start, end});
  struct Case {
    const char* sql;
    const char* error;
  };
  // Of the coverage's fields tried here only status may change, so a coverage can be retired but
  // not pointed at another shot.
  const Case cases[] = {
      {"UPDATE narrative_anchors SET name = 'renamed'", "narrative anchors are immutable"},
      {"UPDATE shot_coverages SET priority = 2", "shot coverage semantics are immutable"},
      {"UPDATE shot_coverages SET shot_id = 'shot2'", "shot coverage semantics are immutable"},
      {"UPDATE shot_coverages SET status = 'retired'", ""},
  };
  for (const Case& c : cases) {
    auto done = db().Exec(c.sql);
    if (*c.error == '\0') {
      EXPECT_TRUE(done) << c.sql << ": " << done.error().message;
    } else {
      ASSERT_FALSE(done) << c.sql;
      EXPECT_NE(done.error().message.find(c.error), std::string::npos) << done.error().message;
    }
  }
}

// TEST_P only declares tests that take a parameter; they run once an instantiation supplies the
// values, here the engines. The plain TEST cases above do not depend on it.
DR_INSTANTIATE_ENGINE_TESTS(ScriptBlocksTest);

}  // namespace
}  // namespace dr::migrations::internal
