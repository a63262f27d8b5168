/*
 * Finds one font file for a text style by probing the file system. The style gives a weight and an
 * ordered list of family names; each name is tried in turn, and the first that yields a file wins.
 * An empty string means "not found" at every step, which lets the search move on to the next root,
 * weight or family, and at last to DejaVu Sans.
 */
#include "planner/fonts.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "cut/cut.h"
#include "planner/text_strings.h"

namespace dr {
namespace {

namespace fs = std::filesystem;

// These serve both as the values of weight words and as the thresholds for choosing a file.
constexpr double kBoldWeight = 700;
constexpr double kSemiBoldWeight = 600;
constexpr double kRegularWeight = 400;

constexpr std::array<std::string_view, 5> kFixedFontRoots = {
    "/usr/share/fonts/vantori", "assets/fonts",       "backend/assets/fonts",
    "../../../assets/fonts",    "../../assets/fonts",
};

// Debian installs DejaVu under truetype/, after the locations other systems use.
const std::vector<std::string> kDejaVuRegular = {
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/ttf-dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};
const std::vector<std::string> kDejaVuBold = {
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/ttf-dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
};

// Compared exactly, so a name has to be lower-cased before the check.
constexpr std::array<std::string_view, 6> kGenericFamilies = {
    "serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui",
};
const std::vector<std::string> kDefaultCandidates = {"inter", "dejavu sans", "arial", "helvetica"};

// Expects trimmed, lower-case text. Words not listed go to the number parser: "550" gives 550,
// while "light" gives nothing and leaves the default to the caller.
std::optional<double> weightFromWord(std::string_view word) {
  if (word == "bold" || word == "bolder") return kBoldWeight;
  if (word == "normal" || word == "regular") return kRegularWeight;
  if (word == "semibold" || word == "demibold" || word == "semi-bold" || word == "demi-bold") {
    return kSemiBoldWeight;
  }
  return parseWholeDouble(word);
}

// Strips any run of either quote character from both ends without pairing them. Text made of
// quotes alone becomes empty.
std::string_view stripQuotes(std::string_view s) {
  const auto first = s.find_first_not_of("\"'");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of("\"'");
  return s.substr(first, last - first + 1);
}

bool isGenericFamily(std::string_view name) {
  return std::find(kGenericFamilies.begin(), kGenericFamilies.end(), name) !=
         kGenericFamilies.end();
}

// The limits lie halfway between the hundreds, so a weight goes to the nearest named one, and a
// tie goes up: 649 is SemiBold, 650 is Bold. Everything below 450 is Regular.
std::string poppinsFileFor(double weight) {
  if (weight >= 850) return "Poppins-Black.ttf";
  if (weight >= 750) return "Poppins-ExtraBold.ttf";
  if (weight >= 650) return "Poppins-Bold.ttf";
  if (weight >= 550) return "Poppins-SemiBold.ttf";
  if (weight >= 450) return "Poppins-Medium.ttf";
  return "Poppins-Regular.ttf";
}

std::string firstNonEmpty(std::initializer_list<const std::string*> files) {
  for (const std::string* f : files) {
    if (!f->empty()) return *f;
  }
  return "";
}

// A family of the table for a weight: bold from semibold weights up when there is one.
std::string familyFileFor(const std::pair<std::string, std::string>& files, double weight) {
  // Without a bold file a heavy weight takes the regular one. The reverse does not hold: below 600
  // the regular entry is returned even when empty, and the caller goes on to the next family.
  if (weight >= kSemiBoldWeight && !files.second.empty()) return files.second;
  return files.first;
}

// The result points into the table, so the table must outlive it.
const std::pair<std::string, std::string>* findFamily(const FontFamilyTable& table,
                                                      std::string_view name) {
  for (const auto& [family, files] : table) {
    if (family == name) return &files;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> drawTextFontRoots() {
  std::vector<std::string> roots(kFixedFontRoots.begin(), kFixedFontRoots.end());
  // With an error code a failed read does not throw; the executable's directory is then left out.
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !executable.empty()) {
    roots.push_back((executable.parent_path() / "assets" / "fonts").string());
  }
  return roots;
}

FontSearchPaths drawTextFontSearchPaths() {
  return FontSearchPaths{
      .roots = drawTextFontRoots(), .dejavu_regular = kDejaVuRegular, .dejavu_bold = kDejaVuBold};
}

double parseFontWeight(const json::Object* style) {
  const json::Value* v = MapEntry(style, "fontWeight");
  // Numbers are taken as they are, without a range check. Null, booleans and objects match none of
  // the branches and get 700.
  if (v == nullptr) return kBoldWeight;
  if (const double* d = v->as_double()) return *d;
  if (const std::int64_t* i = v->as_int()) return static_cast<double>(*i);
  if (const std::string* s = v->as_string()) {
    return weightFromWord(AsciiLower(TrimSpace(*s))).value_or(kBoldWeight);
  }
  return kBoldWeight;
}

std::vector<std::string> drawTextFontCandidates(const json::Object* style) {
  const std::string families = mapString(style, "fontFamily", "");
  std::vector<std::string> candidates;
  // A view into `families`, which has to stay alive and unchanged during the loop.
  std::string_view rest = families;
  while (!families.empty()) {
    const auto comma = rest.find(',');
    // Trimming comes first so that the quotes are at the ends when they are stripped: "'Poppins',
    // sans-serif" gives "poppins", and the generic name is dropped. Without a comma the piece is
    // the whole rest.
    const std::string name = AsciiLower(stripQuotes(TrimSpace(rest.substr(0, comma))));
    if (!name.empty() && !isGenericFamily(name)) candidates.push_back(name);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (candidates.empty()) return kDefaultCandidates;
  return candidates;
}

std::string firstExistingFontFile(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    std::error_code ec;
    // The error code overload reports a missing or unreadable path as a file type that is not
    // regular, instead of throwing.
    if (fs::is_regular_file(fs::status(path, ec))) return path;
  }
  return "";
}

std::string resolveBundledFontFile(const std::vector<std::string>& roots, std::string_view name) {
  for (const std::string& root : roots) {
    // Cleaned by text alone, without following links: "second/../first/./a.ttf" becomes
    // "first/a.ttf".
    const std::string path = (fs::path(root) / name).lexically_normal().string();
    if (!firstExistingFontFile({path}).empty()) return path;
  }
  return "";
}

// Each weight is looked up in all roots before the choice, so the weight counts for more than the
// root order. At 400 with just a bold file present, the bold one is returned.
std::string resolveInterFontFile(const std::vector<std::string>& roots, double weight) {
  const std::string regular = resolveBundledFontFile(roots, "Inter-Regular.ttf");
  const std::string semibold = resolveBundledFontFile(roots, "Inter-SemiBold.ttf");
  const std::string bold = resolveBundledFontFile(roots, "Inter-Bold.ttf");
  if (weight >= kBoldWeight) return firstNonEmpty({&bold, &semibold, &regular});
  if (weight >= kSemiBoldWeight) return firstNonEmpty({&semibold, &bold, &regular});
  return firstNonEmpty({&regular, &bold, &semibold});
}

std::string resolvePoppinsFontFile(const std::vector<std::string>& roots, double weight) {
  return resolveBundledFontFile(roots, poppinsFileFor(weight));
}

FontFamilyTable bundledDrawTextFontFiles(const FontSearchPaths& paths) {
  // DejaVu stands in for Arial and Helvetica, so its files are probed once and shared by three
  // entries. Keys are lower case to match the candidate names.
  const std::pair<std::string, std::string> dejavu = {firstExistingFontFile(paths.dejavu_regular),
                                                      firstExistingFontFile(paths.dejavu_bold)};
  return {
      {"roboto",
       {resolveBundledFontFile(paths.roots, "Roboto-Regular.ttf"),
        resolveBundledFontFile(paths.roots, "Roboto-Bold.ttf")}},
      {"dejavu sans", dejavu},
      {"arial", dejavu},
      {"helvetica", dejavu},
  };
}

std::string resolveDrawTextFontFile(const json::Object* style, const FontSearchPaths& paths) {
  const double weight = parseFontWeight(style);
  const FontFamilyTable table = bundledDrawTextFontFiles(paths);
  // A family that is unknown or has no file leaves `file` empty. For "Helvetica Neue, Arial" the
  // first name is not in the table, so the second one supplies DejaVu.
  for (const std::string& candidate : drawTextFontCandidates(style)) {
    std::string file;
    if (candidate == "inter") {
      file = resolveInterFontFile(paths.roots, weight);
    } else if (candidate == "poppins") {
      file = resolvePoppinsFontFile(paths.roots, weight);
    } else if (const auto* files = findFamily(table, candidate)) {
      file = familyFileFor(*files, weight);
    }
    if (!file.empty()) return file;
  }
  // The last resort looks in one list, chosen by weight, and may itself return "".
  return firstExistingFontFile(weight >= kSemiBoldWeight ? paths.dejavu_bold
                                                         : paths.dejavu_regular);
}

std::string resolveDrawTextFontFile(const json::Object* style) {
  return resolveDrawTextFontFile(style, drawTextFontSearchPaths());
}

}  // namespace dr
