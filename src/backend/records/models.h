// Record members shared by several backend tables: the focal point that Character, Item, Place
// and Project keep in two nullable columns, and the creation-time default of token-usage rows.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/timestamp.h"

namespace dr {

namespace db {
class Handle;
}

struct FocalPoint {
  double x = 0;  // "x"
  double y = 0;  // "y"
  friend bool operator==(const FocalPoint&, const FocalPoint&) = default;
};

// The columns "focal_point_x" and "focal_point_y"; not part of the records' JSON.
struct FocalPointColumns {
  std::optional<double> focal_point_x;
  std::optional<double> focal_point_y;

  // Absent unless both coordinates are present.
  std::optional<FocalPoint> GetFocalPoint() const;
  // An absent point clears both coordinates.
  void SetFocalPoint(const std::optional<FocalPoint>& point);

  friend bool operator==(const FocalPointColumns&, const FocalPointColumns&) = default;
};

// The records that carry a focal point. Their other columns belong to the modules that use
// them and are added there as they are needed.
struct Character : FocalPointColumns {
  std::string id;
};
struct Item : FocalPointColumns {
  std::string id;
};
struct Place : FocalPointColumns {
  std::string id;
};
struct Project : FocalPointColumns {
  std::string id;
};

// One row of "token_usages".
struct TokenUsage {
  std::string id;
  Timestamp created_at;

  // Run by whoever inserts the row, just before the insert: a zero creation time becomes the
  // current time. Never fails.
  [[nodiscard]] Status BeforeCreate(const db::Handle& db);
};

}  // namespace dr
