// The column form of CutData: JSON bytes in the database's JSON-typed "data" column.
#include <variant>

#include "cut/cut.h"
#include "cut/cut_json.h"

namespace dr {
namespace {

constexpr std::int64_t kDefaultSchemaVersion = 2;
constexpr std::int64_t kDefaultFps = 30;
constexpr std::int64_t kDefaultWidth = 1920;
constexpr std::int64_t kDefaultHeight = 1080;

// What Value writes and Scan leaves: a media list and a timeline are always present.
void FillColumnDefaults(CutData& data) {
  if (!data.media) data.media.emplace();
  if (!data.timeline) data.timeline = DefaultTimeline();
}

}  // namespace

Timeline DefaultTimeline() {
  Timeline timeline;
  timeline.schema_version = kDefaultSchemaVersion;
  timeline.fps = kDefaultFps;
  timeline.width = kDefaultWidth;
  timeline.height = kDefaultHeight;
  timeline.aspect_ratio = "16:9";
  timeline.tracks.emplace();
  return timeline;
}

std::expected<ColumnValue, Error> CutData::Value() const {
  CutData written = *this;
  FillColumnDefaults(written);
  std::expected<std::string, Error> text = json::Marshal(written);
  if (!text) return Fail(text.error());
  return ColumnBytes{std::move(*text)};
}

Status CutData::Scan(const ColumnValue& value) {
  auto text = ColumnText(value, "CutData");
  if (!text) return Fail(text.error());
  if (!*text) {
    *this = CutData{};
    return {};
  }
  if (Status s = json::Unmarshal(**text, *this); !s) return s;
  FillColumnDefaults(*this);
  return {};
}

}  // namespace dr
