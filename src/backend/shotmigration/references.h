// Entity references of a legacy panel, sorted into valid (the entity exists), dangling (well
// formed, but no live entity) and malformed (a blank type or id, or a type other than
// "character", "place", "item", compared exactly). The existence check is a callback, normally
// entityExistsChecker over the sequence's transaction (lookups.h); it never fails: a failed
// look-up answers false, so the reference counts as dangling.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "backend/records/storyboard_panel_metadata.h"

namespace dr::shotmigration {

// (entity type, entity id) -> whether a live entity exists.
using EntityExistsChecker = std::function<bool(std::string_view, std::string_view)>;

enum class ReferenceClass { kValid, kDangling, kMalformed };

struct ClassifiedReference {
  StoryboardPanelReference reference;  // as stored, untrimmed
  ReferenceClass klass = ReferenceClass::kMalformed;
};

// In input order.
std::vector<ClassifiedReference> classifyReferences(
    const std::vector<StoryboardPanelReference>& references, const EntityExistsChecker& exists);

// The position of the first reference equal to `reference` (type and id as stored).
std::int64_t refIndexOf(const std::vector<StoryboardPanelReference>& references,
                        const StoryboardPanelReference& reference);

}  // namespace dr::shotmigration
