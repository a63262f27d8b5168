// Font files for drawtext: a text style's family list and weight to one existing font file.
//
// Font files that travel with the program (Inter, Poppins, Roboto) are looked up in a fixed
// list of font directories; a few common family names map to DejaVu Sans at system locations,
// and DejaVu Sans is the last resort. Nothing is cached: every call probes the file system
// again. The search locations are a parameter, so tests can point them at temporary
// directories; resolveDrawTextFontFile(style) searches the real ones.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace dr {

// Where fonts are looked for.
struct FontSearchPaths {
  // Directories that hold the program's own font files, in search order.
  std::vector<std::string> roots;
  // DejaVu Sans regular and bold, each a list of candidate files in order.
  std::vector<std::string> dejavu_regular;
  std::vector<std::string> dejavu_bold;
};

// The font directories: the system's own, the working directory's "assets/fonts" and its
// relatives, then "assets/fonts" beside the running executable (when its path is known).
std::vector<std::string> drawTextFontRoots();
// drawTextFontRoots() and the system DejaVu Sans files.
FontSearchPaths drawTextFontSearchPaths();

// The "fontWeight" of a style (may be null): a number, a weight word or a numeric string;
// 700 when absent or unrecognised.
double parseFontWeight(const json::Object* style);

// The lower-cased family names to try, from "fontFamily" without generic families; the default
// list "inter", "dejavu sans", "arial", "helvetica" when none is left.
std::vector<std::string> drawTextFontCandidates(const json::Object* style);

// The first path that names an existing regular file (following links), or "".
std::string firstExistingFontFile(const std::vector<std::string>& paths);

// `name` in the first root that holds it as a regular file, or "".
std::string resolveBundledFontFile(const std::vector<std::string>& roots, std::string_view name);

// Inter for a weight (bold, semibold or regular, falling back to the others), or "".
std::string resolveInterFontFile(const std::vector<std::string>& roots, double weight);
// The one Poppins file for a weight, or "" when that file is missing.
std::string resolvePoppinsFontFile(const std::vector<std::string>& roots, double weight);

// Named families with their (regular, bold) files; either may be "" when missing.
using FontFamilyTable = std::vector<std::pair<std::string, std::pair<std::string, std::string>>>;
FontFamilyTable bundledDrawTextFontFiles(const FontSearchPaths& paths);

// The font file for a style (may be null), or "" when no candidate nor DejaVu Sans exists.
std::string resolveDrawTextFontFile(const json::Object* style, const FontSearchPaths& paths);
std::string resolveDrawTextFontFile(const json::Object* style);

}  // namespace dr
