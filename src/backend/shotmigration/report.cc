/*
 * Turns the outcome of a backfill run into counts and then into JSON text. Results enter one at a
 * time through Report::add, which updates the run's tallies and keeps the result itself;
 * ReportJSON later reads those tallies as they stand and recomputes nothing. The JSON is always
 * built compact, and a requested indent is applied afterwards by a separate pass over the finished
 * text.
 */
#include "backend/shotmigration/report.h"

#include "backend/shotmigration/reasons.h"
#include "json/writer.h"

namespace dr::shotmigration {
namespace {

// Writes into whichever object is open, without a nested one, so the run's totals and each
// sequence's counters appear as flat keys under the same names.
void writeCounters(json::Writer& w, const Counters& c) {
  w.Key("shots_created");
  w.Int(c.shots_created);
  w.Key("references_migrated");
  w.Int(c.references_migrated);
  w.Key("performance_rows_created");
  w.Int(c.performance_rows_created);
  w.Key("media_associations_made");
  w.Int(c.media_associations_made);
  w.Key("media_assets_reused");
  w.Int(c.media_assets_reused);
  w.Key("unresolved_media_count");
  w.Int(c.unresolved_media_count);
}

void writeText(json::Writer& w, std::string_view key, const std::string& text) {
  w.Key(key);
  w.String(text);
}

void writeResult(json::Writer& w, const SequenceResult& r) {
  w.BeginObject();
  writeText(w, "sequence_id", r.sequence_id);
  writeText(w, "scene_id", r.scene_id);
  if (!r.storyboard_id.empty()) writeText(w, "storyboard_id", r.storyboard_id);
  writeText(w, "status", r.status);
  if (!r.reasons.empty()) {
    w.Key("reasons");
    w.BeginArray();
    for (const std::string& reason : r.reasons) w.String(reason);
    w.EndArray();
  }
  writeCounters(w, r.counters);
  if (!r.error.empty()) writeText(w, "error", r.error);
  w.EndObject();
}

void addCounters(Counters& to, const Counters& c) {
  to.shots_created += c.shots_created;
  to.references_migrated += c.references_migrated;
  to.performance_rows_created += c.performance_rows_created;
  to.media_associations_made += c.media_associations_made;
  to.media_assets_reused += c.media_assets_reused;
  to.unresolved_media_count += c.unresolved_media_count;
}

// Re-lays compact JSON text out with `indent` spaces per level (strings are copied as they are).
std::string indentJSON(std::string_view compact, int indent) {
  // With indent 2, {"a":[],"b":1} becomes an opening brace, a line holding "a": [], a line holding
  // "b": 1 (both two spaces in) and the closing brace at column zero.
  std::string out;
  int depth = 0;
  bool in_string = false;
  const auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level * indent), ' ');
  };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    // Inside a string, braces, commas and colons are data, so nothing is laid out until the
    // closing quote.
    if (in_string) {
      out += c;
      // The character after a backslash is copied together with it; otherwise the quote in \"
      // would end the string early.
      if (c == '\\' && i + 1 < compact.size()) {
        out += compact[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        out += c;
        // An empty object or array stays on one line as {} or [], and since its closing mark is
        // consumed here, depth is left unchanged.
        if (i + 1 < compact.size() && compact[i + 1] == close) {
          out += close;
          ++i;
          break;
        }
        newline(++depth);
        break;
      }
      case '}':
      case ']':
        // Depth drops before the line break, so the closing mark lines up with the line that
        // opened it.
        newline(--depth);
        out += c;
        break;
      case ',':
        out += c;
        newline(depth);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void Report::add(SequenceResult result) {
  ++sequences_scanned;
  // Depends on the error text alone, not on the status: a sequence that needs manual review but
  // has no error still counts as migrated.
  if (result.error.empty()) ++sequences_migrated;
  if (result.status == kStatusVerified) {
    ++verified;
  } else if (result.status == kStatusNeedsManualReview) {
    ++needs_manual_review;
  } else if (result.status == kStatusFailed) {
    ++failed;
  }
  addCounters(totals, result.counters);
  for (const std::string& reason : result.reasons) ++reason_counts[reason];
  // Has to come last, because the move empties the result that the lines above read.
  sequences.push_back(std::move(result));
}

std::expected<std::string, Error> ReportJSON(const Report& report, int indent) {
  json::Writer w;
  w.BeginObject();
  w.Key("dry_run");
  w.Bool(report.dry_run);
  const std::pair<const char*, std::int64_t> counts[] = {
      {"sequences_scanned", report.sequences_scanned},
      {"sequences_migrated", report.sequences_migrated},
      {"verified", report.verified},
      {"needs_manual_review", report.needs_manual_review},
      {"failed", report.failed}};
  for (const auto& [key, n] : counts) {
    w.Key(key);
    w.Int(n);
  }
  writeCounters(w, report.totals);
  w.Key("reason_counts");
  w.BeginObject();
  for (const auto& [reason, n] : report.reason_counts) {
    w.Key(reason);
    w.Int(n);
  }
  w.EndObject();
  w.Key("sequences");
  w.BeginArray();
  for (const SequenceResult& r : report.sequences) writeResult(w, r);
  w.EndArray();
  w.EndObject();
  auto text = std::move(w).Finish();
  // A writer error is passed on as it is, and an indent of zero or less returns the compact text.
  if (!text || indent <= 0) return text;
  return indentJSON(*text, indent);
}

}  // namespace dr::shotmigration
