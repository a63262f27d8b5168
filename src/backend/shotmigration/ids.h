// Deterministic identifiers of the shot model: every row the shot backfill writes has an id
// derived from the ids of its source (a scene, a legacy storyboard sequence, a panel's index),
// so converting the same sequence again gives the same ids and never duplicates.
//
// An id is the name-based UUID, version 5, of the parts joined by the byte 0x1F, in the fixed
// namespace 6f1a8e2a-2d1a-4c0a-9d0b-9b6a5f0a2a2b, written in its canonical lower-case form. The
// separator keeps {"ab", "c"} and {"a", "bc"} apart. Nothing here fails.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace dr::shotmigration {

std::string deterministicID(std::initializer_list<std::string_view> parts);

std::string directingIntentID(std::string_view scene_id);
std::string CanonicalStoryboardID(std::string_view sequence_id);
std::string migrationAuditID(std::string_view sequence_id);
std::string shotID(std::string_view sequence_id, std::int64_t panel_index);
std::string shotMediaID(std::string_view sequence_id, std::int64_t panel_index,
                        std::string_view role, std::int64_t slot);
std::string shotEntityReferenceID(std::string_view sequence_id, std::int64_t panel_index,
                                  std::int64_t reference_index);
std::string shotPerformanceIntentID(std::string_view sequence_id, std::int64_t panel_index);

}  // namespace dr::shotmigration
