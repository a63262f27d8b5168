#include "backend/records/cut_column.h"

#include "backend/records/internal/json_bytes.h"
#include "cut/cut_json.h"

namespace dr {
namespace {

// What Value writes and Scan leaves: a media list and a timeline are always present.
void FillColumnDefaults(CutData& data) {
  if (!data.media) data.media.emplace();
  if (!data.timeline) data.timeline = DefaultTimeline();
}

}  // namespace

std::expected<ColumnValue, Error> Value(const CutData& data) {
  CutData written = data;
  FillColumnDefaults(written);
  return records_internal::JsonBytes(written);
}

Status Scan(CutData& data, const ColumnValue& value) {
  auto text = ColumnText(value, "CutData");
  if (!text) return Fail(text.error());
  if (!*text) {
    data = CutData{};
    return {};
  }
  if (Status s = json::Unmarshal(**text, data); !s) return s;
  FillColumnDefaults(data);
  return {};
}

}  // namespace dr
