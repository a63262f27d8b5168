/*
 * Checks 039 from two starting points: projects that have no shelf column yet, and projects whose
 * shelf is already set. The fixture applies the migrations that come before 039, then the tests
 * insert their rows, apply 039 alone and compare format and shelf project by project.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/migrations/testing/base_schema_fixture.h"

namespace dr::migrations {
namespace {

constexpr char kShelves[] = "039_split_project_shelves";

struct Project {
  const char* id;
  const char* format;
  const char* want_format;
  const char* want_shelf;
};

class SplitProjectShelvesTest : public testing::BaseSchemaTest {
 protected:
  void SetUp() override {
    BaseSchemaTest::SetUp();
    // A skip or fatal failure in the base set-up only returns from that function, so it has to be
    // looked for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(testing::ApplyRegistryBefore(db(), kShelves));
  }

  // Names no shelf because the first test has no such column at this point; the second sets it
  // afterwards.
  void insert(const std::string& id, const std::string& format) {
    ASSERT_TRUE(db().Exec("INSERT INTO projects (id, user_id, format) VALUES (?, 'u1', ?)",
                          {id, format}));
  }
  void expect(const Project& p) {
    auto rows = db().Query("SELECT format, shelf FROM projects WHERE id = ?", {std::string(p.id)});
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(rows->Text(0, "format"), p.want_format) << p.id;
    EXPECT_EQ(rows->Text(0, "shelf"), p.want_shelf) << p.id;
  }
};

// Projects of a database from before the shelves.
TEST_P(SplitProjectShelvesTest, ShelvesFollowTheFormat) {
  // The base schema already has the shelf column although 039 has not run; its rollback is used
  // here to drop it.
  ASSERT_TRUE(testing::RollbackMigration(db(), kShelves));
  // `Novel` is renamed to `book` first and so lands on the book shelf. `Manga` is matched in lower
  // case but keeps its spelling. `podcast` is no book format, goes to the movie shelf and becomes
  // `feature` there.
  const Project projects[] = {
      {"novel", "novel", "book", "book"},     {"Novel", "Novel", "book", "book"},
      {"book", "book", "book", "book"},       {"comic", "comic", "comic", "book"},
      {"manga", "Manga", "Manga", "book"},    {"feature", "feature", "feature", "movie"},
      {"short", "short", "short", "movie"},   {"series", "series", "series", "movie"},
      {"podcast", "podcast", "feature", "movie"}, {"empty", "", "feature", "movie"},
  };
  for (const Project& p : projects) insert(p.id, p.format);
  ASSERT_TRUE(testing::ApplyMigration(db(), kShelves));
  for (const Project& p : projects) expect(p);

  // Gives neither format nor shelf, so the column defaults must supply both.
  ASSERT_TRUE(db().Exec("INSERT INTO projects (id, user_id) VALUES ('later', 'u1')"));
  expect({"later", "feature", "feature", "movie"});
  EXPECT_FALSE(db().Exec("UPDATE projects SET shelf = NULL WHERE id = 'later'"))
      << "shelf is not null";
}

// Shelves already set: a format outside its shelf's formats is brought in line, a book format
// on the movie shelf (the column's default) moves to the book shelf, an unknown shelf is movie.
TEST_P(SplitProjectShelvesTest, SetShelvesAreBroughtInLine) {
  struct Set {
    Project project;
    const char* shelf;
  };
  const Set projects[] = {
      {{"book-feature", "feature", "book", "book"}, "book"},
      {{"movie-comic", "comic", "comic", "book"}, "movie"},
      {{"movie-short", "short", "short", "movie"}, "movie"},
      {{"tv", "series", "series", "movie"}, "tv"},
  };
  for (const Set& s : projects) {
    insert(s.project.id, s.project.format);
    ASSERT_TRUE(db().Exec("UPDATE projects SET shelf = ? WHERE id = ?",
                          {std::string(s.shelf), std::string(s.project.id)}));
  }
  ASSERT_TRUE(testing::ApplyMigration(db(), kShelves));
  for (const Set& s : projects) expect(s.project);
}

DR_INSTANTIATE_ENGINE_TESTS(SplitProjectShelvesTest);

}  // namespace
}  // namespace dr::migrations
