/*
 * Reduces a scene's sequences to one location note and one style note. A single pass gathers the
 * distinct non-blank values of each kind in a set and keeps every sequence's trimmed value; decide
 * then turns each set into a note and a flag.
 */
#include "backend/shotmigration/directing_intent.h"

#include <set>

#include "base/strings.h"

namespace dr::shotmigration {
namespace {

// The one distinct value, or divergent when there are two or more.
void decide(const std::set<std::string>& distinct, std::string& note, bool& divergent) {
  divergent = distinct.size() >= 2;
  note = distinct.size() == 1 ? *distinct.begin() : std::string();
}

}  // namespace

DirectingIntentDecision collapseDirectingIntent(const std::vector<SequenceLook>& sequences) {
  DirectingIntentDecision d;
  std::set<std::string> geo_layouts;
  std::set<std::string> art_directions;
  for (const SequenceLook& s : sequences) {
    std::string geo(TrimSpace(s.geo_layout));
    std::string art(TrimSpace(s.art_direction));
    if (!geo.empty()) geo_layouts.insert(geo);
    if (!art.empty()) art_directions.insert(art);
    // Moved only after the set has taken its copy. A repeated sequence_id overwrites the earlier
    // entry.
    d.PerSequenceGeoLayout[s.sequence_id] = std::move(geo);
    d.PerSequenceArtDirection[s.sequence_id] = std::move(art);
  }
  decide(geo_layouts, d.LocationNote, d.GeoLayoutDivergent);
  decide(art_directions, d.StyleNote, d.ArtDirectionDivergent);
  return d;
}

}  // namespace dr::shotmigration
