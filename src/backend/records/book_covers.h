// The two cover pages (front and back) that a project gets when it is laid out as a book.
//
// The page size follows the design's page preset, else the project's format; the front cover
// shows the project's picture under a shaded title when it has one. Nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/records/book_design.h"
#include "backend/records/book_pages.h"

namespace dr {

// The members of a project that its covers are built from.
struct BookProject {
  std::string id;
  std::string name;
  std::optional<std::string> format;  // "comic", "manga", ... (any case)
  std::optional<BookDesign> book_design;
  std::string profile_image;
  std::vector<std::string> gallery_images;
};

// Front and back cover of `project`; the same project always gives the same identifiers.
BookPages NewBookPages(const BookProject& project);

}  // namespace dr
