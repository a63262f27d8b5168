/*
 * Gathers views into the caller's text line by line, copying only the kept lines when they are
 * joined; both limits drop text from the front, so the end survives.
 */
#include "render/ffmpeg_summary.h"

#include <vector>

#include "base/strings.h"

namespace dr {
namespace {

constexpr std::size_t kSummaryLines = 5;
constexpr std::size_t kSummaryBytes = 400;
constexpr std::string_view kSummarySeparator = " | ";

}  // namespace

std::string summarizeFFmpegOutput(std::string_view text) {
  text = TrimSpace(text);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = TrimSpace(text.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    // The last line has no newline. Going on would add 1 to npos, which wraps to 0, and the loop
    // would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  const std::size_t first = lines.size() > kSummaryLines ? lines.size() - kSummaryLines : 0;
  std::string summary;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) summary += kSummarySeparator;
    summary += lines[i];
  }
  if (summary.size() > kSummaryBytes) summary.erase(0, summary.size() - kSummaryBytes);
  return summary;
}

}  // namespace dr
