#include "backend/migrations/internal/script_blocks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <future>
#include <limits>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "backend/db/placeholders.h"
#include "backend/migrations/internal/content_hash.h"
#include "backend/migrations/migration.h"
#include "backend/records/string_array.h"
#include "base/strings.h"
#include "base/timestamp.h"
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
constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int32_t>::max();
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

// A value as an element of a PostgreSQL array literal's text.
std::string elementText(const ColumnValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* time = std::get_if<Timestamp>(&value)) return FormatRFC3339(*time);
  return {};
}

// Revisions read, converted and written together, in one savepoint.
constexpr std::size_t kRevisionsPerBatch = 500;
// Statements carry many rows at once: a round trip, a parse and a plan per row or per revision
// was where the time went. SQLite takes this many bound values in one statement...
constexpr std::size_t kValuesPerStatement = 4000;
// ... and PostgreSQL this many rows, sent as one array per column.
constexpr std::size_t kRowsPerArrayStatement = 10000;

// A column of rows sent many at a time, with its array type for PostgreSQL.
struct Column {
  std::string_view name;
  std::string_view array_type;
};

// A statement with its bound values, built before it runs.
struct Prepared {
  std::string sql;
  db::Args args;
};

// The statements of `head` + rows + `tail` over `rows` (one value per column each), several
// rows a statement. The rows are a table whose columns are named column1, column2, ...: on
// SQLite a VALUES list, on PostgreSQL "SELECT * FROM unnest(...)" over one text-array literal
// per column, so that a statement's text (and its parse and plan) does not grow with its rows.
std::vector<Prepared> prepareOverRows(bool postgres, std::string_view head,
                                      std::span<const Column> columns,
                                      const std::vector<db::Args>& rows, std::string_view tail) {
  const std::size_t per_statement =
      postgres ? kRowsPerArrayStatement : kValuesPerStatement / columns.size();
  std::vector<Prepared> out;
  for (std::size_t first = 0; first < rows.size(); first += per_statement) {
    const std::size_t last = std::min(rows.size(), first + per_statement);
    std::string source;
    db::Args args;
    if (postgres) {
      std::vector<std::string> arrays, names;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        StringArray items;
        items.items.reserve(last - first);
        for (std::size_t r = first; r < last; ++r) {
          // Neighbouring rows often hold the same value (a revision's time): written once.
          const bool same = r > first && rows[r][c] == rows[r - 1][c];
          items.items.push_back(same ? items.items.back() : elementText(rows[r][c]));
        }
        args.push_back(*items.Value());
        arrays.push_back(fmt::format("?::{}", columns[c].array_type));
        names.push_back(fmt::format("column{}", c + 1));
      }
      source = fmt::format("SELECT * FROM unnest({}) AS given ({})", fmt::join(arrays, ", "),
                           fmt::join(names, ", "));
    } else {
      const std::string one = db::PlaceholderList(columns.size());
      source = "VALUES ";
      for (std::size_t r = first; r < last; ++r) {
        if (r > first) source += ", ";
        source += one;
        args.insert(args.end(), rows[r].begin(), rows[r].end());
      }
    }
    out.push_back({fmt::format("{}{}{}", head, source, tail), std::move(args)});
  }
  return out;
}

// Runs the statements in order and returns the rows they give.
[[nodiscard]] std::expected<db::Rows, Error> runPrepared(const db::Handle& tx,
                                                         const std::vector<Prepared>& statements) {
  db::Rows out;
  for (const Prepared& statement : statements) {
    auto done = tx.Query(statement.sql, statement.args);
    if (!done) return Fail(done.error());
    if (out.columns.empty()) out.columns = std::move(done->columns);
    for (auto& row : done->values) out.values.push_back(std::move(row));
  }
  return out;
}

[[nodiscard]] std::expected<db::Rows, Error> runOverRows(const db::Handle& tx,
                                                         std::string_view head,
                                                         std::span<const Column> columns,
                                                         const std::vector<db::Args>& rows,
                                                         std::string_view tail) {
  return runPrepared(tx, prepareOverRows(tx.IsPostgres(), head, columns, rows, tail));
}

// "INSERT INTO table (columns) " followed by the rows.
std::string insertHead(std::string_view table, std::span<const Column> columns) {
  std::vector<std::string_view> names;
  for (const Column& column : columns) names.push_back(column.name);
  return fmt::format("INSERT INTO {} ({}) ", table, fmt::join(names, ", "));
}

struct Owner {
  std::string scene_id;
  std::string project_id;
  std::string user_id;
  bool operator==(const Owner&) const = default;
};

