// Test helpers of the export worker: the three tables it uses, cuts and jobs in them, the job
// row as a record, small cuts over one generated clip, and the checks of a rendered MP4.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "backend/db/db.h"
#include "base/error.h"
#include "base/timestamp.h"
#include "cut/cut.h"

namespace dr::exports::testing {

// cuts, final_cuts and cut_export_jobs as the base tables declare them.
[[nodiscard]] Status CreateExportTables(const db::Handle& db);

// A live cut of `user_id` holding `data` in its column form.
[[nodiscard]] Status InsertCut(const db::Handle& db, const std::string& id, const CutData& data,
                               const std::string& user_id = "user-1");
// The same with the data column's JSON text as given (for data that does not decode).
[[nodiscard]] Status InsertCutJson(const db::Handle& db, const std::string& id,
                                   const std::string& json, const std::string& user_id = "user-1");

// A queued job of `cut_id`, created at `created`.
[[nodiscard]] Status InsertJob(const db::Handle& db, const std::string& id,
                               const std::string& cut_id, const Timestamp& created = NowUTC());

struct JobRow {
  std::string status;
  std::string error;
  double progress = 0;
  std::int64_t attempts = 0;
  std::string token;
  bool has_lease_until = false;
  std::string work_dir;
  std::string final_cut_id;
  std::string output_url;
  bool has_completed_at = false;
};

[[nodiscard]] std::expected<JobRow, Error> ReadJob(const db::Handle& db, const std::string& id);

// The number of rows of `table`, or -1 after a failure.
std::int64_t CountRows(const db::Handle& db, const std::string& table);

// A WxH cut at `fps` playing the media "clip" (at `url`) from 0 for `seconds` in `pieces`
// consecutive clips (more than four pieces take the segmented render).
CutData ClipCut(const std::string& url, double seconds, std::int64_t fps = 10, int pieces = 1,
                std::int64_t width = 96, std::int64_t height = 64);

// Writes a WxH clip of `seconds` with picture and sound to `path` with FFmpeg.
[[nodiscard]] Status MakeClip(const std::string& ffmpeg, const std::string& path, double seconds,
                              int width = 96, int height = 64, int fps = 10);

// What ffprobe reads in an MP4: the video's frame count and the sound's length in seconds
// (nullopt when there is none).
struct ProbedExport {
  std::int64_t frames = -1;
  std::optional<double> sound_seconds;
};
[[nodiscard]] std::expected<ProbedExport, Error> ProbeExport(const std::string& ffprobe,
                                                             const std::string& path);

}  // namespace dr::exports::testing
