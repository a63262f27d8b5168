// libFuzzer target over the job reader and the planner: each input is read as a render job and
// run through the encoder run with a recording process runner (nothing is started), then the
// encoder command is checked for what must hold for any job:
//   - no program path or argument holds a NUL byte;
//   - exactly one filter graph, and its single quotes close;
//   - one drawtext filter per visible text clip (no title runner, so no titles);
//   - colour options of drawtext carry only checked colours;
//   - no number in the command is inf or nan;
//   - every failure is one line.
// A source path beginning with "@MEDIA@/" names a file of a media directory made at start-up
// (a.mp4, b.mov, c.webm, d.mp3, e.wav, f.aac), so jobs can reach the planner.
#include <re2/re2.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "render/render_job.h"
#include "planner/planner.h"
#include "render/internal/encoder_run.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMediaPlaceholder = "@MEDIA@/";

std::string& mediaDirectory() {
  static std::string dir;
  return dir;
}

[[noreturn]] void violated(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "invariant violated: %.*s\n%.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(detail.size()), detail.data());
  std::error_code ignored;
  fs::remove_all(mediaDirectory(), ignored);  // abort skips the atexit clean-up
  std::abort();
}

void placeMedia(std::map<std::string, std::string>& sources) {
  for (auto& [id, path] : sources) {
    if (path.starts_with(kMediaPlaceholder)) {
      path = mediaDirectory() + "/" + path.substr(kMediaPlaceholder.size());
    }
  }
}

// The graph split at ";" outside single quotes and backslash escapes, or nullopt when a quote
// stays open.
std::optional<std::vector<std::string>> splitGraph(std::string_view graph, char separator) {
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (std::size_t i = 0; i < graph.size(); ++i) {
    const char c = graph[i];
    if (!quoted && c == '\\' && i + 1 < graph.size()) {
      parts.back() += graph.substr(i, 2);
      ++i;
      continue;
    }
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == separator) {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back(c);
  }
  if (quoted) return std::nullopt;
  return parts;
}

// The filter of one chain without its "[label]"s: the inputs in front, the output behind.
std::string_view withoutLabels(std::string_view chain) {
  while (chain.starts_with('[')) {
    const std::size_t close = chain.find(']');
    if (close == std::string_view::npos) break;
    chain.remove_prefix(close + 1);
  }
  if (chain.ends_with(']')) {
    const std::size_t open = chain.rfind('[');
    if (open != std::string_view::npos) chain.remove_suffix(chain.size() - open);
  }
  return chain;
}

// Visible text clips by the drawing rules: text or overlay tracks and clips that are not
// hidden, with a length, whose content without NULs is not blank.
std::size_t visibleTextClips(const dr::Cut& cut) {
  std::size_t count = 0;
  if (!cut.data.timeline || !cut.data.timeline->tracks) return 0;
  for (const dr::Track& track : *cut.data.timeline->tracks) {
    if ((track.kind != "text" && track.kind != "overlay") || track.hidden.value_or(false) ||
        !track.clips) {
      continue;
    }
    for (const dr::Clip& clip : *track.clips) {
      if (clip.hidden.value_or(false) || dr::clipDuration(clip) <= 0 || !clip.text) continue;
      const dr::json::Value* content = clip.text->Find("content");
      const std::string* text = content == nullptr ? nullptr : content->as_string();
      if (text == nullptr) continue;
      std::string without_nuls = *text;
      std::erase(without_nuls, '\0');
      if (!dr::IsBlank(without_nuls)) ++count;
    }
  }
  return count;
}

// inf or nan as a number: not part of a longer word.
void checkFinite(std::string_view text) {
  static const RE2 kNonFinite("(?i)(^|[^A-Za-z_])(inf|nan)($|[^A-Za-z_])");
  if (RE2::PartialMatch(text, kNonFinite)) violated("no number that is inf or nan", text);
}

