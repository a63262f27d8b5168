// Planning time of cuts with many clips: video clips end to end, each with its own media,
// graded and faded, extracted sound for some, music clips and text clips on top.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "planner/testing/test_cuts.h"
#include "planner/planner.h"

namespace dr {
namespace {

using testing::cutOf;
using testing::mediaClip;
using testing::mediaOf;
using testing::textClip;
using testing::trackOf;

// n clips in all: half video, a quarter music, a quarter text.
Cut largeCut(int n) {
  // Each share is an integer division: n = 1000 gives 500 video, 250 music and 250 text clips.
  std::vector<Clip> video, music, text;
  std::vector<MediaSource> media;
  for (int i = 0; i < n / 2; ++i) {
    Clip clip = mediaClip(fmt::format("v{}", i), fmt::format("m{}", i), i, 0.5, 1);
    clip.video = ClipVideo{0.2, 0.2};
    // Clips 0, 3, 6 and so on carry a colour effect, so the plan mixes graded and ungraded clips.
    if (i % 3 == 0) {
      clip.effects = std::vector<json::Object>{
          json::Object{{"kind", "color"}, {"params", json::Object{{"contrast", 10.0}}}}};
    }
    video.push_back(std::move(clip));
    media.push_back(mediaOf(fmt::format("m{}", i), fmt::format("/media/clip{}.mp4", i)));
  }
  for (int i = 0; i < n / 4; ++i) {
    // Music clip i reuses source m{i} from the loop above, which exists because n / 4 never
    // exceeds n / 2.
    Clip clip = mediaClip(fmt::format("a{}", i), fmt::format("m{}", i), 2 * i, 0, 2);
    // Every other music clip names video clip v{2i}, which was placed at the same position 2i.
    if (i % 2 == 0) clip.extracted_from_clip_id = fmt::format("v{}", 2 * i);
    clip.audio = ClipAudio{AudioFade{0.3, "sCurve", 0.5}, std::nullopt};
    music.push_back(std::move(clip));
    text.push_back(textClip(fmt::format("t{}", i), 2 * i, 1.5, fmt::format("Caption {}", i)));
  }
  return cutOf({trackOf("video", std::move(video)), trackOf("audio", std::move(music)),
                trackOf("text", std::move(text))},
               std::move(media));
}

// The callbacks return fixed answers without opening a file or starting a process, so the media
// and font paths need not exist.
CutRenderInputs benchInputs() {
  CutRenderInputs inputs;
  inputs.resolve = [](const std::string& url) -> std::expected<std::string, Error> { return url; };
  inputs.hasAudio = [](const std::string&) { return true; };
  inputs.encoder = {"-c:v", "libx264"};
  inputs.localOnly = true;
  inputs.resolveFont = [](const json::Object*) { return std::string("/fonts/Inter.ttf"); };
  return inputs;
}

void BM_PlanCut(benchmark::State& state) {
  const int clips = static_cast<int>(state.range(0));
  // The cut and inputs are built once, outside the timed loop.
  const Cut cut = largeCut(clips);
  const CutRenderInputs inputs = benchInputs();
  for (auto _ : state) {
    auto args = planCutFFmpeg(cut, "/out/cut.mp4", inputs);
    if (!args) state.SkipWithError(args.error().message.c_str());
    // Keeps the compiler from discarding a plan that nothing else reads.
    benchmark::DoNotOptimize(args);
  }
  // The inverted rate gives seconds per clip: 1000 clips planned in 2 ms show 2 µs. A value that
  // rises with the clip count means planning grows faster than linearly.
  state.counters["per_clip"] = benchmark::Counter(
      clips, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PlanCut)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dr

// Stands outside the namespaces because it defines main.
BENCHMARK_MAIN();
