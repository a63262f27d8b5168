/*
 * Picks the video encoder for a render by asking FFmpeg which GPU encoders it has and running a
 * tiny encode on those not yet judged. Platform and setting are looked at first and may settle the
 * matter without running FFmpeg. Otherwise a Probe loads the cached entry, fills its gaps and
 * gives one verdict per candidate; the first that worked wins, with software as the last resort.
 * The verdicts also become the reason text that is logged. What was learnt is saved after the
 * choice, so a failed save changes the reason but not the encoder.
 */
#include "render/encoder_probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "diag/debug_log.h"
#include "render/bounded_command_output.h"
#include "render/encoder_cache.h"
#include "render/ffmpeg_summary.h"

namespace dr {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSetting = "DESKTOP_RENDER_VIDEO_ENCODER";
constexpr std::string_view kPreferredRenderNode = "renderD128";
// The test encode: a few frames (encoders that look ahead or hold B-frames need more than one),
// larger than every GPU encoder's smallest picture, and cheap.
constexpr std::string_view kTestSource = "color=c=black:s=320x240:r=30";
constexpr std::string_view kTestFrames = "5";

// A GPU encoder as the setting names it.
struct Candidate {
  // In lower case, because the setting is lowered before it is compared with this.
  std::string_view key;
  VideoEncoder encoder;
  // Why it cannot be tried on this machine ("" when it can).
  std::string unavailable;
};

std::vector<Candidate> gpuCandidates(const EncoderProbeSettings& settings) {
  const std::string node = vaapiRenderNode(settings.renderNodes);
  // The order is the preference: when several work, the earliest is chosen. VAAPI stays in the
  // list without a render node, so that the reason can say why it was passed over.
  return {{"nvenc", nvencVideoEncoder(), ""},
          {"qsv", qsvVideoEncoder(), ""},
          {"vaapi", vaapiVideoEncoder(node),
           node.empty() ? fmt::format("no render node in {}", settings.renderNodes) : ""}};
}

// What one candidate came to in this render.
struct Verdict {
  // kUnasked is what remains for candidates after one that the cache already knows to work; they
  // are left out of the reason.
  enum class Kind { kUnasked, kNotListed, kUnavailable, kWorked, kFailed, kCancelled };
  Kind kind = Kind::kUnasked;
  bool cached = false;
  std::string why;  // of a failure
};

std::string describe(const VideoEncoder& encoder, const Verdict& verdict) {
  const std::string_view from_cache = verdict.cached ? " (cached)" : "";
  switch (verdict.kind) {
    case Verdict::Kind::kNotListed:
      // A reason here means the listing itself failed, so nothing is known about the encoder;
      // without one, FFmpeg answered and the encoder was not in its list.
      if (!verdict.why.empty()) {
        return fmt::format("{}: FFmpeg did not list its encoders ({})", encoder.name, verdict.why);
      }
      return fmt::format("{} is not in this FFmpeg{}", encoder.name, from_cache);
    case Verdict::Kind::kUnavailable:
      return fmt::format("{}: {}", encoder.name, verdict.why);
    case Verdict::Kind::kWorked:
      return fmt::format("{} passed its test encode{}", encoder.name, from_cache);
    case Verdict::Kind::kFailed:
      // The cache stores that a test failed but not why, so a cached failure has no cause to show.
      if (verdict.cached) return fmt::format("{} failed its test encode (cached)", encoder.name);
      return fmt::format("{} failed its test encode: {}", encoder.name, verdict.why);
    case Verdict::Kind::kCancelled:
      return fmt::format("{}: test cancelled", encoder.name);
    case Verdict::Kind::kUnasked:
      break;
  }
  return "";
}

// One run of FFmpeg for the probe: standard output captured, diagnostics summarised, the
// deadline set.
struct ProbeRun {
  bool ok = false;
  bool cancelled = false;
  std::string out;
  std::string why;
};

// Turns one FFmpeg run into a success with its output or a failure with a one-line cause. Success
// is looked at first, so a run that finished just before a cancel still counts. Cancellation comes
// next, which keeps a stopped run from being taken for a broken encoder.
ProbeRun runProbe(const ProcessRunner& run, const std::string& ffmpeg, const CancelToken& cancel,
                  std::chrono::milliseconds deadline, std::vector<std::string> args) {
  BoundedCommandOutput diagnostics;
  ProcessSpec spec;
  spec.program = ffmpeg;
  spec.args = std::move(args);
  spec.stdout_mode = OutputMode::kCapture;
  spec.stderr_sink = [&diagnostics](std::string_view bytes) { diagnostics.Write(bytes); };
  spec.timeout = deadline;
  const auto started = Clock::now();
  auto done = run(spec, cancel);
  if (done) return {true, false, std::move(done->captured_stdout), ""};
  if (cancel.IsCancelled()) return {false, true, "", "cancelled"};
  // A timeout is recognised by the time that passed: with a deadline of 5000 ms, a failure after
  // 5001 ms reads as "no answer within 5000 ms", and one after 80 ms gets FFmpeg's own message.
  if (Clock::now() - started >= deadline) {
    return {false, false, "", fmt::format("no answer within {} ms", deadline.count())};
  }
  const std::string summary = summarizeFFmpegOutput(diagnostics.String());
  if (summary.empty()) return {false, false, "", done.error().message};
  return {false, false, "", fmt::format("{} ({})", done.error().message, summary)};
}

// The names of the video encoders in FFmpeg's "-encoders" list (" V....D libx264  ...").
std::vector<std::string> listedVideoEncoders(std::string_view listing) {
  std::vector<std::string> names;
  while (!listing.empty()) {
    const auto nl = listing.find('\n');
    std::string_view line = TrimSpace(listing.substr(0, nl));
    // The last line may lack a line break; then the whole rest is removed and the loop ends.
    listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);
    const auto gap = line.find_first_of(kAsciiSpace);
    // The flags are six characters wide once the line is trimmed. " V....D libx264  ..." becomes
    // "V....D libx264  ...", its first gap is at 6, and the name is "libx264". Audio lines start
    // with A, and a line without a gap gives npos, so both are skipped.
    if (gap != 6 || line.front() != 'V') continue;
    line = TrimSpace(line.substr(gap));
    names.emplace_back(line.substr(0, line.find_first_of(kAsciiSpace)));
  }
  return names;
}

