/*
 * Checks how a cut, its output format and its media resolver become an FFmpeg argument list,
 * mostly by comparing exact filter text. The first half drives planCutFFmpeg from end to end and
 * then the small time and format helpers. The second half takes the staged route: layoutCut lays
 * out the pieces, planCut or planPart turns the whole or one window into an FFmpegPlan, and
 * planArguments writes the options. MediaFiles stands in for the file system, so the paths need
 * not exist. Inside dr the name testing means dr::testing, so the GoogleTest names need a leading
 * "::".
 */
#include "planner/planner.h"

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
using testing::formatOf;
using ::testing::HasSubstr;
using testing::mediaClip;
using testing::MediaFiles;
using testing::mediaOf;
using ::testing::Not;
using ::testing::StartsWith;
using testing::textClip;
using testing::trackOf;

// Three clips on video, text and audio tracks: the document every frame test starts from.
struct WorkedExample {
  Cut cut;
  MediaFiles files;

  WorkedExample() {
    Clip text = textClip("T", 1, 2, "Hello");
    // The size is given in the cut's own units and scaled to the output height: 48 comes out as
    // fontsize=108 at 1080 lines, a factor of 2.25.
    text.text->Set("style", json::Object{{"fontSize", 48.0}});
    // The numbers are start, in point and duration in seconds. At 30 fps clip A fills frames 0 to
    // 120, the gap 120 to 150 and clip B 150 to 240, while the music runs for all 8 s. Many
    // expected values below derive from these.
    cut = cutOf({trackOf("video", {mediaClip("A", "m1", 0, 2, 4), mediaClip("B", "m2", 5, 0, 3)}),
                 trackOf("text", {text}), trackOf("audio", {mediaClip("M", "m3", 0, 0, 8)})},
                {mediaOf("m1"), mediaOf("m2"), mediaOf("m3")});
    files.paths = {{"m1", "/v/a.mp4"}, {"m2", "/v/b.mov"}, {"m3", "/a/m.mp3"}};
    // Only a.mp4 has sound, so clip B adds no audio chain. The music is mixed without being listed
    // here, because it sits on an audio track.
    files.withAudio = {"/v/a.mp4"};
  }
};

TEST(PlanCutFFmpegTest, WorkedExampleComesOutExactly) {
  WorkedExample ex;
  // The order is part of the expectation: the video pieces in time order, their concat, the text
  // on top, then the audio segments and the mix. The music is a0 although it is input 2, since
  // audio tracks go into the mix before the sound of video clips.
  const std::vector<std::string> chains = {
      "[0:v]trim=start=2.000:duration=4.000,setpts=PTS-STARTPTS[v0_trimmed]",
      "[v0_trimmed]scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080:(iw-ow)*"
      "0.500000:(ih-oh)*0.500000,setsar=1,fps=30,format=yuv420p[v0_scaled]",
      "[v0_scaled]tpad=stop_mode=clone:stop=-1,trim=end_frame=120,setpts=PTS-STARTPTS[v0_timed]",
      "color=c=black:s=1920x1080:r=30,trim=end_frame=30,format=yuv420p[v1_gap]",
      "[1:v]trim=start=0.000:duration=3.000,setpts=PTS-STARTPTS[v1_trimmed]",
      "[v1_trimmed]scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080:(iw-ow)*"
      "0.500000:(ih-oh)*0.500000,setsar=1,fps=30,format=yuv420p[v1_scaled]",
      "[v1_scaled]tpad=stop_mode=clone:stop=-1,trim=end_frame=90,setpts=PTS-STARTPTS[v1_timed]",
      "[v0_timed][v1_gap][v1_timed]concat=n=3:v=1:a=0[outv]",
      "[outv]drawtext=text='Hello':fontsize=108:fontcolor=white:x=(w*0.5000-text_w/2):y=(h*0."
      "5000-text_h/2):enable='gte(t,1.000000)*lt(t,3.000000)'[outv_text_0]",
      "[2:a]atrim=start=0.000:duration=8.000,asetpts=PTS-STARTPTS,volume=1.0000,adelay=delays=0:"
      "all=1[a0_timed]",
      "[0:a]atrim=start=2.000:duration=4.000,asetpts=PTS-STARTPTS,volume=1.0000,adelay=delays=0:"
      "all=1[a1_timed]",
      "[a0_timed][a1_timed]amix=inputs=2:duration=longest:normalize=0,aformat=sample_fmts=fltp:"
      "channel_layouts=stereo,asetpts=N/SR/TB,apad=whole_dur=8.000000,"
      "atrim=duration=8.000000[aout]",
  };
  std::string graph;
  // FFmpeg separates chains with ";", so the separator goes in front of each chain except the
  // first and none is left at the end.
  for (const std::string& chain : chains) graph += (graph.empty() ? "" : ";") + chain;
  // clang-format off
  const std::vector<std::string> expected = {
      "-y",
      "-protocol_whitelist", "file", "-f", "mov", "-i", "/v/a.mp4",
      "-protocol_whitelist", "file", "-f", "mov", "-i", "/v/b.mov",
      "-protocol_whitelist", "file", "-f", "mp3", "-i", "/a/m.mp3",
      "-filter_complex", graph,
      "-map", "[outv_text_0]", "-map", "[aout]",
      "-c:v", "h264_videotoolbox", "-allow_sw", "1", "-pix_fmt", "yuv420p", "-b:v", "25M",
      "-r", "30", "-movflags", "+faststart", "-s", "1920x1080",
      "-c:a", "aac", "-b:a", "128k",
      "/out/cut.mp4"};
  // clang-format on

  auto args = planCutFFmpeg(ex.cut, "/out/cut.mp4", ex.files.inputs());

  // A fatal assertion is needed here, because the lines below dereference the result, which is
  // invalid when it holds an error.
  ASSERT_TRUE(args.has_value()) << args.error().message;
  // filtersOf cuts the graph at each ";", so a mismatch shows up as a single chain. The next check
  // then pins the whole graph and its place among the options.
  EXPECT_THAT(filtersOf(*args), ElementsAreArray(chains));
  EXPECT_THAT(*args, ElementsAreArray(expected));
}

