// A legacy backend database for end-to-end upgrade tests and benchmarks: the tables as an older
// release left them, holding at once every kind of row that upgrades have stumbled over, among
// ordinary rows.
//
// The tables: users without updated_at, the OAuth tables of outside tool clients made before
// they had their time columns, the entity tables with galleries (text arrays), profile media and
// 3D galleries, scenes with their storyboard URLs, token usages, scene script revisions with
// legacy block lists, and storyboard sequences with panels (column types per engine: TEXT[],
// JSONB, TIMESTAMPTZ on PostgreSQL, text on SQLite). No migration has been applied. The rows of
// one copy:
//  - gallery and profile URLs longer than the variant index's 1,024-character key: one of 1,100
//    characters in three galleries (a project's, a character's, a place's), a signed URL of
//    3,000 characters as a project's profile image, and a 3D model URL of 1,500 characters;
//  - text-array literals as SQLite holds them: unquoted elements, a NULL element, quoted
//    elements with a raw tab and a raw newline (PostgreSQL reads the same literals as arrays);
//  - a token usage whose result is the JSON list ["<url>", 5];
//  - scene script revisions: one that converts, one without owner (project and user ''), one
//    ambiguous, one without blocks;
//  - storyboard sequences: geo layouts null, "   " and "Harbor" in one scene's JSON column;
//    panels whose shot name (300 characters), type, lens and lighting are longer than their
//    shot columns, cut inside multi-byte characters; a panel list that does not decode
//    (kBadPanelsSequence, which stops the upgrade until RepairLegacyPanels); a sequence whose
//    media do not resolve and one without owner;
//  - SQLite only (PostgreSQL's text arrays cannot hold them): a character gallery and a scene's
//    storyboard URLs that are neither an array literal nor JSON.
//
// With copies > 1 every row is repeated under ids and URLs of its own ("c1-u1", ...), for
// benchmarks; copy 0 uses the plain ids (u1, p1, sc1, seq-harbor, ...). Each function runs its
// statements on `db` in order and returns the first error.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "backend/db/db.h"
#include "backend/migrations/testing/engine_rows.h"
#include "base/error.h"

namespace dr::migrations::testing {

struct LegacyDatabaseOptions {
  int copies = 1;
};

// The sequence of copy 0 whose panel_metadata does not decode.
inline constexpr std::string_view kBadPanelsSequence = "seq-bad-panels";

// Lengths of the long URLs of one copy.
inline constexpr std::size_t kLongGalleryUrlLength = 1100;
inline constexpr std::size_t kSignedUrlLength = 3000;
inline constexpr std::size_t kLongModelUrlLength = 1500;

[[nodiscard]] Status BuildLegacyDatabase(const db::Handle& db,
                                         const LegacyDatabaseOptions& options = {});

// What an operator does once the upgrade has named the unreadable panel list: the panels as
// they were meant to be (a duration given as a number), for every copy.
[[nodiscard]] Status RepairLegacyPanels(const db::Handle& db,
                                        const LegacyDatabaseOptions& options = {});

// The rows that only the SQLite database holds.
std::vector<TableRow> SqliteOnlyLegacyRows(const LegacyDatabaseOptions& options = {});

}  // namespace dr::migrations::testing
