/*
 * Compares what the database holds for a sequence with what this run plans to write, and deletes
 * the backfill's own leftovers. A cheap existence check comes first, then one read gathers the
 * rows of all kinds, each is judged against the plan of its panel, and the deletes run last. Ids
 * are the proof of ownership: a row is removed only if its id can be derived again from the
 * sequence, panel and slot numbers. A panel's position in `panels` is the number its ids are built
 * from, so the vector must be in panel order.
 */
#include "backend/shotmigration/stale_rows.h"

#include <fmt/format.h>

#include <map>

#include "backend/db/placeholders.h"
#include "backend/shotmigration/ids.h"

namespace dr::shotmigration {
namespace {

// How far the slot, reference and panel numbers of an earlier run are searched when an id is
// tested for being the backfill's; no legacy panel comes near it.
constexpr std::int64_t kIndexesSearched = 1024;

// Whether `id` is make(i) for some i in [first, first + kIndexesSearched).
template <typename Make>
bool derived(std::string_view id, std::int64_t first, const Make& make) {
  for (std::int64_t i = first; i < first + kIndexesSearched; ++i) {
    if (make(i) == id) return true;
  }
  return false;
}

// Whether any of the sequence's shots exists or the storyboard has members: the cheap question
// (primary keys only) that a first run answers with no.
std::expected<bool, Error> anyWritten(const db::Handle& tx, const std::vector<std::string>& shot_ids,
                                      const std::string& storyboard_id) {
  // The values follow the placeholders: the shot ids for the first SELECT, then the storyboard id
  // for the second.
  db::Args args(shot_ids.begin(), shot_ids.end());
  args.emplace_back(storyboard_id);
  auto rows = tx.Query(
      fmt::format("SELECT id FROM shots WHERE id IN {} UNION ALL "
                  "SELECT shot_id FROM storyboard_shots WHERE storyboard_id = ?",
                  db::PlaceholderList(shot_ids.size())),
      args);
  if (!rows) return Fail(rows.error());
  return !rows->empty();
}

// Everything that hangs off the sequence's shots, and the storyboard's members, in one read.
std::expected<db::Rows, Error> readWritten(const db::Handle& tx,
                                           const std::vector<std::string>& shot_ids,
                                           const std::string& storyboard_id) {
  db::Args args;
  std::string sql;
  if (!shot_ids.empty()) {
    const std::string in = db::PlaceholderList(shot_ids.size());
    // The columns a and b carry what identifies a row's target: asset and role for media, entity
    // type and entity id for references, and blanks for the other kinds.
    sql = fmt::format(
        "SELECT 'media' AS kind, id, shot_id, media_asset_id AS a, role AS b FROM shot_media "
        "WHERE shot_id IN {0} UNION ALL "
        "SELECT 'reference', id, shot_id, entity_type, entity_id FROM shot_entity_references "
        "WHERE shot_id IN {0} UNION ALL "
        "SELECT 'performance', id, shot_id, '', '' FROM shot_performance_intents "
        "WHERE shot_id IN {0} UNION ALL ",
        in);
    // The same IN list stands in three SELECTs, so its ids are bound three times. Two shots give 6
    // values, and the storyboard id added below makes 7.
    for (int i = 0; i < 3; ++i) args.insert(args.end(), shot_ids.begin(), shot_ids.end());
  }
  sql += "SELECT 'member', shot_id, shot_id, '', '' FROM storyboard_shots WHERE storyboard_id = ?";
  args.emplace_back(storyboard_id);
  return tx.Query(sql, args);
}

// Ids to delete, grouped by table. They are collected in full before the first delete runs.
struct Stale {
  std::vector<std::string> media;
  std::vector<std::string> references;
  std::vector<std::string> performances;
  std::vector<std::string> shots;
};

// Does nothing for an empty list, so no statement with an empty IN list is sent. The table name
// goes into the SQL as text and must be a fixed name, as it is at the calls below.
Status deleteIds(const db::Handle& tx, std::string_view table,
                 const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  auto done =
      tx.Exec(fmt::format("DELETE FROM {} WHERE id IN {}", table, db::PlaceholderList(ids.size())),
              db::Args(ids.begin(), ids.end()));
  if (!done) return Fail(done.error());
  return {};
}

}  // namespace

Status removeStaleRows(const db::Handle& tx, std::string_view sequence_id,
                       const std::string& storyboard_id, const std::vector<PanelRows>& panels) {
  std::vector<std::string> shot_ids;
  // Maps a planned shot's id back to its panel number, which finds the plan for a row and rebuilds
  // the ids derived from it.
  std::map<std::string, std::size_t, std::less<>> panel_of;
  for (std::size_t p = 0; p < panels.size(); ++p) {
    shot_ids.push_back(panels[p].shot.id);
    panel_of.emplace(panels[p].shot.id, p);
  }
  auto any = anyWritten(tx, shot_ids, storyboard_id);
  if (!any) return Fail(any.error());
  if (!*any) return {};  // a first run: nothing hangs off shots that do not exist yet
  auto rows = readWritten(tx, shot_ids, storyboard_id);
  if (!rows) return Fail(rows.error());

  Stale stale;
  for (std::size_t r = 0; r < rows->size(); ++r) {
    const std::string kind = rows->Text(r, "kind").value_or("");
    const std::string id = rows->Text(r, "id").value_or("");
    const std::string shot = rows->Text(r, "shot_id").value_or("");
    const std::string a = rows->Text(r, "a").value_or("");
    const std::string b = rows->Text(r, "b").value_or("");
    const auto panel = panel_of.find(shot);
    if (kind == "member") {
      // Planned panels are numbered from 0, so leftovers start at the panel count: with 3 panels,
      // the numbers 3 to 1026 are tried. A member whose id matches none of them was not made by
      // the backfill and stays.
      const auto first_gone = static_cast<std::int64_t>(panels.size());
      if (panel == panel_of.end() &&
          derived(id, first_gone, [&](std::int64_t i) { return shotID(sequence_id, i); })) {
        stale.shots.push_back(id);
      }
      continue;
    }
    if (panel == panel_of.end()) continue;
    const PanelRows& plan = panels[panel->second];
    const auto index = static_cast<std::int64_t>(panel->second);
    if (kind == "media") {
      // Both the id and the asset must match. A row with a planned id but another asset counts as
      // stale.
      const bool kept = std::any_of(plan.media.begin(), plan.media.end(), [&](const MediaWrite& m) {
        return m.id == id && m.row.MediaAssetID == a;
      });
      // The slot number is not stored in the row, so ids are rebuilt slot by slot with the row's
      // own role until one matches. The search can build up to 1024 ids, so it runs only for rows
      // the plan does not keep.
      if (!kept && derived(id, 0, [&](std::int64_t slot) {
            return shotMediaID(sequence_id, index, b, slot);
          })) {
        stale.media.push_back(id);
      }
    } else if (kind == "reference") {
      // Works as for media, with entity type and entity id together taking the place of the asset.
      const bool kept =
          std::any_of(plan.references.begin(), plan.references.end(), [&](const ReferenceWrite& w) {
            return w.id == id && w.reference.entity_type == a && w.reference.entity_id == b;
          });
      if (!kept && derived(id, 0, [&](std::int64_t ref) {
            return shotEntityReferenceID(sequence_id, index, ref);
          })) {
        stale.references.push_back(id);
      }
    } else if (kind == "performance") {
      // A panel has a single performance id, so one comparison is enough. When the plan has a
      // performance the row stays, whatever it contains.
      if (!plan.performance && id == shotPerformanceIntentID(sequence_id, index)) {
        stale.performances.push_back(id);
      }
    }
  }
  // Rows that refer to shots go before the shots themselves. The first failing delete returns at
  // once, leaving it to the owner of the transaction to undo the earlier ones.
  if (Status s = deleteIds(tx, "shot_media", stale.media); !s) return s;
  if (Status s = deleteIds(tx, "shot_entity_references", stale.references); !s) return s;
  if (Status s = deleteIds(tx, "shot_performance_intents", stale.performances); !s) return s;
  return deleteIds(tx, "shots", stale.shots);
}

}  // namespace dr::shotmigration
