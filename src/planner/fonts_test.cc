/*
 * Tests the font search against small directory trees built for each test, so the results do not
 * depend on installed fonts. The fixture supplies two roots and a DejaVu location; tests add files
 * step by step and check which path wins. Weight and family parsing are tested without files, and
 * the last two tests look at the real search locations.
 */
#include "planner/fonts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace dr {
namespace {

namespace fs = std::filesystem;

// Two font directories and a DejaVu location in a fresh temporary directory.
class FontDirs : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so it needs a writable string, and afterwards `pattern`
  // holds the real name. A fresh directory keeps the files of one test from showing up in another.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fonts-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    fs::create_directories(base_ / "first");
    fs::create_directories(base_ / "second");
    fs::create_directories(base_ / "dejavu");
    paths_.roots = {(base_ / "first").string(), (base_ / "second").string()};
    // The first regular candidate is never created, so finding DejaVu proves that the search goes
    // on to the second.
    paths_.dejavu_regular = {(base_ / "missing/DejaVuSans.ttf").string(), dejavu("DejaVuSans.ttf")};
    paths_.dejavu_bold = {dejavu("DejaVuSans-Bold.ttf")};
  }
  void TearDown() override { fs::remove_all(base_); }

  // Creates a one-byte file and returns its path for comparison. The content does not matter, as
  // the search checks the kind of file and does not open it. The directory must already exist.
  std::string put(std::string_view dir, std::string_view name) {
    const fs::path path = base_ / dir / name;
    std::ofstream(path).put('x');
    return path.string();
  }
  std::string first(std::string_view name) { return put("first", name); }
  std::string second(std::string_view name) { return put("second", name); }
  // Names a path without creating the file; put("dejavu", ...) does that.
  std::string dejavu(std::string_view name) { return (base_ / "dejavu" / name).string(); }

  std::string resolve(const json::Object& style) { return resolveDrawTextFontFile(&style, paths_); }

  fs::path base_;
  FontSearchPaths paths_;
};

TEST(ParseFontWeight, ReadsNumbersWordsAndNumericStrings) {
  struct Case {
    json::Value weight;
    double expected;
  };
  // " Semi-Bold " shows trimming and lower-casing. "500px" is not a number as a whole, so it gets
  // the default just like an unknown word, null, a boolean or an object.
  const Case cases[] = {
      {400.0, 400},      {json::Value(650), 650}, {"bold", 700},   {" Semi-Bold ", 600},
      {"DEMIBOLD", 600}, {"regular", 400},        {"normal", 400}, {"550", 550},
      {"light", 700},    {"500px", 700},          {"", 700},       {nullptr, 700},
      {true, 700},       {json::Object{}, 700},
  };
  for (const Case& c : cases) {
    const json::Object style{{"fontWeight", c.weight}};
    EXPECT_EQ(parseFontWeight(&style), c.expected) << "weight " << testing::PrintToString(c.weight);
  }
  EXPECT_EQ(parseFontWeight(nullptr), 700);
}

TEST(DrawTextFontCandidates, KeepsNamedFamiliesInOrder) {
  using Names = std::vector<std::string>;
  const Names defaults = {"inter", "dejavu sans", "arial", "helvetica"};
  struct Case {
    json::Value family;
    Names candidates;
  };
  // A repeated name is kept twice, and order is preserved. In " , '' ," each piece is empty once
  // trimmed and stripped, so the defaults apply, as they do for a family that is not a string.
  const Case cases[] = {
      {"'Poppins', sans-serif", {"poppins"}},
      {"sans-serif", defaults},
      {"Helvetica Neue, Arial", {"helvetica neue", "arial"}},
      {R"( "DejaVu Sans" , serif, Inter, inter)", {"dejavu sans", "inter", "inter"}},
      {" , '' ,", defaults},
      {"system-ui,monospace,cursive,fantasy", defaults},
      {12.0, defaults},
  };
  for (const Case& c : cases) {
    const json::Object style{{"fontFamily", c.family}};
    EXPECT_EQ(drawTextFontCandidates(&style), c.candidates)
        << "family " << testing::PrintToString(c.family);
  }
  EXPECT_EQ(drawTextFontCandidates(nullptr), defaults);
}

