// The title directory: a private temporary directory beside the output file (".titles-" and a
// random suffix, mode 0700) that holds the pre-rendered title files of one run.
//
// The directory and everything in it are removed when the owner goes out of scope, so every
// way out of a run cleans up; removal errors are ignored. Creation fails with the system's
// reason.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dr {

class TitleDirectory {
 public:
  // Creates the directory inside the directory of `output`. `prefix` and `what` name other
  // private directories of a run (the segmented render's work directory).
  [[nodiscard]] static std::expected<TitleDirectory, Error> CreateBeside(
      const std::string& output, std::string_view prefix = ".titles-", std::string_view what = "title");

  TitleDirectory(TitleDirectory&& other) noexcept;
  TitleDirectory& operator=(TitleDirectory&&) = delete;
  TitleDirectory(const TitleDirectory&) = delete;
  TitleDirectory& operator=(const TitleDirectory&) = delete;
  ~TitleDirectory();

  const std::string& path() const { return path_; }

 private:
  explicit TitleDirectory(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The directory part of an absolute path ("/" for a file in the root).
std::string parentDirectory(const std::string& path);

}  // namespace dr