TEST(PlanCutFFmpegTest, FailuresInTheOrderTheChecksRun) {
  // 0.01 s at 30 fps is 0.3 of a frame and rounds to 0, so this clip has a positive duration and
  // still yields no picture.
  const Clip shortClip = mediaClip("s", "m1", 0, 0, 0.01);
  // Four seconds long, but hidden, so it must not count towards the timeline's duration.
  Clip hidden = mediaClip("h", "m1", 0, 0, 4);
  hidden.hidden = true;
  Cut noTimeline;
  // Several cases hold more than one problem, and the message shows which check runs first. With
  // the audio track listed before the video track, the refused m9 is reported and the missing
  // "gone" is not. The clip at -5 s lasting 3 s ends at -2 s, which leaves nothing to render.
  struct Case {
    std::string name;
    Cut cut;
    std::string message;
  } cases[] = {
      {"no timeline", noTimeline, "cut timeline is missing"},
      {"only hidden clips", cutOf({trackOf("video", {hidden})}, {mediaOf("m1")}),
       "timeline has no renderable duration"},
      {"clip ends before 0",
       cutOf({trackOf("video", {mediaClip("a", "m1", -5, 0, 3)})}, {mediaOf("m1")}),
       "timeline has no renderable duration"},
      {"media missing",
       cutOf({trackOf("video", {mediaClip("a\"1", "gone", 0, 0, 4)})}, {mediaOf("m1")}),
       "cannot export: clip \"a\\\"1\" references media \"gone\" that is missing from the cut"},
      {"video file refused",
       cutOf({trackOf("video", {mediaClip("a", "m9", 0, 0, 4)})}, {mediaOf("m9")}),
       "failed to access video file m9: source m9 needs a local file"},
      {"audio file refused, reported in track order",
       cutOf({trackOf("audio", {mediaClip("x", "m9", 0, 0, 4)}),
              trackOf("video", {mediaClip("a", "gone", 0, 0, 4)})},
             {mediaOf("m9")}),
       "failed to access audio file m9: source m9 needs a local file"},
      {"only text and audio",
       cutOf({trackOf("text", {textClip("t", 0, 2, "Hi")}),
              trackOf("audio", {mediaClip("x", "m1", 0, 0, 4)})},
             {mediaOf("m1")}),
       "no video clips found in timeline"},
      {"overlap across tracks",
       cutOf({trackOf("video", {mediaClip("a", "m1", 0, 0, 4)}),
              trackOf("video", {mediaClip("b", "m1", 3.5, 0, 2)}, "v2")},
             {mediaOf("m1")}),
       "video clips overlap between 3.500s and 4.000s across visible video tracks; hide or move "
       "one before exporting"},
      {"no clip yields a frame", cutOf({trackOf("video", {shortClip})}, {mediaOf("m1")}),
       "no renderable video clips found in timeline"},
      {"a start beyond any frame number",
       cutOf({trackOf("video", {mediaClip("a", "m1", 1e300, 0, 4)})}, {mediaOf("m1")}),
       "no renderable video clips found in timeline"},
  };
  // m9 is deliberately absent. The cases that use it have a media entry in the cut, so they get
  // past that lookup and fail in the resolver, whose text ends up inside the planner's message.
  MediaFiles files;
  files.paths = {{"m1", "/v/a.mp4"}};
  for (const Case& c : cases) {
    auto args = planCutFFmpeg(c.cut, "/o.mp4", files.inputs());
    // Reading error() from a successful result is invalid, so an unexpected success ends the test
    // here and the remaining cases do not run.
    ASSERT_FALSE(args.has_value()) << c.name;
    EXPECT_EQ(args.error().message, c.message) << c.name;
  }
}

