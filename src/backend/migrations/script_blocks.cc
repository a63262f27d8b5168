#include "backend/migrations/internal/script_blocks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "backend/db/placeholders.h"
#include "backend/migrations/internal/content_hash.h"
#include "base/timestamp.h"
#include "backend/migrations/migration.h"
#include "base/strings.h"
#include "json/decoder.h"

namespace dr::migrations::internal {

// One element of a revision's old blocks list.
struct legacySceneBlock {
  std::string id;
  std::string type;
  std::string text;
  std::string content;
  std::optional<std::string> speaker;  // raw JSON; absent when missing or null
  std::optional<std::int64_t> position;
};

constexpr json::FieldSpec<legacySceneBlock> kLegacyBlockFields[] = {
    json::Field<&legacySceneBlock::id>("id"),
    json::Field<&legacySceneBlock::type>("type"),
    json::Field<&legacySceneBlock::text>("text"),
    json::Field<&legacySceneBlock::content>("content"),
    json::RawField<&legacySceneBlock::speaker>("speaker"),
    json::Field<&legacySceneBlock::position>("position"),
};

const json::RecordSpec<legacySceneBlock>& JsonRecord(const legacySceneBlock*) {
  static constexpr json::RecordSpec<legacySceneBlock> record{"legacySceneBlock", kLegacyBlockFields};
  return record;
}

namespace {

struct TypeRule {
  std::string_view raw;
  std::string_view type;
};

constexpr std::array<TypeRule, 8> kTypeRules = {{
    {"action", "action"},
    {"heading", "scene_heading"},
    {"scene_heading", "scene_heading"},
    {"dialogue", "dialogue"},
    {"character", "character"},
    {"direction", "action"},
    {"transition", "transition"},
    {"parenthetical", "parenthetical"},
}};

// A speaker prints as blank only when it is a text of white space: numbers, flags, lists and
// objects always print something.
bool speakerBlank(const std::optional<std::string>& raw) {
  if (!raw || raw->empty()) return true;
  if (raw->front() != '"') return false;
  std::string text;
  if (!json::Unmarshal(*raw, text)) return false;
  return IsBlank(text);
}

struct BlockRow {
  std::string block_id;
  std::string_view type;
  std::string content;
  std::int64_t position = 0;
};

struct Revision {
  std::string id;
  std::string scene_id;
  std::string project_id;
  std::string user_id;
  Timestamp created_at;
  // The scene, project and user it names exist (project and user are not the empty default):
  // its blocks' identities can belong to them.
  bool owned = false;
};

// Positions are 32-bit integers on PostgreSQL.
constexpr std::int64_t kMaxPosition = 2147483647;
// A longer identity could not be a key on PostgreSQL (a btree entry holds at most 2704 bytes,
// with the revision id beside it in the block key); 1,024 bytes is also the registry's other
// text key bound.
constexpr std::size_t kMaxIdentityBytes = 1024;

enum class Outcome { kSkipped, kAmbiguous, kConvert };

// Converts the legacy blocks of one revision; kConvert fills `blocks` in position order.
Outcome convertBlocks(const Revision& revision, const std::optional<std::string>& stored,
                      std::vector<BlockRow>& blocks) {
  if (!stored || IsBlank(*stored) || TrimSpace(*stored) == "null") return Outcome::kSkipped;
  std::vector<legacySceneBlock> legacy;
  if (!json::Unmarshal(*stored, legacy) || legacy.empty()) return Outcome::kSkipped;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < legacy.size(); ++i) {
    const legacySceneBlock& block = legacy[i];
    const auto type = migrationBlockType(block.type, speakerBlank(block.speaker));
    std::string content(TrimSpace(block.content));
    if (content.empty()) content = std::string(TrimSpace(block.text));
    if (!type || content.empty()) return Outcome::kAmbiguous;
    std::string id(TrimSpace(block.id));
    if (id.empty()) {
      id = NameUUID(LegacySceneBlockNamespace(), fmt::format("{}|{}", revision.id, i));
    }
    if (id.size() > kMaxIdentityBytes || !seen.insert(id).second) return Outcome::kAmbiguous;
    const std::int64_t position = block.position && *block.position > 0
                                      ? *block.position
                                      : static_cast<std::int64_t>(i + 1) * 1000;
    if (position > kMaxPosition) return Outcome::kAmbiguous;
    blocks.push_back(
        BlockRow{.block_id = std::move(id), .type = *type, .content = std::move(content),
                 .position = position});
  }
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const BlockRow& a, const BlockRow& b) { return a.position < b.position; });
  return Outcome::kConvert;
}

// "INSERT INTO table (columns) VALUES (...), (...)" for `rows` rows, at most kRowsPerInsert
// rows a statement.
constexpr std::size_t kRowsPerInsert = 500;

