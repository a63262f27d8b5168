/*
 * Builds name-based ids for the rows of the shot model. Each builder passes a table label and
 * labelled source keys to deterministicID, which joins and hashes them, so the labels, their order
 * and the separator are all part of the stored ids.
 */
#include "backend/shotmigration/ids.h"

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace dr::shotmigration {
namespace {

constexpr char kPartSeparator = '\x1f';

// Parsed once, on the first call. Another value here would change every id.
const boost::uuids::uuid& shotNamespace() {
  static const boost::uuids::uuid ns =
      boost::uuids::string_generator()("6f1a8e2a-2d1a-4c0a-9d0b-9b6a5f0a2a2b");
  return ns;
}

}  // namespace

std::string deterministicID(std::initializer_list<std::string_view> parts) {
  std::string name;
  // A flag rather than name.empty(), so that a leading empty part still gets its separator: {"",
  // "a"} differs from {"a"}.
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) name += kPartSeparator;
    name += part;
    first = false;
  }
  boost::uuids::name_generator_sha1 generate(shotNamespace());
  return boost::uuids::to_string(generate(name.data(), name.size()));
}

// Takes only the scene id, so all sequences of a scene share one intent id.
std::string directingIntentID(std::string_view scene_id) {
  return deterministicID({"directing_intent", "scene", scene_id});
}

std::string CanonicalStoryboardID(std::string_view sequence_id) {
  return deterministicID({"storyboard", "sequence", sequence_id});
}

std::string migrationAuditID(std::string_view sequence_id) {
  return deterministicID({"shot_migration_audit", "sequence", sequence_id});
}

std::string shotID(std::string_view sequence_id, std::int64_t panel_index) {
  // The string from to_string lives until the call returns, so the view on it stays valid.
  return deterministicID({"shot", "sequence", sequence_id, "panel", std::to_string(panel_index)});
}

std::string shotMediaID(std::string_view sequence_id, std::int64_t panel_index,
                        std::string_view role, std::int64_t slot) {
  // The slot tells apart several media of one role in the same panel.
  return deterministicID({"shot_media", "sequence", sequence_id, "panel",
                          std::to_string(panel_index), "role", role, "slot",
                          std::to_string(slot)});
}

std::string shotEntityReferenceID(std::string_view sequence_id, std::int64_t panel_index,
                                  std::int64_t reference_index) {
  return deterministicID({"shot_entity_reference", "sequence", sequence_id, "panel",
                          std::to_string(panel_index), "ref", std::to_string(reference_index)});
}

std::string shotPerformanceIntentID(std::string_view sequence_id, std::int64_t panel_index) {
  return deterministicID(
      {"shot_performance_intent", "sequence", sequence_id, "panel", std::to_string(panel_index)});
}

}  // namespace dr::shotmigration
