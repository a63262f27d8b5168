#include "backend/records/models.h"

#include <chrono>

namespace dr {

std::optional<FocalPoint> FocalPointColumns::GetFocalPoint() const {
  if (!focal_point_x || !focal_point_y) return std::nullopt;
  return FocalPoint{*focal_point_x, *focal_point_y};
}

void FocalPointColumns::SetFocalPoint(const std::optional<FocalPoint>& point) {
  if (!point) {
    focal_point_x.reset();
    focal_point_y.reset();
    return;
  }
  focal_point_x = point->x;
  focal_point_y = point->y;
}

Status TokenUsage::BeforeCreate(const db::Handle&) {
  if (created_at == Timestamp{}) {
    created_at = Timestamp{std::chrono::time_point_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now()),
                           0};
  }
  return {};
}

}  // namespace dr
