// A legacy load for benchmarks: `sequences` storyboard sequences of 12 panels, each panel with
// entity references (a live character, a live place and, in every `dangling_every`-th
// sequence, a missing item, which sends it to review) and media URLs in every role,
// `per_scene` sequences to a scene; with `media_index`, index entries for the pool of 2,000
// URLs the panels draw from (so the conversions resolve them). Needs the base schema
// (and, for the index, the media tables); writes the owners and entities too, in one
// transaction.
#pragma once

#include "backend/db/db.h"
#include "base/error.h"

namespace dr::shotmigration::testing {

struct LegacyLoad {
  int sequences = 1000;
  int per_scene = 10;
  int dangling_every = 1;  // 0: no sequence has the missing item
  bool media_index = true;
};

[[nodiscard]] Status InsertLegacyLoad(const db::Handle& db, const LegacyLoad& load);

}  // namespace dr::shotmigration::testing