TEST(PlanCutFFmpegTest, OutputFormatDefaultsAndFrameRate) {
  struct Case {
    std::string name;
    // Width and height are replaced together: 1280 by 0 becomes 1920x1080, not 1280x1080. A frame
    // rate of 0 or below becomes 30.
    std::optional<VideoFormat> format;
    std::int64_t fps;
    std::string size;
    std::string rate;
  } cases[] = {
      {"no format", std::nullopt, 30, "1920x1080", "30"},
      {"height 0 replaces both", formatOf(1280, 0), 30, "1920x1080", "30"},
      {"own size", formatOf(320, 180), 25, "320x180", "25"},
      {"fps 0 means 30", formatOf(640, 360), 0, "640x360", "30"},
      {"negative fps means 30", std::nullopt, -5, "1920x1080", "30"},
  };
  MediaFiles files;
  files.paths = {{"m1", "/v/a.mp4"}};
  for (const Case& c : cases) {
    Cut cut = cutOf({trackOf("video", {mediaClip("a", "m1", 0, 0, 2)})}, {mediaOf("m1")}, c.fps);
    // Set after cutOf, so that the nullopt cases clear whatever format the builder may have filled
    // in.
    cut.data.format = c.format;
    auto args = planCutFFmpeg(cut, "/o.mp4", files.inputs());
    ASSERT_TRUE(args.has_value()) << c.name << ": " << args.error().message;
    EXPECT_EQ(argAfter(*args, "-s"), c.size) << c.name;
    EXPECT_EQ(argAfter(*args, "-r"), c.rate) << c.name;
    // The rate must reach the filters as well as the output option. The trailing comma makes the
    // match end at the number, so "fps=30" cannot match a longer one.
    EXPECT_THAT(argAfter(*args, "-filter_complex"), HasSubstr("fps=" + c.rate + ",")) << c.name;
  }
}

TEST(PlanCutFFmpegTest, OnlyVisibleClipsTakeInputs) {
  // The media "missing" has no entry in the cut, so looking it up for any of these clips would
  // fail the plan. Success therefore shows that they were passed over.
  Clip hidden = mediaClip("h", "missing", 0, 0, 9);
  hidden.hidden = true;
  // This track would stretch the timeline to 20 s if hidden tracks counted. The tail checked below
  // is only one second long, so they do not.
  Track hiddenTrack = trackOf("video", {mediaClip("x", "missing", 0, 0, 20)}, "hv");
  hiddenTrack.hidden = true;
  Cut cut = cutOf({trackOf("video", {mediaClip("a", "m1", 0, 0, 2), hidden}), hiddenTrack,
                   trackOf("effects", {mediaClip("e", "missing", 0, 0, 3)})},
                  {mediaOf("m1")});
  MediaFiles files;
  files.paths = {{"m1", "/v/a.mp4"}};

  auto args = planCutFFmpeg(cut, "/o.mp4", files.inputs());

  ASSERT_TRUE(args.has_value()) << args.error().message;
  // Only clip a is opened. The clip on the "effects" track lengthens the timeline but takes no
  // input of its own.
  EXPECT_EQ(std::count(args->begin(), args->end(), "-i"), 1);
  // The "effects" track extends the timeline to 3 s: a tail of one second.
  EXPECT_THAT(filtersOf(*args),
              Contains("color=c=black:s=1920x1080:r=30,trim=end_frame=30,format=yuv420p[v_tail]"));
}