// Files are added from the least to the most preferred, and each new one must take over from the
// one before. An empty style means weight 700 and the default families.
TEST_F(FontDirs, DefaultStyleFallsFromInterBoldToDejaVu) {
  const json::Object none;
  const std::string regular_dejavu = put("dejavu", "DejaVuSans.ttf");
  EXPECT_EQ(resolve(none), regular_dejavu) << "no bold DejaVu: the regular one";
  const std::string bold_dejavu = put("dejavu", "DejaVuSans-Bold.ttf");
  EXPECT_EQ(resolve(none), bold_dejavu);
  // Even a regular Inter beats a bold DejaVu, because "inter" comes first in the default list and
  // the family is settled before the next one is tried.
  const std::string regular = second("Inter-Regular.ttf");
  EXPECT_EQ(resolve(none), regular);
  const std::string semibold = second("Inter-SemiBold.ttf");
  EXPECT_EQ(resolve(none), semibold);
  const std::string bold = second("Inter-Bold.ttf");
  EXPECT_EQ(resolve(none), bold);
  EXPECT_EQ(resolveDrawTextFontFile(nullptr, paths_), bold);
}

TEST_F(FontDirs, InterPicksTheNearestWeight) {
  const std::string bold = first("Inter-Bold.ttf");
  // Weight 400 looks for regular first, then falls back to bold.
  EXPECT_EQ(resolve({{"fontFamily", "Inter"}, {"fontWeight", 400.0}}), bold) << "only bold present";
  const std::string regular = first("Inter-Regular.ttf");
  const std::string semibold = second("Inter-SemiBold.ttf");
  struct Case {
    double weight;
    std::string file;
  };
  // 599 and 600 lie on either side of the semibold threshold. 650 stays semibold for Inter,
  // whereas for Poppins it would already be bold.
  const Case cases[] = {{400, regular},  {599, regular}, {600, semibold},
                        {650, semibold}, {700, bold},    {900, bold}};
  for (const Case& c : cases) {
    EXPECT_EQ(resolve({{"fontFamily", "Inter"}, {"fontWeight", c.weight}}), c.file)
        << "weight " << c.weight;
  }
}

// Poppins has one file name per weight and no fallback within the family, so a missing weight
// leads out of it to DejaVu, bold or regular by the weight asked for.
TEST_F(FontDirs, PoppinsTakesOnlyItsOwnWeight) {
  const std::string semibold = first("Poppins-SemiBold.ttf");
  const std::string dejavu_bold = put("dejavu", "DejaVuSans-Bold.ttf");
  const std::string dejavu_regular = put("dejavu", "DejaVuSans.ttf");
  // The weight is a numeric string here and must act like the number 600.
  const json::Object poppins600{{"fontFamily", "'Poppins', sans-serif"}, {"fontWeight", "600"}};
  EXPECT_EQ(resolve(poppins600), semibold);
  const json::Object poppins700{{"fontFamily", "Poppins"}, {"fontWeight", 700.0}};
  EXPECT_EQ(resolve(poppins700), dejavu_bold) << "no other Poppins weight is tried";
  const json::Object poppins400{{"fontFamily", "Poppins"}, {"fontWeight", 400.0}};
  EXPECT_EQ(resolve(poppins400), dejavu_regular);
  // 850 is the lowest weight that asks for the Black file.
  const std::string black = second("Poppins-Black.ttf");
  const json::Object poppins850{{"fontFamily", "Poppins"}, {"fontWeight", 850.0}};
  EXPECT_EQ(resolve(poppins850), black);
}