[[nodiscard]] Status insertRows(const db::Handle& tx, std::string_view table,
                  const std::vector<std::string_view>& columns, const std::vector<db::Args>& rows) {
  std::string head = fmt::format("INSERT INTO {} (", table);
  for (std::size_t c = 0; c < columns.size(); ++c) head += fmt::format("{}{}", c ? ", " : "", columns[c]);
  head += ") VALUES ";
  const std::string one = db::PlaceholderList(columns.size());
  for (std::size_t first = 0; first < rows.size(); first += kRowsPerInsert) {
    const std::size_t last = std::min(rows.size(), first + kRowsPerInsert);
    std::string sql = head;
    db::Args args;
    for (std::size_t r = first; r < last; ++r) {
      sql += (r > first ? ", " : "") + one;
      args.insert(args.end(), rows[r].begin(), rows[r].end());
    }
    auto done = tx.Exec(sql, args);
    if (!done) return Fail(done.error());
  }
  return {};
}

// The identities of the blocks: found ones must belong to the revision's scene, project and
// user; missing ones are inserted. (One look-up of all the revision's identities.)
[[nodiscard]] Status ensureIdentities(const db::Handle& tx, const Revision& revision,
                        const std::vector<BlockRow>& blocks) {
  db::Args ids;
  for (const BlockRow& block : blocks) ids.push_back(block.block_id);
  auto found = tx.Query("SELECT id, scene_id, project_id, user_id FROM "
                        "scene_script_block_identities WHERE id IN " +
                            db::PlaceholderList(ids.size()),
                        ids);
  if (!found) return Fail(found.error());
  std::unordered_map<std::string, std::size_t> existing;
  for (std::size_t r = 0; r < found->size(); ++r) existing.emplace(*found->Text(r, "id"), r);
  std::vector<db::Args> missing;
  for (const BlockRow& block : blocks) {
    auto at = existing.find(block.block_id);
    if (at == existing.end()) {
      missing.push_back({block.block_id, revision.scene_id, revision.project_id, revision.user_id,
                         std::string("migration"), revision.created_at});
      continue;
    }
    const std::size_t r = at->second;
    if (found->Text(r, "scene_id").value_or("") != revision.scene_id ||
        found->Text(r, "project_id").value_or("") != revision.project_id ||
        found->Text(r, "user_id").value_or("") != revision.user_id) {
      return Failf("legacy block identity {} crosses ownership/scene", block.block_id);
    }
  }
  return insertRows(tx, "scene_script_block_identities",
                    {"id", "scene_id", "project_id", "user_id", "created_by_kind", "created_at"},
                    missing);
}

[[nodiscard]] Status writeRevision(const db::Handle& tx, const Revision& revision,
                     const std::vector<BlockRow>& blocks) {
  if (Status s = ensureIdentities(tx, revision, blocks); !s) return s;
  std::vector<std::string> semantic_parts;
  semantic_parts.reserve(blocks.size() * 4);
  std::vector<db::Args> rows;
  rows.reserve(blocks.size());
  for (const BlockRow& block : blocks) {
    const std::string type(block.type);
    rows.push_back({revision.id, block.block_id, type, block.content, block.position,
                    migrationHash({std::string_view(block.content)}),
                    migrationHash({std::string_view(type), std::string_view(block.content)}),
                    revision.created_at});
    semantic_parts.push_back(block.block_id);
    semantic_parts.push_back(type);
    semantic_parts.push_back(block.content);
    semantic_parts.push_back(std::to_string(block.position));
  }
  if (Status s = insertRows(tx, "scene_script_revision_blocks",
                            {"scene_script_revision_id", "block_id", "type", "content", "position",
                             "content_hash", "semantic_hash", "created_at"},
                            rows);
      !s) {
    return s;
  }
  auto updated = tx.Exec("UPDATE scene_script_revisions SET semantic_hash = ? WHERE id = ?",
                         {migrationHash(semantic_parts), revision.id});
  if (!updated) return Fail(updated.error());
  return {};
}

// The revisions that already have block rows (read once: the run visits each revision once).
[[nodiscard]] std::expected<std::unordered_set<std::string>, Error> revisionsWithBlocks(const db::Handle& db) {
  auto rows = db.Query("SELECT DISTINCT scene_script_revision_id FROM scene_script_revision_blocks");
  if (!rows) return Fail(rows.error());
  std::unordered_set<std::string> out;
  for (std::size_t r = 0; r < rows->size(); ++r) {
    out.insert(rows->Text(r, "scene_script_revision_id").value_or(""));
  }
  return out;
}

std::string countsLine(int normalized, int skipped, int ambiguous, int failed) {
  return fmt::format(
      "migration 073 legacy block normalization: normalized={} skipped={} ambiguous={} "
      "failed={}",
      normalized, skipped, ambiguous, failed);
}

}  // namespace