std::vector<std::string> testEncodeArguments(const VideoEncoder& encoder) {
  std::vector<std::string> args = {"-hide_banner", "-v",    "error", "-nostdin",
                                   "-f",           "lavfi", "-i",    std::string(kTestSource)};
  // An encoder with an upload step gets its frames through that filter, as its input must be moved
  // to the device first. The labelled output is then mapped explicitly.
  if (!encoder.upload.empty()) {
    args.insert(args.end(), {"-filter_complex", "[0:v]" + encoder.upload + "[v]", "-map", "[v]"});
  }
  args.insert(args.end(), {"-frames:v", std::string(kTestFrames)});
  args.insert(args.end(), encoder.options.begin(), encoder.options.end());
  // The null muxer discards the result, so the test leaves no file behind; success is judged by
  // how FFmpeg ends.
  args.insert(args.end(), {"-f", "null", "-"});
  return args;
}

// The probe of one render: the cache entry of its FFmpeg, completed by asking FFmpeg what the
// entry does not know yet, and written back when it learnt something.
class Probe {
 public:
  Probe(const ProcessRunner& run, const std::string& ffmpeg, const CancelToken& cancel,
        const EncoderProbeSettings& settings)
      : run_(run),
        ffmpeg_(ffmpeg),
        cancel_(cancel),
        settings_(settings),
        now_(settings.now.value_or(std::chrono::system_clock::now())),
        identity_(identifyFFmpeg(ffmpeg)) {
    // Without an identity the entry is still filled in and used for this render, but Save will not
    // write it, since there would be no way to notice a changed program.
    entry_.ffmpeg = identity_.value_or(FFmpegIdentity{ffmpeg});
    if (identity_ && !settings.cacheDirectory.empty()) {
      if (auto cached = readEncoderCache(settings.cacheDirectory, *identity_, now_)) {
        entry_ = std::move(*cached);
      }
    }
  }

  // Whether FFmpeg was run at all; a render answered wholly from the cache leaves it false.
  bool started() const { return started_; }