// A revision of the current batch: converted, not written yet.
struct Pending {
  Revision revision;
  std::vector<BlockRow> blocks;
  // The counts when it was reached, for the line of a run that fails on it.
  int skipped_before = 0;
  int ambiguous_before = 0;
};

constexpr Column kIdentityColumns[] = {
    {"id", "text[]"},      {"scene_id", "text[]"},        {"project_id", "text[]"},
    {"user_id", "text[]"}, {"created_by_kind", "text[]"}, {"created_at", "timestamptz[]"}};
constexpr Column kBlockColumns[] = {{"scene_script_revision_id", "text[]"},
                                    {"block_id", "text[]"},
                                    {"type", "text[]"},
                                    {"content", "text[]"},
                                    {"position", "integer[]"},
                                    {"content_hash", "text[]"},
                                    {"semantic_hash", "text[]"},
                                    {"created_at", "timestamptz[]"}};
constexpr Column kIdColumn[] = {{"id", "text[]"}};
constexpr Column kHashColumns[] = {{"id", "text[]"}, {"semantic_hash", "text[]"}};

// The owners of the identities `ids` (all present). PostgreSQL plans a long IN list over a
// table it has no statistics for (it was created in this transaction) as a scan of the whole
// table; a lateral look-up that is kept from being flattened into a join probes the key once
// per id instead.
[[nodiscard]] Status readOwners(const db::Handle& tx, const std::vector<db::Args>& ids,
                                std::unordered_map<std::string, Owner>& owners) {
  auto rows = tx.IsPostgres()
                  ? runOverRows(tx, "SELECT i.id, i.scene_id, i.project_id, i.user_id FROM (",
                                kIdColumn, ids,
                                ") AS wanted CROSS JOIN LATERAL (SELECT * FROM "
                                "scene_script_block_identities WHERE id = wanted.column1 "
                                "OFFSET 0) AS i")
                  : runOverRows(tx,
                                "SELECT id, scene_id, project_id, user_id FROM "
                                "scene_script_block_identities WHERE id IN (",
                                kIdColumn, ids, ")");
  if (!rows) return Fail(rows.error());
  for (std::size_t r = 0; r < rows->size(); ++r) {
    owners[rows->Text(r, "id").value_or("")] =
        Owner{rows->Text(r, "scene_id").value_or(""), rows->Text(r, "project_id").value_or(""),
              rows->Text(r, "user_id").value_or("")};
  }
  return {};
}

// The rows a batch writes, built from its converted revisions alone, so that this can be done
// while the batch before it is being written.
struct PreparedWrite {
  // Each identity of the batch with the owner of its first user (replaced by the stored owner
  // for the identities that were there already).
  std::unordered_map<std::string, Owner> owners;
  std::vector<std::string> candidates;  // each identity once, in order of first use
  std::vector<Prepared> identities, blocks, hashes;
};

PreparedWrite prepareWrite(bool postgres, std::span<const Pending> batch) {
  PreparedWrite out;
  std::vector<db::Args> identities, blocks, hashes;
  for (const Pending& p : batch) {
    const Revision& revision = p.revision;
    std::vector<std::string> semantic_parts;
    semantic_parts.reserve(p.blocks.size() * 4);
    for (const BlockRow& block : p.blocks) {
      if (out.owners
              .try_emplace(block.block_id,
                           Owner{revision.scene_id, revision.project_id, revision.user_id})
              .second) {
        out.candidates.push_back(block.block_id);
        identities.push_back({block.block_id, revision.scene_id, revision.project_id,
                              revision.user_id, std::string("migration"), revision.created_at});
      }
      const std::string type(block.type);
      blocks.push_back({revision.id, block.block_id, type, block.content, block.position,
                        migrationHash({std::string_view(block.content)}),
                        migrationHash({std::string_view(type), std::string_view(block.content)}),
                        revision.created_at});
      semantic_parts.push_back(block.block_id);
      semantic_parts.push_back(type);
      semantic_parts.push_back(block.content);
      semantic_parts.push_back(std::to_string(block.position));
    }
    hashes.push_back({revision.id, migrationHash(semantic_parts)});
  }
  out.identities =
      prepareOverRows(postgres, insertHead("scene_script_block_identities", kIdentityColumns),
                      kIdentityColumns, identities, " ON CONFLICT (id) DO NOTHING RETURNING id");
  out.blocks = prepareOverRows(postgres, insertHead("scene_script_revision_blocks", kBlockColumns),
                               kBlockColumns, blocks, "");
  out.hashes = prepareOverRows(
      postgres, "UPDATE scene_script_revisions SET semantic_hash = v.column2 FROM (", kHashColumns,
      hashes, ") AS v WHERE scene_script_revisions.id = v.column1");
  return out;
}