TEST(PlanCutFFmpegTest, SharedMediaResolvesOnceButTakesTwoInputs) {
  Cut cut =
      cutOf({trackOf("video", {mediaClip("a", "m1", 0, 0, 2), mediaClip("b", "m1", 2, 0, 2)})},
            {mediaOf("m1")});
  MediaFiles files;
  files.paths = {{"m1", "/v/a.mp4"}};

  // With localOnly off, the protocol whitelist and the forced format disappear from the inputs,
  // which leaves the bare "-i" pairs compared below.
  auto args = planCutFFmpeg(cut, "/o.mp4", files.inputs(/*localOnly=*/false));

  ASSERT_TRUE(args.has_value()) << args.error().message;
  // The counter is held by a shared_ptr that the resolver lambda captured, so calls made through
  // the returned inputs are still visible here. Two clips of one media cost one resolver call but
  // two inputs.
  EXPECT_EQ(*files.resolveCalls, 1);
  const std::vector<std::string> head(args->begin(), args->begin() + 5);
  EXPECT_THAT(head, ElementsAreArray({"-y", "-i", "/v/a.mp4", "-i", "/v/a.mp4"}));
}

TEST(PlanCutFFmpegTest, FirstMediaEntryWithAnIdWins) {
  // Both entries have the id m1 and differ only in their URL. The resolver knows both URLs, so
  // picking the second entry would give a wrong path rather than an error.
  Cut cut = cutOf({trackOf("video", {mediaClip("a", "m1", 0, 0, 2)})},
                  {mediaOf("m1", "first"), mediaOf("m1", "second")});
  MediaFiles files;
  files.paths = {{"first", "/v/first.mp4"}, {"second", "/v/second.mp4"}};

  auto args = planCutFFmpeg(cut, "/o.mp4", files.inputs());

  ASSERT_TRUE(args.has_value()) << args.error().message;
  EXPECT_EQ(argAfter(*args, "-i"), "/v/first.mp4");
}

TEST(PlanCutFFmpegTest, NoAudioMeansNoAudioOptions) {
  Cut cut = cutOf({trackOf("video", {mediaClip("a", "m1", 0, 0, 2)})}, {mediaOf("m1")});
  MediaFiles files;
  // The path is left out of withAudio, so the clip is planned as having no sound, and there is no
  // audio track either.
  files.paths = {{"m1", "/v/silent.mp4"}};

  auto args = planCutFFmpeg(cut, "/o.mp4", files.inputs());

  ASSERT_TRUE(args.has_value()) << args.error().message;
  // A "-map" of a label that no chain produces makes FFmpeg fail, so the map and the audio encoder
  // options have to vanish together, with the output path still last.
  EXPECT_THAT(*args, Not(Contains("[aout]")));
  EXPECT_THAT(*args, Not(Contains("-c:a")));
  EXPECT_EQ(args->back(), "/o.mp4");
}

TEST(PlanCutFFmpegTest, OverlapOfOneMillisecondPasses) {
  // Clip a ends at 4 s and b starts at 3.999 s, an overlap of 0.001 s that is tolerated, unlike
  // the half second in the failure cases above.
  Cut cut = cutOf({trackOf("video", {mediaClip("a", "m1", 0, 0, 4)}),
                   trackOf("video", {mediaClip("b", "m1", 3.999, 0, 2)}, "v2")},
                  {mediaOf("m1")});
  MediaFiles files;
  files.paths = {{"m1", "/v/a.mp4"}};

  EXPECT_TRUE(planCutFFmpeg(cut, "/o.mp4", files.inputs()).has_value());
}

TEST(PlanCutFFmpegTest, SeekedInputsKeepTheirFilesClock) {
  WorkedExample ex;
  (*ex.cut.data.timeline->tracks)[2].clips->front().in = 1.5;  // the music starts inside too
  CutRenderInputs inputs = ex.files.inputs();
  // Each input then starts at its clip's in point instead of being decoded from the beginning.
  // "-ss" shifts the timestamps to start near 0, and an equal "-itsoffset" moves them back, so
  // trim=start=2.000 still means 2 s into the file.
  inputs.seekInputs = true;

  auto args = planCutFFmpeg(ex.cut, "/o.mp4", inputs);

  ASSERT_TRUE(args.has_value()) << args.error().message;
  // One "-y", ten arguments for each of the two seeked inputs and six for b.mov make 27. Clip B
  // has an in point of 0 and gets no seek options.
  const std::vector<std::string> head(args->begin(), args->begin() + 27);
  // clang-format off
  EXPECT_THAT(head, ElementsAreArray({
      "-y",
      "-ss", "2.000000", "-itsoffset", "2.000000", "-protocol_whitelist", "file", "-f", "mov",
      "-i", "/v/a.mp4",
      "-protocol_whitelist", "file", "-f", "mov", "-i", "/v/b.mov",
      "-ss", "1.500000", "-itsoffset", "1.500000", "-protocol_whitelist", "file", "-f", "mp3",
      "-i", "/a/m.mp3"}));
  // clang-format on
  // The chains read the files' own times, as when the files are read from their start.
  const std::vector<std::string> chains = filtersOf(*args);
  // The start follows the new in point of 1.5 s while the duration stays 8 s, because moving the
  // in point does not shorten the clip.
  EXPECT_THAT(chains, Contains("[2:a]atrim=start=1.500:duration=8.000,asetpts=PTS-STARTPTS,volume="
                               "1.0000,adelay=delays=0:all=1[a0_timed]"));
  EXPECT_THAT(chains,
              Contains("[0:v]trim=start=2.000:duration=4.000,setpts=PTS-STARTPTS[v0_trimmed]"));
  EXPECT_THAT(chains, Contains("[0:a]atrim=start=2.000:duration=4.000,asetpts=PTS-STARTPTS,volume="
                               "1.0000,adelay=delays=0:all=1[a1_timed]"));
}

