/*
 * Fills a test database with cuts and jobs, builds matching cut data, and makes and measures media
 * files by running the FFmpeg tools. The tables must be created before a row is inserted or read.
 * Both cut inserts share one statement, and both media helpers share one process runner; failures
 * come back as errors for the test to check.
 */
#include "backend/exports/testing/export_fixture.h"

#include <fmt/format.h>

#include <vector>

#include "backend/records/cut_column.h"
#include "backend/schema/base_tables.h"
#include "backend/schema/record_table.h"
#include "base/strings.h"
#include "cut/testing/cut_builders.h"
#include "process/process.h"

namespace dr::exports::testing {
namespace {

// Takes the data as a column value, so the same insert serves encoded cuts and raw JSON text.
// Project, name pattern and version are fixed; a test that expects version 3 relies on the value
// here.
[[nodiscard]] Status insertCutValue(const db::Handle& db, const std::string& id,
                                    const ColumnValue& data, const std::string& user_id) {
  const Timestamp now = NowUTC();
  auto inserted =
      db.Insert(db::InsertStatement{.table = "cuts",
                                    .columns = {"id", "project_id", "user_id", "name", "data",
                                                "version", "created_at", "updated_at"},
                                    .values = {id, std::string("project-1"), user_id, "Cut " + id,
                                               data, std::int64_t{3}, now, now},
                                    .on_conflict = std::nullopt});
  if (!inserted) return Fail(inserted.error());
  return {};
}

// Returns what the tool wrote to stdout. Its stderr is gathered separately and appears only in the
// error text, so warnings can't mix with output that is parsed. A run is limited to 60 seconds.
std::expected<std::string, Error> runTool(const std::string& program,
                                          std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.stdout_mode = OutputMode::kCapture;
  std::string err;
  // The sink holds `err` by reference, so `err` has to outlive the run.
  spec.stderr_sink = [&err](std::string_view chunk) { err.append(chunk); };
  spec.timeout = std::chrono::seconds(60);
  auto done = RunProcess(spec, CancelToken());
  if (!done) return Failf("{}: {} ({})", program, done.error().message, TrimSpace(err));
  return std::move(done->captured_stdout);
}

}  // namespace

Status CreateExportTables(const db::Handle& db) {
  for (const schema::RecordTable* table :
       {&schema::CutsTable(), &schema::FinalCutsTable(), &schema::CutExportJobsTable()}) {
    // Stops at the first table that fails, so the later ones are not attempted.
    if (Status st = schema::Sync(db, *table); !st) return st;
  }
  return {};
}

Status InsertCut(const db::Handle& db, const std::string& id, const CutData& data,
                 const std::string& user_id) {
  // Encoding can fail by itself; in that case no row is written.
  auto value = Value(data);
  if (!value) return Fail(value.error());
  return insertCutValue(db, id, *value, user_id);
}

Status InsertCutJson(const db::Handle& db, const std::string& id, const std::string& json,
                     const std::string& user_id) {
  // The text is passed on without being parsed, which lets a test store data that a reader must
  // reject.
  return insertCutValue(db, id, json, user_id);
}

// Uses `created` for both timestamps, so a test can place a job in the past. Lease, progress and
// result columns are not named in the insert and keep whatever the table gives them.
Status InsertJob(const db::Handle& db, const std::string& id, const std::string& cut_id,
                 const Timestamp& created) {
  auto inserted = db.Insert(db::InsertStatement{
      .table = "cut_export_jobs",
      .columns = {"id", "cut_id", "user_id", "status", "created_at", "updated_at"},
      .values = {id, cut_id, std::string("user-1"), std::string("queued"), created, created},
      .on_conflict = std::nullopt});
  if (!inserted) return Fail(inserted.error());
  return {};
}

std::expected<JobRow, Error> ReadJob(const db::Handle& db, const std::string& id) {
  auto rows = db.Query(
      "SELECT status, error, progress, attempts, worker_lease_token, worker_lease_until, "
      "work_dir, final_cut_id, output_url, completed_at FROM cut_export_jobs WHERE id = ?",
      {id});
  if (!rows) return Fail(rows.error());
  // An unknown id is an error, not an empty row, so a test can't mistake a missing job for one
  // with blank fields.
  if (rows->empty()) return Failf("no job {}", id);
  JobRow row;
  row.status = rows->Text(0, "status").value_or("");
  row.error = rows->Text(0, "error").value_or("");
  // Missing text reads as an empty string, but a missing number reads as -1, which keeps it apart
  // from a real 0 in progress or attempts.
  row.progress = rows->Number(0, "progress").value_or(-1);
  row.attempts = rows->Int(0, "attempts").value_or(-1);
  row.token = rows->Text(0, "worker_lease_token").value_or("");
  row.has_lease_until = rows->Time(0, "worker_lease_until").has_value();
  row.work_dir = rows->Text(0, "work_dir").value_or("");
  row.final_cut_id = rows->Text(0, "final_cut_id").value_or("");
  row.output_url = rows->Text(0, "output_url").value_or("");
  row.has_completed_at = rows->Time(0, "completed_at").has_value();
  return row;
}

std::int64_t CountRows(const db::Handle& db, const std::string& table) {
  // A table name can't be bound as a query parameter, so it is joined into the SQL text; pass only
  // fixed names.
  auto rows = db.Query("SELECT count(*) AS n FROM " + table);
  return rows ? rows->Int(0, "n").value_or(-1) : -1;
}

// Splits the length evenly: 6 seconds in 3 pieces gives clips of 2 seconds starting at 0, 2 and 4.
// `pieces` must be at least 1, since it is the divisor.
CutData ClipCut(const std::string& url, double seconds, std::int64_t fps, int pieces,
                std::int64_t width, std::int64_t height) {
  std::vector<Clip> clips;
  const double piece = seconds / pieces;
  for (int i = 0; i < pieces; ++i) {
    clips.push_back(
        dr::testing::mediaClip(fmt::format("v{}", i), "clip", i * piece, i * piece, piece));
  }
  Cut cut = dr::testing::cutOf({dr::testing::trackOf("video", std::move(clips))},
                               {dr::testing::mediaOf("clip", url, "video")}, fps);
  // The size is set on the timeline and again in the format, so that the two agree.
  cut.data.timeline->width = width;
  cut.data.timeline->height = height;
  cut.data.format = dr::testing::formatOf(width, height);
  return cut.data;
}

// Both inputs are generated by FFmpeg's lavfi sources, a test picture and a 440 Hz tone, so no
// media file is needed. An existing file at `path` is overwritten.
Status MakeClip(const std::string& ffmpeg, const std::string& path, double seconds, int width,
                int height, int fps) {
  auto made = runTool(
      ffmpeg, {"-v",        "error",
               "-nostdin",  "-y",
               "-f",        "lavfi",
               "-i",        fmt::format("testsrc2=s={}x{}:r={}:d={}", width, height, fps, seconds),
               "-f",        "lavfi",
               "-i",        fmt::format("sine=f=440:d={}:sample_rate=48000", seconds),
               "-c:v",      "libx264",
               "-preset",   "ultrafast",
               "-pix_fmt",  "yuv420p",
               "-c:a",      "aac",
               "-shortest", path});
  if (!made) return Fail(made.error());
  return {};
}

// Runs ffprobe twice, once per stream kind. Frames are counted by reading the whole video stream,
// not taken from the container's header.
std::expected<ProbedExport, Error> ProbeExport(const std::string& ffprobe,
                                               const std::string& path) {
  auto frames =
      runTool(ffprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames", "-of", "csv=p=0", path});
  if (!frames) return Fail(frames.error());
  auto sound = runTool(ffprobe, {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=duration", "-of", "csv=p=0", path});
  if (!sound) return Fail(sound.error());
  ProbedExport probed;
  try {
    probed.frames = std::stoll(std::string(TrimSpace(*frames)));
    const std::string_view seconds = TrimSpace(*sound);
    // Without an audio stream ffprobe prints nothing, and the length stays nullopt. An empty frame
    // count is different: stoll throws on it and the probe fails.
    if (!seconds.empty()) probed.sound_seconds = std::stod(std::string(seconds));
  } catch (const std::exception&) {
    return Failf("ffprobe gave {:?} and {:?}", *frames, *sound);
  }
  return probed;
}

}  // namespace dr::exports::testing
