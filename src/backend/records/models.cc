/*
 * Joins two nullable coordinate columns into one optional point and splits it again, and inserts
 * token-usage rows with a creation time.
 */
#include "backend/records/models.h"


#include "backend/db/db.h"

namespace dr {

std::optional<FocalPoint> FocalPointColumns::GetFocalPoint() const {
  // Presence is tested, not value, so a coordinate of 0 still counts.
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
  // A time the caller has set is kept.
  if (created_at == Timestamp{}) {
    created_at = NowUTC();
  }
  return {};
}

Status InsertTokenUsage(const db::Handle& db, TokenUsage& usage) {
  // Must come before the values are copied into the insert; the caller's usage keeps the filled-in
  // time.
  if (Status ready = usage.BeforeCreate(db); !ready) return ready;
  auto inserted = db.Insert({.table = "token_usages",
                             .columns = {"id", "created_at"},
                             .values = {usage.id, usage.created_at},
                             .on_conflict = std::nullopt});
  if (!inserted) return Fail(inserted.error());
  return {};
}

}  // namespace dr