TEST(PlanCutFFmpegTest, TransitionsAreNotRendered) {
  WorkedExample ex;
  // Planned before the transition is added to the same cut, so that the transition is the only
  // difference between the two results.
  auto plain = planCutFFmpeg(ex.cut, "/o.mp4", ex.files.inputs());
  Track& video = (*ex.cut.data.timeline->tracks)[0];
  video.transitions = std::vector<Transition>{{.id = "x",
                                               .type = "crossDissolve",
                                               .at = 4,
                                               .duration = 1,
                                               .from_clip_id = "A",
                                               .to_clip_id = "B",
                                               .params = std::nullopt}};
  auto withTransition = planCutFFmpeg(ex.cut, "/o.mp4", ex.files.inputs());
  ASSERT_TRUE(plain.has_value() && withTransition.has_value());
  // The whole argument list is compared, so a transition may change neither the filters nor the
  // timing nor the inputs.
  EXPECT_EQ(*withTransition, *plain);
}

TEST(PlanCutFFmpegTest, UnknownExtensionLeavesTheFormatToFFmpeg) {
  Cut cut = cutOf({trackOf("video", {mediaClip("a", "m1", 0, 0, 2)})}, {mediaOf("m1")});
  MediaFiles files;
  // For an extension outside the known list "-f" is left out and FFmpeg probes the container, but
  // the protocol whitelist stays.
  files.paths = {{"m1", "/v/clip.mkv"}};

  auto args = planCutFFmpeg(cut, "/o.mp4", files.inputs());

  ASSERT_TRUE(args.has_value()) << args.error().message;
  const std::vector<std::string> head(args->begin(), args->begin() + 5);
  EXPECT_THAT(head, ElementsAreArray({"-y", "-protocol_whitelist", "file", "-i", "/v/clip.mkv"}));
}

TEST(DesktopInputFormatTest, ByExtension) {
  // The match ignores case and looks only at the last path component: the dot in "/a.d/file"
  // belongs to a directory. An empty result means that no format is forced.
  struct Case {
    std::string path;
    std::string format;
  } cases[] = {
      {"/a/b.mp4", "mov"},
      {"/a/b.MOV", "mov"},
      {"/a/b.m4a", "mov"},
      {"/a/b.webm", "matroska"},
      {"/a/b.mp3", "mp3"},
      {"/a/b.aac", "aac"},
      {"/a/b.Wav", "wav"},
      {"/a/b.mkv", ""},
      {"/a.d/file", ""},
      {"/a/noext", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(desktopInputFormat(c.path), c.format) << c.path;
}

TEST(ClipTimeTest, DurationAndFrames) {
  struct Case {
    // A positive duration wins; otherwise the length is out minus in, never below 0. So {0, 1,
    // 3.5} gives 2.5, and {-1, 3, 1}, where out comes before in, gives 0.
    double duration, in, out;
    double expected;
  } durations[] = {{4, 0, 0, 4}, {0, 1, 3.5, 2.5}, {-1, 3, 1, 0}, {0, 2, 2, 0}};
  for (const Case& c : durations) {
    Clip clip;
    clip.duration = c.duration;
    clip.in = c.in;
    clip.out = c.out;
    EXPECT_EQ(clipDuration(clip), c.expected) << c.duration << " " << c.in << " " << c.out;
  }
  // Times round to the nearest frame, with halves going away from zero: 0.05 s is 1.5 frames and
  // gives 2, -0.05 s gives -2, and 0.0166 s is 0.498 and gives 0. A time too large for the integer
  // type is held at INT64_MAX, since converting it directly would be undefined.
  struct FrameCase {
    double seconds;
    std::int64_t fps, frame;
  } frames[] = {{0.0166, 30, 0}, {0.05, 30, 2},   {0.01, 30, 0},
                {2, 30, 60},     {-0.05, 30, -2}, {1e300, 30, INT64_MAX}};
  for (const FrameCase& c : frames) {
    EXPECT_EQ(frameAt(c.seconds, c.fps), c.frame) << c.seconds << " s at " << c.fps;
  }
}

}  // namespace
}  // namespace dr

