// One scene's directing intent, decided over the scene's legacy sequences: a geo layout (art
// direction) that all non-blank sequences share becomes the location (style) note; two or more
// distinct values are divergent and leave the note empty. Values are trimmed and then compared
// exactly.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace dr::shotmigration {

struct SequenceLook {
  std::string sequence_id;
  std::string geo_layout;
  std::string art_direction;
};

struct DirectingIntentDecision {
  std::string LocationNote;
  std::string StyleNote;
  bool GeoLayoutDivergent = false;
  bool ArtDirectionDivergent = false;
  std::map<std::string, std::string> PerSequenceGeoLayout;     // trimmed, blank ones included
  std::map<std::string, std::string> PerSequenceArtDirection;  // trimmed, blank ones included
};

DirectingIntentDecision collapseDirectingIntent(const std::vector<SequenceLook>& sequences);

}  // namespace dr::shotmigration
