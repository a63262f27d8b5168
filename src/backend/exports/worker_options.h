// What an export worker is given: its settings, the render it runs and the services it uses.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "backend/db/db.h"
#include "backend/exports/worker_settings.h"
#include "backend/net/safe_http_client.h"
#include "backend/store/media_store_local.h"
#include "base/error.h"
#include "cut/cut.h"
#include "process/cancel.h"

namespace dr::exports {

// One render: the arguments of RenderDesktopCut.
struct RenderRequest {
  const CancelToken& cancel;
  const Cut& cut;
  const std::map<std::string, std::string>& sources;
  const std::string& ffmpeg;
  const std::string& ffprobe;
  const std::string& output;
  int progress_fd = -1;
};

using RenderFunction = std::function<Status(const RenderRequest&)>;

// The render of desktop-render (render/desktop_render.h).
[[nodiscard]] Status DesktopRender(const RenderRequest& request);

// Receives one log line (without its line feed); called from any worker's thread.
using LogFunction = std::function<void(std::string_view line)>;

struct WorkerOptions {
  std::size_t workers = 1;
  std::chrono::milliseconds lease = kDefaultLease;
  // Drain the queue: a worker ends once it finds nothing to claim.
  bool once = false;
  // Absolute; see work_directory.h.
  std::filesystem::path work_root;
  std::string ffmpeg;
  std::string ffprobe;
  RenderFunction render = DesktopRender;
  // How long an idle worker waits before it looks at the queue again.
  std::chrono::milliseconds idle_poll = std::chrono::seconds(1);
  // Progress is written at most this often.
  std::chrono::milliseconds progress_interval = std::chrono::seconds(1);
};

struct WorkerServices {
  // A new connection to the queue's database on each call: every worker has its own.
  std::function<std::expected<db::Handle, Error>()> open_database;
  LocalMediaStore& store;
  net::SafeHTTPClient client;
  std::uint64_t max_download_bytes = kDefaultMaxMediaDownloadBytes;
  LogFunction log;
};

}  // namespace dr::exports