void checkDrawText(std::string_view filter) {
  static const RE2 kCheckedColor(
      "[A-Za-z]+(@[0-9.]+)?|0x[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?(@[0-9.]+)?");
  const auto options = splitGraph(filter.substr(filter.find('=') + 1), ':');
  if (!options) violated("drawtext options whose quotes close", filter);
  for (const std::string& option : *options) {
    const std::size_t eq = option.find('=');
    const std::string_view key = std::string_view(option).substr(0, eq);
    // The drawn text and the font path may spell anything.
    if (key == "text" || key == "fontfile") continue;
    if (!key.ends_with("color")) {
      checkFinite(option);
    } else if (eq == std::string::npos || !RE2::FullMatch(option.substr(eq + 1), kCheckedColor)) {
      violated("only checked colours in colour options", option);
    }
  }
}

void checkEncoderCommand(const dr::Cut& cut, const std::vector<std::string>& args) {
  std::size_t graphs = 0;
  std::size_t drawn = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "-filter_complex" || i + 1 == args.size()) continue;
    ++graphs;
    const auto chains = splitGraph(args[i + 1], ';');
    if (!chains) violated("one graph whose quotes close", args[i + 1]);
    for (const std::string& chain : *chains) {
      const std::string_view filter = withoutLabels(chain);
      if (filter.starts_with("drawtext=")) {
        ++drawn;
        checkDrawText(filter);
      } else {
        checkFinite(filter);
      }
    }
  }
  if (graphs != 1) violated("exactly one filter graph", std::to_string(graphs));
  if (drawn != visibleTextClips(cut)) {
    violated(
        "one drawtext per visible text clip",
        std::to_string(drawn) + " drawn, " + std::to_string(visibleTextClips(cut)) + " visible");
  }
}

void checkOneLine(const dr::Error& error) {
  if (error.message.find('\n') != std::string::npos) violated("one-line errors", error.message);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "desktop-render-fuzz-XXXXXX").string();
  const char* dir = ::mkdtemp(pattern.data());
  if (dir == nullptr) return 1;
  mediaDirectory() = dir;
  for (const char* name : {"a.mp4", "b.mov", "c.webm", "d.mp3", "e.wav", "f.aac"}) {
    std::ofstream(fs::path(dir) / name) << "media";
  }
  std::atexit([] { fs::remove_all(mediaDirectory()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::expected<dr::RenderJob, dr::Error> job =
      dr::DecodeRenderJob(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!job) {
    checkOneLine(job.error());
    return 0;
  }
  placeMedia(job->sources);

  std::vector<dr::ProcessSpec> started;
  const dr::ProcessRunner record =
      [&started](const dr::ProcessSpec& spec,
                 const dr::CancelToken&) -> std::expected<dr::ProcessResult, dr::Error> {
    started.push_back(spec);
    // The probe finds sound in every file but .mov ones.
    const bool probe = spec.stdout_mode == dr::OutputMode::kCapture;
    const bool sound = !spec.args.empty() && !spec.args.back().ends_with(".mov");
    return dr::ProcessResult{.captured_stdout =
                                 probe && sound ? "[STREAM]\ncodec_type=audio\n[/STREAM]\n" : ""};
  };
  static const dr::CancelToken cancel;
  const dr::Status rendered = dr::renderDesktopCutWith(record, "", cancel, job->cut, job->sources,
                                                       job->ffmpeg, job->ffprobe, job->output, -1);
  if (!rendered) checkOneLine(rendered.error());

  for (const dr::ProcessSpec& spec : started) {
    if (spec.program.find('\0') != std::string::npos) violated("no NUL in a program", spec.program);
    for (const std::string& arg : spec.args) {
      if (arg.find('\0') != std::string::npos) violated("no argument with a NUL", arg);
    }
  }
  if (rendered && !started.empty()) checkEncoderCommand(job->cut, started.back().args);
  return 0;
}
