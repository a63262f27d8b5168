/*
 * Sorts references into classes by trimming the type and id, checking the type against a fixed
 * list and then asking the caller's callback. The trimmed texts serve the decision alone; the
 * result carries the reference as stored.
 */
#include "backend/shotmigration/references.h"

#include <algorithm>
#include <array>

#include "base/strings.h"

namespace dr::shotmigration {
namespace {

constexpr std::array<std::string_view, 3> kKnownReferenceEntityTypes = {"character", "place",
                                                                         "item"};

bool isKnownEntityType(std::string_view type) {
  return std::find(kKnownReferenceEntityTypes.begin(), kKnownReferenceEntityTypes.end(), type) !=
         kKnownReferenceEntityTypes.end();
}

ReferenceClass classify(const StoryboardPanelReference& ref, const EntityExistsChecker& exists) {
  const std::string_view type = TrimSpace(ref.entity_type);
  const std::string_view id = TrimSpace(ref.entity_id);
  // Returns before the look-up, so the callback is never asked about a blank id or an unknown
  // type. "Character" is malformed because the comparison is case-sensitive.
  if (type.empty() || id.empty() || !isKnownEntityType(type)) return ReferenceClass::kMalformed;
  return exists(type, id) ? ReferenceClass::kValid : ReferenceClass::kDangling;
}

}  // namespace

std::vector<ClassifiedReference> classifyReferences(
    const std::vector<StoryboardPanelReference>& references, const EntityExistsChecker& exists) {
  std::vector<ClassifiedReference> out;
  out.reserve(references.size());
  for (const StoryboardPanelReference& ref : references) {
    out.push_back({ref, classify(ref, exists)});
  }
  return out;
}

// Returns the size of the list when nothing is equal, so callers should pass a reference taken
// from that list.
std::int64_t refIndexOf(const std::vector<StoryboardPanelReference>& references,
                        const StoryboardPanelReference& reference) {
  const auto it = std::find(references.begin(), references.end(), reference);
  return static_cast<std::int64_t>(it - references.begin());
}

}  // namespace dr::shotmigration