TEST_F(FontDirs, NamedFamiliesUseTheirTable) {
  const std::string roboto_regular = second("Roboto-Regular.ttf");
  // 600 asks for bold, and the regular file stands in until a bold one exists.
  EXPECT_EQ(resolve({{"fontFamily", "Roboto"}, {"fontWeight", 600.0}}), roboto_regular)
      << "no bold Roboto yet";
  // The two Roboto files lie in different roots, since each is searched for on its own.
  const std::string roboto_bold = first("Roboto-Bold.ttf");
  EXPECT_EQ(resolve({{"fontFamily", "Roboto"}, {"fontWeight", 600.0}}), roboto_bold);
  EXPECT_EQ(resolve({{"fontFamily", "Roboto"}, {"fontWeight", 599.0}}), roboto_regular);

  const std::string dejavu_regular = put("dejavu", "DejaVuSans.ttf");
  // "helvetica neue" matches no table entry, as names are compared whole, so "arial" decides.
  EXPECT_EQ(resolve({{"fontFamily", "Helvetica Neue, Arial"}, {"fontWeight", "bold"}}),
            dejavu_regular)
      << "bold DejaVu missing: the regular one";
  const std::string dejavu_bold = put("dejavu", "DejaVuSans-Bold.ttf");
  EXPECT_EQ(resolve({{"fontFamily", "Helvetica Neue, Arial"}, {"fontWeight", "bold"}}),
            dejavu_bold);
  // With no known family the last resort applies, and weight 400 picks the regular list.
  EXPECT_EQ(resolve({{"fontFamily", "Unknown Sans"}, {"fontWeight", "normal"}}), dejavu_regular);
}

TEST_F(FontDirs, OnlyRegularFilesCount) {
  // A directory with the font's name in the first root must not hide the real file in the second.
  fs::create_directories(base_ / "first" / "Inter-Bold.ttf");
  const std::string bold = second("Inter-Bold.ttf");
  EXPECT_EQ(resolveBundledFontFile(paths_.roots, "Inter-Bold.ttf"), bold)
      << "a directory named like the font is skipped";

  const std::string target = put("dejavu", "real.ttf");
  fs::create_symlink(target, base_ / "first" / "Roboto-Regular.ttf");
  // This link's target is never created, so following it finds no file.
  fs::create_symlink(base_ / "gone.ttf", base_ / "first" / "Roboto-Bold.ttf");
  EXPECT_EQ(resolveBundledFontFile(paths_.roots, "Roboto-Regular.ttf"),
            (base_ / "first" / "Roboto-Regular.ttf").string())
      << "a link to a file counts";
  EXPECT_EQ(resolveBundledFontFile(paths_.roots, "Roboto-Bold.ttf"), "")
      << "a dangling link does not";
  // An empty path, a device and a directory are each passed over before the real file is reached.
  EXPECT_EQ(firstExistingFontFile({"", "/dev/null", (base_ / "dejavu").string(), target}), target);
}

TEST_F(FontDirs, JoinedPathsAreCleaned) {
  const std::string file = first("Inter-Bold.ttf");
  // The root leads through "second/.." back to "first", and the result must equal the plain path.
  const std::vector<std::string> roots = {(base_ / "second" / ".." / "first" / ".").string()};
  EXPECT_EQ(resolveBundledFontFile(roots, "Inter-Bold.ttf"), file);
}

TEST(DrawTextFontRoots, SearchesFixedPlacesThenBesideTheExecutable) {
  const std::vector<std::string> roots = drawTextFontRoots();
  const std::vector<std::string> fixed = {"/usr/share/fonts/vantori", "assets/fonts",
                                          "backend/assets/fonts", "../../../assets/fonts",
                                          "../../assets/fonts"};
  // The extra entry is the directory beside the executable. Checking the size first also keeps
  // std::equal from reading past the end of `roots`.
  ASSERT_EQ(roots.size(), fixed.size() + 1);
  EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), roots.begin()));
  const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "assets" / "fonts";
  EXPECT_EQ(roots.back(), beside.string());
}

TEST(ResolveDrawTextFontFile, FindsDebianDejaVu) {
  const std::string debian = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // The skipped layouts come earlier in the search list and could supply the file first, so the
  // expected path holds just where they are absent.
  if (fs::exists("/usr/share/fonts/dejavu") || fs::exists("/usr/share/fonts/ttf-dejavu") ||
      !fs::exists(debian)) {
    GTEST_SKIP() << "not a Debian font layout";
  }
  // Weight 400 selects the regular list, whose third entry is the expected path.
  const json::Object arial{{"fontFamily", "Arial"}, {"fontWeight", 400.0}};
  EXPECT_EQ(resolveDrawTextFontFile(&arial), debian);
}

}  // namespace
}  // namespace dr
