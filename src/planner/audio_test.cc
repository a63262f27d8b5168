/*
 * Checks the sound side of a render plan at three levels: the volume rule, the filter chain of one
 * clip, and the choice of clips heard in a whole cut. The first two call the functions directly.
 * The last plans a small cut with planCutFFmpeg and picks the audio filters out of the resulting
 * arguments. Expected filters are complete strings, so label numbers, input numbers and filter
 * order are part of what is tested.
 */
#include "planner/internal/audio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/testing/test_cuts.h"

namespace dr {
namespace {

using testing::argAfter;
using ::testing::Contains;
using testing::cutOf;
using ::testing::ElementsAreArray;
using testing::filtersOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::mediaClip;
using testing::MediaFiles;
using testing::mediaOf;
using ::testing::Not;
using testing::trackOf;

// Values above 2 are percentages, so 80 gives 0.8, while 1.5 and 2 are plain factors clamped to 1.
// Missing, negative and non-finite volumes mean full volume; zero alone gives silence.
TEST(EffectiveVolumeTest, Rules) {
  struct Case {
    std::optional<double> volume;
    double gain;
  } cases[] = {{std::nullopt, 1}, {0.5, 0.5}, {1.5, 1}, {2, 1},        {80, 0.8},
               {150, 1},          {-3, 1},    {0, 0},   {INFINITY, 1}, {NAN, 1}};
  for (const Case& c : cases) {
    // The number -999 marks a missing volume in the failure message.
    EXPECT_EQ(effectiveVolume(c.volume), c.gain) << (c.volume ? *c.volume : -999);
  }
}

// Stores the clip's address, so the clip must outlive the returned input.
RenderInput audioInput(const Clip& clip) { return {&clip, 0, "/a/x.mp3", 0, std::nullopt}; }

TEST(AudioSegmentTest, ChainOfOneClip) {
  Clip placed = mediaClip("c", "m", 2.5, 1, 4);
  // Both the start and the in point are negative and must be raised to 0, leaving the length at 3
  // seconds.
  Clip early = mediaClip("c", "m", -1, -2, 3);
  // A start of 0.0005 s is 0.5 ms, which rounds up to a delay of 1.
  Clip faded = mediaClip("c", "m", 0.0005, 0, 4);
  faded.speed = 2;
  faded.audio = ClipAudio{AudioFade{1, "sCurve", 0.5}, std::nullopt};
  // The preset comes from presetId alone; the entry has neither a name nor an enabled flag.
  faded.effects = std::vector<json::Object>{json::Object{
      {"kind", "audio"}, {"params", json::Object{{"presetId", "gain"}, {"gainDb", 3.0}}}}};
  struct Case {
    std::string name;
    int input;
    Clip clip;
    double gain;
    std::string filter;
  } cases[] = {
      {"placed clip", 3, placed, 0.8,
       "[3:a]atrim=start=1.000:duration=4.000,asetpts=PTS-STARTPTS,volume=0.8000,adelay=delays="
       "2500:all=1[a0_timed]"},
      {"negative start and in", 0, early, 1,
       "[0:a]atrim=start=0.000:duration=3.000,asetpts=PTS-STARTPTS,volume=1.0000,adelay=delays=0:"
       "all=1[a0_timed]"},
      {"effects before fades, speed ignored, delay rounded", 1, faded, 1,
       "[1:a]atrim=start=0.000:duration=4.000,asetpts=PTS-STARTPTS,volume=1.0000,volume=3.00dB,"
       "afade=t=in:st=0:d=1.000:curve=hsin,adelay=delays=1:all=1[a0_timed]"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> filters, labels;
    // Leaves out the origin and sample rate, so the delay counts from the start of the timeline
    // and no resampling step is added. Fresh vectors in each round keep the label at a0, since its
    // number is the count of labels so far.
    appendAudioSegment(audioInput(c.clip), c.input, c.gain, filters, labels);
    EXPECT_THAT(filters, ElementsAreArray({c.filter})) << c.name;
    EXPECT_THAT(labels, ElementsAreArray({"a0_timed"})) << c.name;
  }
}

// A skipped segment must not leave a label behind either, because the mix would then name a stream
// that no filter produces.
TEST(AudioSegmentTest, NoLengthOrNoGainAddsNothing) {
  std::vector<std::string> filters, labels;
  const Clip empty = mediaClip("c", "m", 0, 0, 0);
  const Clip clip = mediaClip("c", "m", 0, 0, 2);
  appendAudioSegment(audioInput(empty), 0, 1, filters, labels);
  appendAudioSegment(audioInput(clip), 0, 0, filters, labels);
  EXPECT_THAT(filters, IsEmpty());
  EXPECT_THAT(labels, IsEmpty());
}

// A cut over a video clip with sound (v.mp4) and a music file (m.mp3), planned for its audio.
struct AudioCut {
  Cut cut;
  MediaFiles files;

  // Registers both files as having sound; a test that needs silent files clears withAudio
  // afterwards.
  AudioCut(std::vector<Track> tracks) {
    cut = cutOf(std::move(tracks), {mediaOf("mv"), mediaOf("mm")});
    files.paths = {{"mv", "/v/v.mp4"}, {"mm", "/a/m.mp3"}};
    files.withAudio = {"/v/v.mp4", "/a/m.mp3"};
  }

  // Plans the cut and returns its audio filters in plan order, leaving out the video ones.
  std::vector<std::string> audioFilters() const {
    auto args = planCutFFmpeg(cut, "/o.mp4", files.inputs());
    EXPECT_TRUE(args.has_value()) << args.error().message;
    std::vector<std::string> audio;
    // EXPECT_TRUE does not end the function, so this return keeps a failed plan from being
    // dereferenced.
    if (!args) return audio;
    for (const std::string& f : filtersOf(*args)) {
      // Segments read from an input's ":a" stream, and the mix ends in "[aout]"; these two marks
      // find both kinds.
      if (f.find(":a]") != std::string::npos || f.find("[aout]") != std::string::npos) {
        audio.push_back(f);
      }
    }
    return audio;
  }
};

// This clip runs from 0 to 4 seconds and sets the timeline length that the expected pad and trim
// repeat.
Track videoTrack() { return trackOf("video", {mediaClip("V", "mv", 0, 0, 4)}); }

// Starts at 1 second and lasts 2, hence delays=1000 and duration=2.000 in musicSegment.
Clip music(std::optional<double> volume = std::nullopt) {
  Clip clip = mediaClip("M", "mm", 1, 0, 2);
  clip.volume = volume;
  return clip;
}

// The music file is input 1 because the video file takes input 0; m is the position of the
// segment's label in the mix.
std::string musicSegment(int m, std::string_view gain) {
  return fmt::format(
      "[1:a]atrim=start=0.000:duration=2.000,asetpts=PTS-STARTPTS,volume={},adelay=delays=1000:"
      "all=1[a{}_timed]",
      gain, m);
}
// The gain is fixed at 1.0000, as appendAudioPass passes 1 for video clips.
std::string videoSegment(int input, int m) {
  return fmt::format(
      "[{}:a]atrim=start=0.000:duration=4.000,asetpts=PTS-STARTPTS,volume=1.0000,adelay=delays=0:"
      "all=1[a{}_timed]",
      input, m);
}
const std::string kMixOfTwo =
    "[a0_timed][a1_timed]amix=inputs=2:duration=longest:normalize=0,aformat=sample_fmts=fltp:"
    "channel_layouts=stereo,asetpts=N/SR/TB,apad=whole_dur=4.000000,atrim=duration=4.000000[aout]";
// With one label there is nothing to sum, so amix is left out and the finishing steps follow the
// segment directly.
std::string single(std::string_view label) {
  return fmt::format(
      "[{}]aformat=sample_fmts=fltp:channel_layouts=stereo,asetpts=N/SR/TB,apad=whole_dur=4.000000,"
      "atrim=duration=4.000000[aout]",
      label);
}

// Each case lists the expected audio filters in order, segments first and the mix last; an empty
// list means the plan has no sound. Segments from audio tracks are numbered before those from
// video clips, whatever their start times.
TEST(AudioPassTest, WhoIsHeard) {
  Track muted = trackOf("audio", {music()});
  muted.muted = true;
  Track silentTrack = trackOf("audio", {music()});
  silentTrack.volume = 0;
  Track hiddenTrack = trackOf("audio", {music()});
  hiddenTrack.hidden = true;
  // An audio track without clips is enough for soloing: it silences the other audio tracks but
  // leaves the video's own sound.
  Track solo = trackOf("audio", {}, "solo");
  solo.solo = true;
  Clip extracted = mediaClip("X", "mm", 0, 0, 4);
  // Names the clip from videoTrack as its source, so the copy replaces that clip's sound.
  extracted.extracted_from_clip_id = "V";
  Clip extractedMuted = extracted;
  // Only hidden clips are left out when extracted copies are indexed. A muted copy therefore still
  // silences the video and, being muted itself, leaves no sound at all.
  extractedMuted.muted = true;
  Clip extractedByMedia = mediaClip("X", "mm", 0, 0, 4);
  extractedByMedia.extracted_from_media_id = "mv";
  Clip extractedHidden = extracted;
  extractedHidden.hidden = true;
  // When another track is soloed this track is not audible, so its copy is not indexed and the
  // video keeps its sound.
  Track extractedOnOtherTrack = trackOf("audio", {extracted}, "other");
  Clip unlinked = music();
  // An empty clip id must not match the empty extracted ids of ordinary music, or the video would
  // lose its sound.
  Track videoWithoutId = trackOf("video", {mediaClip("", "mv", 0, 0, 4)});

  struct Case {
    std::string name;
    std::vector<Track> tracks;
    std::vector<std::string> filters;
  } cases[] = {
      {"music volume 150 plays at 1",
       {videoTrack(), trackOf("audio", {music(150)})},
       {musicSegment(0, "1.0000"), videoSegment(0, 1), kMixOfTwo}},
      {"music volume 0.5",
       {videoTrack(), trackOf("audio", {music(0.5)})},
       {musicSegment(0, "0.5000"), videoSegment(0, 1), kMixOfTwo}},
      {"muted, silent or hidden tracks add nothing",
       {videoTrack(), muted, silentTrack, hiddenTrack},
       {videoSegment(0, 0), single("a0_timed")}},
      {"soloing another audio track keeps the video's own sound",
       {videoTrack(), trackOf("audio", {music()}), solo},
       {videoSegment(0, 0), single("a0_timed")}},
      {"an extracted copy replaces the video's sound",
       {videoTrack(), trackOf("audio", {extracted})},
       {"[1:a]atrim=start=0.000:duration=4.000,asetpts=PTS-STARTPTS,volume=1.0000,adelay=delays=0:"
        "all=1[a0_timed]",
        single("a0_timed")}},
      {"a muted extracted copy still replaces it, leaving silence",
       {videoTrack(), trackOf("audio", {extractedMuted})},
       {}},
      {"extracted by media id",
       {videoTrack(), trackOf("audio", {extractedByMedia})},
       {"[1:a]atrim=start=0.000:duration=4.000,asetpts=PTS-STARTPTS,volume=1.0000,adelay=delays=0:"
        "all=1[a0_timed]",
        single("a0_timed")}},
      {"a hidden extracted copy does not",
       {videoTrack(), trackOf("audio", {extractedHidden})},
       {videoSegment(0, 0), single("a0_timed")}},
      {"a copy on a track the solo silences does not",
       {videoTrack(), extractedOnOtherTrack, solo},
       {videoSegment(0, 0), single("a0_timed")}},
      {"audio tracks are numbered first whatever the starts",
       {videoTrack(), trackOf("audio", {unlinked})},
       {musicSegment(0, "1.0000"), videoSegment(0, 1), kMixOfTwo}},
      {"a video clip without id keeps its sound beside unlinked music",
       {videoWithoutId, trackOf("audio", {unlinked})},
       {musicSegment(0, "1.0000"), videoSegment(0, 1), kMixOfTwo}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(AudioCut(c.tracks).audioFilters(), ElementsAreArray(c.filters)) << c.name;
  }
}

TEST(AudioPassTest, SilentFilesAndZeroVolumeClipsTakeNoInputOrSound) {
  AudioCut ac({videoTrack(), trackOf("audio", {music(0)})});
  // Now neither file reports sound, and the music has zero volume as well.
  ac.files.withAudio.clear();
  auto args = planCutFFmpeg(ac.cut, "/o.mp4", ac.files.inputs());
  ASSERT_TRUE(args.has_value()) << args.error().message;
  // The one remaining input is the video file; music that cannot be heard must not be opened.
  EXPECT_EQ(std::count(args->begin(), args->end(), "-i"), 1);
  EXPECT_THAT(*args, Not(Contains("[aout]")));
  EXPECT_THAT(argAfter(*args, "-filter_complex"), Not(HasSubstr("aout")));
}

// Both clips use the same file, yet two probes are expected: the count follows the clips, not the
// files.
TEST(AudioPassTest, ProbeAskedOncePerVideoClip) {
  Cut cut =
      cutOf({trackOf("video", {mediaClip("a", "mv", 0, 0, 1), mediaClip("b", "mv", 1, 0, 1)})},
            {mediaOf("mv")});
  int probes = 0;
  MediaFiles files;
  files.paths = {{"mv", "/v/v.mp4"}};
  CutRenderInputs inputs = files.inputs();
  // The comma operator counts the call and then answers true. The counter is captured by
  // reference, so it has to outlive the inputs.
  inputs.hasAudio = [&](const std::string&) { return ++probes, true; };
  ASSERT_TRUE(planCutFFmpeg(cut, "/o.mp4", inputs).has_value());
  EXPECT_EQ(probes, 2);
}

}  // namespace
}  // namespace dr
