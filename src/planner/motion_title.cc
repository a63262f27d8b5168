/*
 * Appends titles to a run's list, naming each by its zero-based position: "motion-0.mov" first.
 */
#include "planner/motion_title.h"

#include <fmt/format.h>

namespace dr {

std::string MotionPass::add(MotionTitle title) {
  const std::size_t number = titles.size();
  titles.push_back(std::move(title));
  return fmt::format("motion-{}.mov", number);
}

}  // namespace dr