  // Decides each candidate in order until one works: from the cache where it knows, else by
  // asking FFmpeg (the unknown candidates are tested at once).
  std::vector<Verdict> Decide(const std::vector<Candidate>& candidates) {
    std::vector<Verdict> verdicts(candidates.size());
    // Must be taken before Listed(), which fills in entry_.listed and would make a fresh answer
    // look cached.
    const bool listedFromCache = entry_.listed.has_value();
    const std::vector<std::string> listed = Listed();
    std::vector<std::size_t> untested;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const VideoEncoder& encoder = candidates[i].encoder;
      Verdict& verdict = verdicts[i];
      // A failed listing gives an empty list, so each candidate ends here with the failure as its
      // reason and no test encode is started.
      if (std::ranges::find(listed, encoder.name) == listed.end()) {
        verdict = {Verdict::Kind::kNotListed, listedFromCache, listing_failure_};
      } else if (!candidates[i].unavailable.empty()) {
        // Not stored in the entry: a render node may be there next time.
        verdict = {Verdict::Kind::kUnavailable, false, candidates[i].unavailable};
      } else if (const auto known = entry_.tests.find(encoder.name); known != entry_.tests.end()) {
        verdict.kind = known->second.worked ? Verdict::Kind::kWorked : Verdict::Kind::kFailed;
        verdict.cached = true;
        // Later candidates cannot win any more, so they are not tested. Earlier ones without a
        // cached result still are, as they rank higher: if nvenc's failure has expired and vaapi
        // is a cached pass, nvenc is tested again and chosen if it now works.
        if (known->second.worked) break;
      } else {
        untested.push_back(i);
      }
    }
    TestAll(candidates, untested, verdicts);
    return verdicts;
  }

  // Keeps what was learnt; an error only costs the next render a probe.
  Status Save() const {
    // Nothing new means no write, so a render that found its answers in the cache leaves the file
    // alone.
    if (!learnt_ || !identity_ || settings_.cacheDirectory.empty()) return {};
    return writeEncoderCache(settings_.cacheDirectory, entry_);
  }

 private:
  std::vector<std::string> Listed() {
    if (entry_.listed) return *entry_.listed;
    started_ = true;
    const ProbeRun listing = runProbe(run_, ffmpeg_, cancel_, settings_.deadline,
                                      {"-hide_banner", "-nostdin", "-encoders"});
    if (!listing.ok) {
      // entry_.listed stays unset, so the failure is not cached and the next render asks again.
      listing_failure_ = listing.why;
      return {};
    }
    const std::vector<std::string> all = listedVideoEncoders(listing.out);
    std::vector<std::string> listed;
    // Filtered against the full set of candidates, not those of this render. With the setting at
    // "qsv" one candidate is tried, but the stored list must also serve a later render on auto.
    for (const Candidate& c : gpuCandidates(settings_)) {
      if (std::ranges::find(all, c.encoder.name) != all.end()) listed.push_back(c.encoder.name);
    }
    entry_.listed = listed;
    learnt_ = true;
    return listed;
  }

  void TestAll(const std::vector<Candidate>& candidates, const std::vector<std::size_t>& which,
               std::vector<Verdict>& verdicts) {
    if (which.empty()) return;
    started_ = true;
    // Sized before the threads start; each writes its own element, so no lock is needed. verdicts,
    // entry_ and learnt_ are touched after the joins.
    std::vector<ProbeRun> runs(which.size());
    const auto test = [&](std::size_t k) {
      runs[k] = runProbe(run_, ffmpeg_, cancel_, settings_.deadline,
                         testEncodeArguments(candidates[which[k]].encoder));
    };
    // Every test starts FFmpeg and opens a device: side by side they take as long as one.
    std::vector<std::thread> threads;
    // The first test runs on the calling thread, so three tests need two extra threads and a
    // single one needs none.
    for (std::size_t k = 1; k < which.size(); ++k) threads.emplace_back(test, k);
    test(0);
    for (std::thread& t : threads) t.join();
    for (std::size_t k = 0; k < which.size(); ++k) {
      Verdict& verdict = verdicts[which[k]];
      // A cancelled test says nothing about the encoder, so it is not recorded; storing it as
      // failed would rule the encoder out for a day.
      if (runs[k].cancelled) {
        verdict = {Verdict::Kind::kCancelled, false, runs[k].why};
        continue;
      }
      verdict = {runs[k].ok ? Verdict::Kind::kWorked : Verdict::Kind::kFailed, false, runs[k].why};
      entry_.tests[candidates[which[k]].encoder.name] = {runs[k].ok, now_};
      learnt_ = true;
    }
  }

  // The arguments are held by reference and must outlive the probe.
  const ProcessRunner& run_;
  const std::string& ffmpeg_;
  const CancelToken& cancel_;
  const EncoderProbeSettings& settings_;
  const std::chrono::system_clock::time_point now_;
  const std::optional<FFmpegIdentity> identity_;
  EncoderCacheEntry entry_;
  bool started_ = false;
  bool learnt_ = false;
  std::string listing_failure_;
};