// Writes the revisions in order, as if one after the other: the identities of their blocks
// (one found with another scene, project or user fails with "legacy block identity %s crosses
// ownership/scene"; a missing one is inserted, once, for the first revision that uses it), their
// block rows, and their semantic hashes. `write` is prepareWrite of `batch`.
//
// The identities are inserted first with their conflicts left out, and only those that were
// there already are read back, so the look-up costs nothing when they are all new.
[[nodiscard]] Status writeRevisions(const db::Handle& tx, std::span<const Pending> batch,
                                    PreparedWrite& write) {
  auto inserted = runPrepared(tx, write.identities);
  if (!inserted) return Fail(inserted.error());
  std::unordered_set<std::string> new_ids;
  for (std::size_t r = 0; r < inserted->size(); ++r) new_ids.insert(*inserted->Text(r, "id"));
  std::vector<db::Args> existing;
  for (const std::string& id : write.candidates) {
    if (!new_ids.contains(id)) existing.push_back({id});
  }
  if (Status found = readOwners(tx, existing, write.owners); !found) return found;
  for (const Pending& p : batch) {
    const Owner owner{p.revision.scene_id, p.revision.project_id, p.revision.user_id};
    for (const BlockRow& block : p.blocks) {
      if (write.owners.at(block.block_id) != owner) {
        return Failf("legacy block identity {} crosses ownership/scene", block.block_id);
      }
    }
  }
  auto written = runPrepared(tx, write.blocks);
  if (!written) return Fail(written.error());
  auto updated = runPrepared(tx, write.hashes);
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

// Every revision, with whether it has an owner.
constexpr std::string_view kListing =
    "SELECT r.id, r.scene_id, r.project_id, r.user_id, r.created_at, "
    "CASE WHEN r.project_id <> '' AND r.user_id <> '' "
    "AND EXISTS (SELECT 1 FROM scenes s WHERE s.id = r.scene_id) "
    "AND EXISTS (SELECT 1 FROM projects p WHERE p.id = r.project_id) "
    "AND EXISTS (SELECT 1 FROM users u WHERE u.id = r.user_id) THEN 1 ELSE 0 END AS owned "
    "FROM scene_script_revisions r";

// The revisions in the order the run visits them: by creation time, then id. Sorted here rather
// than by the engine, whose orders differ: PostgreSQL compares ids by its collation and times as
// times, SQLite compares both as bytes (a legacy time written in another form sorts elsewhere).
[[nodiscard]] std::expected<std::vector<Revision>, Error> listRevisions(const db::Handle& tx) {
  auto listing = tx.Query(kListing);
  if (!listing) return Fail(listing.error());
  const Timestamp now = NowUTC();
  std::vector<Revision> revisions;
  revisions.reserve(listing->size());
  for (std::size_t r = 0; r < listing->size(); ++r) {
    revisions.push_back(Revision{.id = listing->Text(r, "id").value_or(""),
                                 .scene_id = listing->Text(r, "scene_id").value_or(""),
                                 .project_id = listing->Text(r, "project_id").value_or(""),
                                 .user_id = listing->Text(r, "user_id").value_or(""),
                                 .created_at = listing->Time(r, "created_at").value_or(now),
                                 .owned = listing->Int(r, "owned").value_or(0) == 1});
  }
  std::sort(revisions.begin(), revisions.end(), [](const Revision& a, const Revision& b) {
    return std::tie(a.created_at.utc, a.id) < std::tie(b.created_at.utc, b.id);
  });
  return revisions;
}

struct Counts {
  int normalized = 0;
  int skipped = 0;
  int ambiguous = 0;
};

// The stored block lists of the `listed` revisions that may be converted, by revision id.
using StoredBlocks = std::unordered_map<std::string, std::optional<std::string>>;

[[nodiscard]] std::expected<StoredBlocks, Error> readListed(
    const db::Handle& tx, std::span<const Revision> listed,
    const std::unordered_set<std::string>& converted) {
  std::vector<db::Args> wanted;
  for (const Revision& revision : listed) {
    if (revision.owned && !converted.contains(revision.id)) wanted.push_back({revision.id});
  }
  auto read = runOverRows(
      tx, "SELECT id, blocks FROM scene_script_revisions WHERE id IN (SELECT column1 FROM (",
      kIdColumn, wanted, ") AS wanted)");
  if (!read) return Fail(read.error());
  StoredBlocks stored;
  for (std::size_t r = 0; r < read->size(); ++r) {
    stored.emplace(read->Text(r, "id").value_or(""), read->Text(r, "blocks"));
  }
  return stored;
}

// A batch converted and made ready to be written.
struct ConvertedBatch {
  std::vector<Pending> batch;
  PreparedWrite write;
};

// Converts the `listed` revisions in order: skipped and ambiguous ones are counted, the others
// join the batch, whose writes are then prepared. Touches no database, so it can run on another
// thread.
ConvertedBatch convertListed(bool postgres, std::span<const Revision> listed,
                             const StoredBlocks& stored, Counts& counts) {
  ConvertedBatch out;
  for (const Revision& revision : listed) {
    Pending pending{.revision = revision,
                    .blocks = {},
                    .skipped_before = counts.skipped,
                    .ambiguous_before = counts.ambiguous};
    auto blocks = stored.find(revision.id);
    const Outcome outcome = blocks == stored.end()  // converted already, or without owner
                                ? Outcome::kSkipped
                                : convertBlocks(revision, blocks->second, pending.blocks);
    if (outcome == Outcome::kSkipped) {
      ++counts.skipped;
    } else if (outcome == Outcome::kAmbiguous) {
      ++counts.ambiguous;
    } else {
      out.batch.push_back(std::move(pending));
    }
  }
  out.write = prepareWrite(postgres, out.batch);
  return out;
}

// Writes a converted batch in one savepoint. When that fails, the batch is written again
// revision by revision, so that the run fails on the first revision that cannot be written,
// with its own error; that revision is left in `failed`.
[[nodiscard]] Status writeBatch(const db::Handle& tx, ConvertedBatch& converted, Counts& counts,
                                std::optional<Pending>& failed) {
  std::vector<Pending>& batch = converted.batch;
  if (batch.empty()) return {};
  Status written = tx.Transaction(
      [&](const db::Handle& sp) { return writeRevisions(sp, batch, converted.write); });
  for (std::size_t k = 0; !written && k < batch.size(); ++k) {
    const auto one = std::span<const Pending>(batch).subspan(k, 1);
    PreparedWrite write = prepareWrite(tx.IsPostgres(), one);
    if (Status s = writeRevisions(tx, one, write); !s) {
      failed = std::move(batch[k]);
      return Fail(Wrap(s.error(), fmt::format("normalize scene script revision {}: {}",
                                              failed->revision.id, s.error().message)));
    }
  }
  counts.normalized += static_cast<int>(batch.size());
  return {};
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
  Counts counts;
  std::optional<Pending> failed;  // the revision the run failed on, with the counts before it
  // One transaction for the whole run: a revision that fails takes back every revision
  // normalised before it, so the counts of a failed run report none as normalised.
  Status done = db.Transaction([&](const db::Handle& tx) -> Status {
    auto revisions = listRevisions(tx);
    if (!revisions) return Fail(revisions.error());
    auto converted = revisionsWithBlocks(tx);
    if (!converted) return Fail(converted.error());
    const bool postgres = tx.IsPostgres();
    auto listedAt = [&](std::size_t first) {
      const std::size_t count = std::min(revisions->size() - first, kRevisionsPerBatch);
      return std::span<const Revision>(*revisions).subspan(first, count);
    };
    auto stored = readListed(tx, listedAt(0), *converted);
    if (!stored) return Fail(stored.error());
    ConvertedBatch current = convertListed(postgres, listedAt(0), *stored, counts);
    // Each batch is converted on a second thread while the one before it is written: the
    // conversion (parsing, hashing, the statements' values) then costs the run no time of its
    // own as long as the database takes longer to write a batch.
    for (std::size_t first = 0; first < revisions->size(); first += kRevisionsPerBatch) {
      const std::size_t next_first = first + kRevisionsPerBatch;
      std::future<ConvertedBatch> next;
      Counts next_counts = counts;
      if (next_first < revisions->size()) {
        auto next_stored = readListed(tx, listedAt(next_first), *converted);
        if (!next_stored) return Fail(next_stored.error());
        next = std::async(std::launch::async | std::launch::deferred,
                          [postgres, &next_counts, listed = listedAt(next_first),
                           blocks = std::move(*next_stored)] {
                            return convertListed(postgres, listed, blocks, next_counts);
                          });
      }
      Status written = writeBatch(tx, current, counts, failed);
      if (next.valid()) current = next.get();
      if (!written) return written;
      counts.skipped = next_counts.skipped;
      counts.ambiguous = next_counts.ambiguous;
    }
    return {};
  });
  if (!done) {
    if (failed) log(countsLine(0, failed->skipped_before, failed->ambiguous_before, 1));
    return done;
  }
  log(countsLine(counts.normalized, counts.skipped, counts.ambiguous, 0));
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
