// Throughput of the job intake on a large generated job: thousands of clips with free-form
// text, transform and effect maps, about 24 MiB of JSON.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "cut/cut_json.h"
#include "render/render_job.h"
#include "json/scanner.h"

namespace {

constexpr int kTracks = 8;
// Also the number of media entries and sources, since GeneratedJob makes one of each per clip
// index: 8 tracks of 4000 give 32,000 clips over 4000 media items.
constexpr int kClipsPerTrack = 4000;

// Braces meant for the JSON are doubled, because fmt reads single ones as fields. The raw strings
// keep their backslashes, so the title reaches the decoder with JSON escapes still to be resolved.
// Starts are 4.5 s apart, the same as each duration, so the clips of a track lie end to end: clip
// 2 starts at 9.000 and has an out of 1.270.
std::string GeneratedClip(int track, int clip) {
  return fmt::format(
      R"({{"id":"clip-{0}-{1}","mediaId":"media-{1}","sourceId":"src-{1}","start":{2:.3f},)"
      R"("in":1.25,"out":{3:.3f},"duration":4.5,"clipType":"video","zIndex":{0},"hidden":false,)"
      R"("text":{{"content":"Title \"{1}\" \u00e9t\u00e9","fontFamily":"Inter","fontSize":48,)"
      R"("color":"#ffffff","align":"center","animation":{{"entrance":"rise","duration":0.6}}}},)"
      R"("transform":{{"x":0.5,"y":0.8,"scale":1.2,"rotation":0}},)"
      R"("effects":[{{"kind":"audio","type":"eq","low":-2.5,"mid":1,"high":3}},)"
      R"({{"kind":"color","brightness":0.1,"contrast":1.05}}],)"
      R"("keyframes":[{{"t":0,"opacity":0}},{{"t":0.5,"opacity":1}}],)"
      R"("volume":0.85,"muted":false,"audio":{{"fadeIn":{{"duration":0.5,"curve":"exp"}}}},)"
      R"("video":{{"fadeIn":0.25,"fadeOut":0.25}},"crop_position":{{"x":50,"y":40}},)"
      R"("origin":{{"tool":"editor","rev":{1},"tags":["a","b"]}}}})",
      track, clip, clip * 4.5, 1.25 + clip * 0.01);
}

std::string GeneratedJob() {
  std::string tracks;
  for (int t = 0; t < kTracks; ++t) {
    std::string clips;
    for (int c = 0; c < kClipsPerTrack; ++c) {
      if (c > 0) clips += ',';
      clips += GeneratedClip(t, c);
    }
    if (t > 0) tracks += ',';
    tracks +=
        fmt::format(R"({{"id":"track-{}","kind":"video","volume":0.9,"clips":[{}]}})", t, clips);
  }
  std::string media;
  std::string sources;
  // One entry per clip index, not per track: clip 7 of every track names media-7, and the same id
  // keys its path in sources.
  for (int c = 0; c < kClipsPerTrack; ++c) {
    if (c > 0) {
      media += ',';
      sources += ',';
    }
    media += fmt::format(R"({{"id":"media-{0}","type":"video","url":"media-{0}","duration":30,)"
                         R"("metadata":{{"width":1920,"height":1080,"codec":"h264"}}}})",
                         c);
    sources += fmt::format(R"("media-{0}":"/home/user/media/clip-{0}.mov")", c);
  }
  // Fills the three bare fields in argument order: tracks, media, sources. fmt does not scan
  // inserted text again, so the braces inside those pieces stay as they are.
  return fmt::format(
      R"({{"cut":{{"id":"cut-1","name":"Bench","version":1,"created_at":"2024-05-01T10:00:00Z",)"
      R"("data":{{"timeline":{{"schemaVersion":2,"fps":30,"width":1920,"height":1080,)"
      R"("aspectRatio":"16:9","tracks":[{}]}},"media":[{}],)"
      R"("color_grading":{{"brightness":0.1,"contrast":0,"saturation":0,"temperature":0,)"
      R"("tint":0,"vibrance":0}},"format":{{"name":"16:9","aspect_ratio":1.7777777777777777}}}}}},)"
      R"("sources":{{{}}},"ffmpeg":"/usr/bin/ffmpeg","ffprobe":"/usr/bin/ffprobe",)"
      R"("output":"/tmp/out.mp4"}})",
      tracks, media, sources);
}

// Built on the first call and kept until exit. Each benchmark calls it before its timed loop, so
// generating the text is not measured.
const std::string& Job() {
  static const std::string job = GeneratedJob();
  return job;
}

void BM_DecodeRenderJob(benchmark::State& state) {
  const std::string& job = Job();
  for (auto _ : state) {
    // Declared inside the loop, so the time covers freeing the decoded job as well as building it.
    std::expected<dr::RenderJob, dr::Error> decoded = dr::DecodeRenderJob(job);
    if (!decoded) state.SkipWithError(decoded.error().message.c_str());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * job.size()));
  state.counters["MiB"] = static_cast<double>(job.size()) / (1 << 20);
}
BENCHMARK(BM_DecodeRenderJob)->Unit(benchmark::kMillisecond);

// The syntax check alone, which every decoding starts with.
void BM_ScanFirstValue(benchmark::State& state) {
  const std::string& job = Job();
  for (auto _ : state) benchmark::DoNotOptimize(dr::json::FirstValueLength(job));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * job.size()));
}
BENCHMARK(BM_ScanFirstValue)->Unit(benchmark::kMillisecond);

void BM_MarshalCut(benchmark::State& state) {
  // Decoded once, outside the timing; value() throws if the generated job does not decode.
  const dr::Cut cut = dr::DecodeRenderJob(Job()).value().cut;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::expected<std::string, dr::Error> text = dr::MarshalCut(cut);
    // The rate counts the text written, not the job read. The last iteration's size stands for
    // all, as the cut is const; a failed marshal gives 0.
    bytes = text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MarshalCut)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