namespace dr {
namespace {

// Keeps the order of the inputs, so a path's position in the result is the number the filters use
// for it, as in [0:v].
std::vector<std::string> pathsOf(const FFmpegPlan& plan) {
  std::vector<std::string> paths;
  for (const PlanInput& input : plan.inputs) paths.push_back(input.path);
  return paths;
}

TEST(PlanCutTest, TheLayoutCarriesTheTimelinesPieces) {
  WorkedExample ex;
  auto layout = layoutCut(ex.cut, ex.files.inputs());
  ASSERT_TRUE(layout.has_value()) << layout.error().message;
  EXPECT_EQ(layout->totalFrames, 240);
  // Clip A, the gap and clip B. The gap is a piece of its own that carries no clip, which is how
  // it is told apart below.
  ASSERT_EQ(layout->pieces.size(), 3u);
  EXPECT_EQ(layout->pieces[1].startFrame, 120);
  EXPECT_FALSE(layout->pieces[1].clip);
  EXPECT_EQ(layout->videoClips, 2u);
  EXPECT_TRUE(layout->hasAudio);
  // Listed in mix order, music first, and not in the order in which the files are opened.
  EXPECT_THAT(layout->soundSources, ElementsAreArray({"/a/m.mp3", "/v/a.mp4"}));
  const FFmpegPlan plan = planPart(*layout, "/out/cut.mp4", ex.files.inputs());
  // Position 19 follows "-y" and three inputs of six arguments each. Given a graph path,
  // planArguments names that file through the script option instead of placing the graph on the
  // command line.
  EXPECT_EQ(planArguments(plan, "/w/graph")[19], "-filter_complex_script");
}

TEST(PlanCutTest, AVideoWindowPlansItsPiecesOnTheTimelinesClock) {
  WorkedExample ex;
  const CutRenderInputs inputs = ex.files.inputs();
  // The end frame is exclusive: this window stops at 150 and the next one starts there, so no
  // frame is rendered twice or lost.
  const PlanScope first{PlanScope::Part::kVideoWindow, 0, 150};
  auto plan = planCut(ex.cut, "/w/0.mp4", inputs, first);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_THAT(pathsOf(*plan), ElementsAreArray({"/v/a.mp4"}));
  ASSERT_EQ(plan->filters.size(), 8u);
  EXPECT_EQ(plan->filters[3],
            "color=c=black:s=1920x1080:r=30,trim=end_frame=30,format=yuv420p[v1_gap]");
  EXPECT_EQ(plan->filters[4], "[v0_timed][v1_gap]concat=n=2:v=1:a=0[outv]");
  // The frames are renumbered from the window's first frame on the timeline before the text is
  // drawn, because drawtext's enable expression compares t with timeline seconds. The last filter
  // numbers them from 0 again for the window's own file.
  EXPECT_EQ(plan->filters[5], "[outv]settb=1/30,setpts=N+0[outv_window]");
  EXPECT_THAT(plan->filters[6], HasSubstr("[outv_window]drawtext=text='Hello':"));
  EXPECT_EQ(plan->filters[7], "[outv_text_0]settb=1/30,setpts=N[vwin]");
  EXPECT_THAT(plan->maps, ElementsAreArray({"[vwin]"}));
  // The timeline does have sound, but a video window leaves it out entirely; sound is planned by
  // audio windows.
  EXPECT_FALSE(plan->hasAudio);
  EXPECT_TRUE(plan->output.audioEncoder.empty());

  // The second window reads only its clip, numbered from 0, and shows no text.
  const PlanScope second{PlanScope::Part::kVideoWindow, 150, 240};
  plan = planCut(ex.cut, "/w/1.mp4", inputs, second);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  // b.mov becomes input 0 of this plan, while its labels keep the v1 they have in the whole cut.
  // The text shows from 1 s to 3 s and the window covers 5 s to 8 s, so no drawtext appears. A
  // single piece passes through null instead of concat.
  EXPECT_THAT(pathsOf(*plan), ElementsAreArray({"/v/b.mov"}));
  EXPECT_THAT(plan->filters,
              ElementsAreArray({
                  "[0:v]trim=start=0.000:duration=3.000,setpts=PTS-STARTPTS[v1_trimmed]",
                  "[v1_trimmed]scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:"
                  "1080:(iw-ow)*0.500000:(ih-oh)*0.500000,setsar=1,fps=30,format=yuv420p"
                  "[v1_scaled]",
                  "[v1_scaled]tpad=stop_mode=clone:stop=-1,trim=end_frame=90,setpts=PTS-"
                  "STARTPTS[v1_timed]",
                  "[v1_timed]null[outv]",
                  "[outv]settb=1/30,setpts=N+150[outv_window]",
                  "[outv_window]settb=1/30,setpts=N[vwin]",
              }));
}

TEST(PlanCutTest, ASoundWindowMixesTheClipsThatSoundInItAndKeepsItsSamples) {
  WorkedExample ex;
  const CutRenderInputs inputs = ex.files.inputs();
  // Frames 120 to the end: 4 s to 8 s, the music and the first clip's sound (its tail).
  auto plan = planCut(ex.cut, "/w/s.wav", inputs, {PlanScope::Part::kAudioWindow, 120, 240});
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  // The inputs follow the timeline's video clips first, but the mix still starts with the music,
  // which is why a0 reads from [1:a] below.
  EXPECT_THAT(pathsOf(*plan), ElementsAreArray({"/v/a.mp4", "/a/m.mp3"}));
  EXPECT_THAT(plan->maps, ElementsAreArray({"[aout]"}));
  ASSERT_EQ(plan->filters.size(), 3u);
  // Each segment reaches the mix at the render's rate.
  EXPECT_EQ(plan->filters[0],
            "[1:a]atrim=start=0.000:duration=8.000,asetpts=PTS-STARTPTS,volume=1.0000,adelay="
            "delays=0:all=1,aformat=sample_rates=48000[a0_timed]");
  // The mix is padded to the end at 8 s, 384000 samples at 48000 Hz, and then cut from 4 s, sample
  // 192000. Cutting by sample number instead of by seconds lets neighbouring windows meet without
  // a gap or a repeated sample.
  EXPECT_EQ(plan->filters[2],
            "[a0_timed][a1_timed]amix=inputs=2:duration=longest:normalize=0,aformat=sample_fmts="
            "fltp:sample_rates=48000:channel_layouts=stereo,asetpts=N/SR/TB,apad=whole_len="
            "384000,atrim=start_sample=192000:end_sample=384000,asetpts=PTS-STARTPTS[aout]");

  // A window late in a timeline mixes from its earliest clip (the music, 6 s to 14 s: the
  // origin is 6 s) and runs on to the timeline's end; one where nothing sounds is silent.
  Cut late = ex.cut;
  (*late.data.timeline->tracks)[2].clips->front().start = 6;
  // Frames 300 to 420 are 10 s to 14 s. Measured from the origin at 6 s that is 4 s to 8 s, hence
  // samples 192000 to 384000, and the music needs no delay.
  plan = planCut(late, "/w/s.wav", inputs, {PlanScope::Part::kAudioWindow, 300, 420});
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_THAT(pathsOf(*plan), ElementsAreArray({"/a/m.mp3"}));
  EXPECT_THAT(plan->filters.front(), HasSubstr("adelay=delays=0:all=1,aformat="));
  EXPECT_THAT(plan->filters.back(),
              HasSubstr("apad=whole_len=384000,atrim=start_sample=192000:end_sample=384000,"));
  (*late.data.timeline->tracks)[2].clips->front().start = 20;
  // The music now starts at 20 s, after the window's end at 14 s, and a.mp4's clip ended long
  // before it. The window still has to deliver its full 4 s, so it becomes 192000 samples of
  // generated silence with no inputs.
  plan = planCut(late, "/w/s.wav", inputs, {PlanScope::Part::kAudioWindow, 300, 420});
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_TRUE(plan->inputs.empty());
  EXPECT_THAT(plan->filters,
              ElementsAreArray({"anullsrc=r=48000:cl=stereo,atrim=end_sample=192000,aformat="
                                "sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo"
                                "[aout]"}));
}

// The worked example's files as the media probe finds them: 20 s of 30 fps picture each, the
// first with sound.
CutRenderInputs describedInputs(const WorkedExample& ex) {
  CutRenderInputs inputs = ex.files.inputs();
  inputs.seekInputs = true;
  // Takes a batch of paths and answers with facts by path: whether there is sound, and the time of
  // the last frame. For 20 s at 30 fps that frame begins at 20 - 1/30, about 19.967 s.
  inputs.describe = [](const std::vector<std::string>& paths) {
    std::map<std::string, MediaFacts> facts;
    for (const std::string& path : paths) facts[path] = {path == "/v/a.mp4", 20 - 1.0 / 30};
    return facts;
  };
  return inputs;
}

TEST(PlanCutTest, AClipPastItsSourcesEndIsBlackAndSilent) {
  WorkedExample ex;
  (*ex.cut.data.timeline->tracks)[0].clips->front().in = 20.5;
  // Clip A now begins at 20.5 s, beyond the last frame at about 19.967 s, so it has no picture or
  // sound to give. Its 120 frames and the 30 of the gap merge into one black piece of 150.
  auto plan = planCut(ex.cut, "/o.mp4", describedInputs(ex));
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  // Clip A's frames are black like the gap after them; its sound is not mixed.
  EXPECT_EQ(plan->filters[0],
            "color=c=black:s=1920x1080:r=30,trim=end_frame=150,format=yuv420p[v1_gap]");
  EXPECT_THAT(filterGraph(*plan), Not(HasSubstr("[0:v]")));
  EXPECT_THAT(filterGraph(*plan), Not(HasSubstr("[0:a]")));
  // Only the music is left to mix, and a single segment goes straight to aformat without amix.
  EXPECT_THAT(plan->filters.back(), StartsWith("[a0_timed]aformat="));
}

TEST(PlanCutTest, AWindowBeginsInsideAClipOnItsClock) {
  WorkedExample ex;
  const CutRenderInputs inputs = describedInputs(ex);
  auto layout = layoutCut(ex.cut, inputs);
  ASSERT_TRUE(layout.has_value()) << layout.error().message;
  // A window may begin inside a clip only once the clip's frame times are known, so layoutCut
  // leaves splitEnd at 0 and allowSplits raises it.
  ASSERT_EQ(layout->pieces[0].splitEnd, 0) << "no split before the clip's frames are known";
  // With 100 as the limit, clip A with its 120 frames is offered and clip B with 90 is not.
  const std::vector<SplitCandidate> candidates = splitCandidates(*layout, 100);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].clip, 0u);
  EXPECT_EQ(candidates[0].path, "/v/a.mp4");
  EXPECT_EQ(candidates[0].in, 2);

