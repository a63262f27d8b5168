// 046: every user's storage limit from the storage plan; a user without a plan is on "free".
#include <array>
#include <cstdint>
#include <string_view>

#include "backend/migrations/internal/conversions.h"

namespace dr::migrations::internal {
namespace {

// Pairs a users.storage_plan value with the limit that setLimits writes to storage_limit_bytes.
struct PlanLimit {
  std::string_view plan;
  std::int64_t bytes;
};

constexpr std::int64_t kMiB = 1024 * 1024;
// The 64-bit type matters: 5 * kGiB is 5,368,709,120, more than a 32-bit integer can hold.
constexpr std::int64_t kGiB = 1024 * kMiB;

constexpr std::array<PlanLimit, 4> kApplied = {{
    {"free", 50 * kMiB}, {"creator", 5 * kGiB}, {"pro", 25 * kGiB}, {"studio", 100 * kGiB}}};
// The limits before this migration, restored in this order.
constexpr std::array<PlanLimit, 4> kRestored = {{
    {"free", 50 * kMiB}, {"creator", 10 * kGiB}, {"studio", 50 * kGiB}, {"pro", 200 * kGiB}}};

// Runs one UPDATE per entry and stops at the first error. A user whose plan is in no entry keeps
// the present limit.
[[nodiscard]] Status setLimits(const db::Handle& db, const std::array<PlanLimit, 4>& limits) {
  for (const PlanLimit& limit : limits) {
    // SQL equality is not true for NULL, so the "free" statement has to name NULL and the empty
    // string itself to reach users without a plan.
    const bool free = limit.plan == "free";
    auto done = db.Exec(free ? "UPDATE users SET storage_limit_bytes = ? "
                               "WHERE storage_plan = ? OR storage_plan IS NULL OR storage_plan = ''"
                             : "UPDATE users SET storage_limit_bytes = ? WHERE storage_plan = ?",
                        {limit.bytes, std::string(limit.plan)});
    if (!done) return Fail(done.error());
  }
  return {};
}

}  // namespace

Migration BackfillStoragePlanLimitsMigration() {
  return {
      .ID = "046_backfill_storage_plan_limits",
      .Migrate = [](const db::Handle& db) { return setLimits(db, kApplied); },
      .Rollback = [](const db::Handle& db) { return setLimits(db, kRestored); },
  };
}

}  // namespace dr::migrations::internal