std::optional<std::string_view> migrationBlockType(std::string_view raw_type, bool speaker_blank) {
  const std::string_view raw = TrimSpace(raw_type);
  for (const TypeRule& rule : kTypeRules) {
    if (rule.raw != raw) continue;
    if (rule.raw == "dialogue" && !speaker_blank) return std::nullopt;
    return rule.type;
  }
  return std::nullopt;
}

[[nodiscard]] Status normalizeLegacySceneRevisionBlocks(const db::Handle& db, const LogLine& log) {
  int normalized = 0, skipped = 0, ambiguous = 0;
  bool revision_failed = false;
  // One transaction for the whole run: a revision that fails takes back every revision
  // normalised before it, so the counts of a failed run report none as normalised.
  Status done = db.Transaction([&](const db::Handle& tx) -> Status {
    auto rows = tx.Query(
        "SELECT r.id, r.scene_id, r.project_id, r.user_id, r.blocks, r.created_at, "
        "CASE WHEN r.project_id <> '' AND r.user_id <> '' "
        "AND EXISTS (SELECT 1 FROM scenes s WHERE s.id = r.scene_id) "
        "AND EXISTS (SELECT 1 FROM projects p WHERE p.id = r.project_id) "
        "AND EXISTS (SELECT 1 FROM users u WHERE u.id = r.user_id) THEN 1 ELSE 0 END AS owned "
        "FROM scene_script_revisions r ORDER BY r.created_at, r.id");
    if (!rows) return Fail(rows.error());
    auto converted = revisionsWithBlocks(tx);
    if (!converted) return Fail(converted.error());
    for (std::size_t r = 0; r < rows->size(); ++r) {
      const Revision revision{.id = rows->Text(r, "id").value_or(""),
                              .scene_id = rows->Text(r, "scene_id").value_or(""),
                              .project_id = rows->Text(r, "project_id").value_or(""),
                              .user_id = rows->Text(r, "user_id").value_or(""),
                              .created_at = rows->Time(r, "created_at").value_or(NowUTC()),
                              .owned = rows->Int(r, "owned").value_or(0) == 1};
      if (converted->contains(revision.id) || !revision.owned) {
        ++skipped;
        continue;
      }
      std::vector<BlockRow> blocks;
      const Outcome outcome = convertBlocks(revision, rows->Text(r, "blocks"), blocks);
      if (outcome == Outcome::kSkipped) {
        ++skipped;
        continue;
      }
      if (outcome == Outcome::kAmbiguous) {
        ++ambiguous;
        continue;
      }
      if (Status written = writeRevision(tx, revision, blocks); !written) {
        revision_failed = true;
        return Fail(Wrap(written.error(), fmt::format("normalize scene script revision {}: {}",
                                                      revision.id, written.error().message)));
      }
      ++normalized;
    }
    return {};
  });
  if (!done) {
    if (revision_failed) log(countsLine(0, skipped, ambiguous, 1));
    return done;
  }
  log(countsLine(normalized, skipped, ambiguous, 0));
  return {};
}

std::string migrationBoundaryAnchorID(std::string_view revision_id, std::string_view block_id,
                                      std::string_view kind) {
  return NameUUID(BoundaryAnchorNamespace(),
                  fmt::format("{}|{}|{}", revision_id, block_id, kind));
}

[[nodiscard]] Status backfillBoundaryAnchors(const db::Handle& db) {
  struct Boundary {
    std::string_view kind;
    std::string_view position;
  };
  constexpr Boundary kBoundaries[] = {{"block_start", "start"}, {"block_end", "end"}};
  auto blocks = db.Query(
      "SELECT scene_script_revision_id, block_id FROM scene_script_revision_blocks "
      "ORDER BY scene_script_revision_id, position");
  if (!blocks) return Fail(blocks.error());
  const Timestamp now = NowUTC();
  for (std::size_t r = 0; r < blocks->size(); ++r) {
    const std::string revision_id = blocks->Text(r, "scene_script_revision_id").value_or("");
    const std::string block_id = blocks->Text(r, "block_id").value_or("");
    for (const Boundary& boundary : kBoundaries) {
      const std::string id = migrationBoundaryAnchorID(revision_id, block_id, boundary.kind);
      auto found = db.Query("SELECT count(*) AS n FROM narrative_anchors WHERE id = ?", {id});
      if (!found) return Fail(found.error());
      if (found->Int(0, "n").value_or(0) > 0) continue;
      auto inserted = db.Insert(db::InsertStatement{
          .table = "narrative_anchors",
          .columns = {"id", "scene_script_revision_id", "block_id", "kind", "boundary_position",
                      "created_by_kind", "created_at"},
          .values = {id, revision_id, block_id, std::string(boundary.kind),
                     std::string(boundary.position), std::string("system"), now},
          .on_conflict = std::nullopt});
      if (!inserted) return Fail(inserted.error());
    }
  }
  return {};
}

void LogToStderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace dr::migrations::internal