  // Frames from the key frame at 1.5 s, 512 ticks of 1/15360 s apart, the one at 2 s first.
  FrameTimes times{1, 15360, 0, {}};
  // 23040 ticks are 1.5 s and 30720 are 2 s, the clip's in point. A spacing of 512 ticks is 1/30
  // s, exactly one frame of the output.
  for (std::int64_t pts = 23040; pts < 46080; pts += 512) times.pts.push_back(pts);
  // The 0 is the clip number that splitCandidates returned, which ties the frame times to clip A.
  const CutLayout split = allowSplits(*layout, {{0, times}});
  EXPECT_EQ(split.pieces[0].splitEnd, 120);
  EXPECT_EQ(split.pieces[0].splitStep, 1);

  // Frames 60 to 150: the second half of clip A, opened half a second ahead, then the gap.
  const FFmpegPlan plan =
      planPart(split, "/w/1.mp4", inputs, {PlanScope::Part::kVideoWindow, 60, 150});
  ASSERT_EQ(plan.inputs.size(), 1u);
  // The window starts 60 frames, or 2 s, into a clip whose in point is 2 s, so its first picture
  // lies at 4 s in the file. Opening at 3.5 s leaves half a second of lead.
  EXPECT_THAT(plan.inputs[0].options,
              ElementsAreArray({"-ss", "3.500000", "-itsoffset", "3.500000", "-protocol_whitelist",
                                "file", "-f", "mov"}));
  // The end and the shift are in the file's own ticks, which avoids rounding to decimals: 92160 is
  // 6 s, the clip's end in the file, and subtracting 30720 puts the in point at 0.
  EXPECT_EQ(plan.filters[0], "[0:v]trim=start=2.000:end_pts=92160,setpts=PTS-30720[v0_trimmed]");
  // On that clock the window begins at 2 s, so fps starts its output there, on the same frame grid
  // as a render of the whole clip.
  EXPECT_THAT(plan.filters[1], HasSubstr(",fps=30:start_time=2.000000000,format=yuv420p"));
  // Half of the clip's 120 frames remain for this window; together with the 30 of the gap they
  // make up the 90 frames from 60 to 150.
  EXPECT_EQ(plan.filters[2],
            "[v0_scaled]tpad=stop_mode=clone:stop=-1,trim=end_frame=60,setpts=PTS-STARTPTS"
            "[v0_timed]");
  EXPECT_EQ(plan.filters[3],
            "color=c=black:s=1920x1080:r=30,trim=end_frame=30,format=yuv420p[v1_gap]");
}

}  // namespace
}  // namespace dr