VideoEncoderChoice decide(const ProcessRunner& run, const std::string& ffmpeg,
                          const CancelToken& cancel, const EncoderProbeSettings& settings) {
  // Settled before the setting is read, so on macOS it has no effect and FFmpeg is not run.
  if (settings.platform == Platform::kMacOS) {
    return {platformVideoEncoder(Platform::kMacOS), "VideoToolbox is the platform's encoder"};
  }
  const std::string setting = AsciiLower(TrimSpace(settings.choice));
  if (setting == "software") {
    return {softwareVideoEncoder(), fmt::format("{}=software", kSetting)};
  }
  std::vector<Candidate> candidates = gpuCandidates(settings);
  std::string asked;
  if (const auto named = std::ranges::find(candidates, setting, &Candidate::key);
      named != candidates.end()) {
    asked = fmt::format("{}={}: ", kSetting, setting);
    // A named encoder is tried alone: if it fails, software follows, not another GPU encoder. The
    // element is copied before the list it lies in is replaced.
    candidates = {*named};
  } else if (!setting.empty() && setting != "auto") {
    asked = fmt::format("{}={} is not a choice, auto instead: ", kSetting,
                        OneLineText(TrimSpace(settings.choice)));
  }

  Probe probe(run, ffmpeg, cancel, settings);
  const std::vector<Verdict> verdicts = probe.Decide(candidates);
  std::vector<std::string> passed_over;
  VideoEncoderChoice choice{softwareVideoEncoder(), ""};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Several tests may have passed, as they ran together; going in candidate order makes the
    // preference decide, not the speed.
    if (verdicts[i].kind == Verdict::Kind::kWorked) {
      choice.encoder = candidates[i].encoder;
      choice.reason = describe(candidates[i].encoder, verdicts[i]);
      break;
    }
    if (verdicts[i].kind != Verdict::Kind::kUnasked) {
      passed_over.push_back(describe(candidates[i].encoder, verdicts[i]));
    }
  }
  // A candidate that worked has set a non-empty reason, so an empty one means that none did.
  if (choice.reason.empty()) {
    choice.reason = fmt::format("no GPU encoder passed its test encode, {} instead",
                                softwareVideoEncoder().name);
  }
  if (!passed_over.empty()) choice.reason += fmt::format("; {}", fmt::join(passed_over, "; "));
  choice.reason = asked + choice.reason;
  if (Status saved = probe.Save(); !saved) choice.reason += "; " + saved.error().message;
  choice.probed = probe.started();
  return choice;
}

}  // namespace

EncoderProbeSettings encoderProbeSettingsFromEnvironment() {
  EncoderProbeSettings settings;
  // getenv needs a terminated string, which a string_view does not promise; the temporary lives
  // until the call is over.
  const char* choice = std::getenv(std::string(kSetting).c_str());
  settings.choice = choice != nullptr ? choice : "";
  settings.cacheDirectory =
      encoderCacheDirectory(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
  return settings;
}

VideoEncoderChoice chooseVideoEncoder(const ProcessRunner& run, const std::string& ffmpeg,
                                      const CancelToken& cancel,
                                      const EncoderProbeSettings& settings) {
  // The time covers the whole decision, including reading and writing the cache.
  const auto started = Clock::now();
  VideoEncoderChoice choice = decide(run, ffmpeg, cancel, settings);
  choice.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  return choice;
}

void logVideoEncoderChoice(const VideoEncoderChoice& choice) {
  DebugLog("handlers.render.video_encoder",
           {"encoder", choice.encoder.name, "reason", choice.reason, "probed", choice.probed,
            "elapsedMs", static_cast<std::int64_t>(choice.elapsed.count())});
}

// Prefers renderD128, else takes the lowest numbered node; "" when the directory cannot be read or
// holds none. Errors go into `error`, so the directory calls report trouble without throwing.
std::string vaapiRenderNode(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path preferred = fs::path(directory) / kPreferredRenderNode;
  if (fs::exists(preferred, error)) return preferred.string();
  std::optional<std::pair<int, std::string>> lowest;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("renderD")) continue;
    int number = 0;
    const char* digits = name.data() + 7;
    const auto [last, ec] = std::from_chars(digits, name.data() + name.size(), number);
    // The rest of the name must be a number: "renderD" alone and "renderD128x" are both passed
    // over.
    if (ec != std::errc() || last != name.data() + name.size()) continue;
    // Compared as numbers, since directory order is arbitrary and as text "renderD1000" would come
    // before "renderD129".
    if (!lowest || number < lowest->first) lowest.emplace(number, it->path().string());
  }
  return lowest ? lowest->second : "";
}

}  // namespace dr
