#!/usr/bin/env python3
"""End-to-end tests of desktop-render: real jobs on standard input, real FFmpeg, real files.

Run as the desktop application runs it: the job as JSON on standard input, progress read from
standard output, one error line from standard error, the exit status. The MP4 is checked with
ffprobe. The binary comes from $DESKTOP_RENDER (set by CTest).
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = os.environ.get("DESKTOP_RENDER", "")
FFMPEG = shutil.which("ffmpeg") or "/usr/bin/ffmpeg"
FFPROBE = shutil.which("ffprobe") or "/usr/bin/ffprobe"
HERE = os.path.dirname(os.path.abspath(__file__))
TITLE_RUNNER = os.path.join(HERE, "fixtures", "title_runner.py")
NOISY_FFMPEG = os.path.join(HERE, "fixtures", "noisy_ffmpeg.sh")
WIDTH, HEIGHT, FPS = 320, 180, 30


def ffmpeg(*args):
    subprocess.run([FFMPEG, "-v", "error", "-nostdin", "-y", *args], check=True)


def make_video(path, source, seconds, with_audio=False):
    args = ["-f", "lavfi", "-i", f"{source}=s={WIDTH}x{HEIGHT}:r={FPS}:d={seconds}"]
    if with_audio:
        args += ["-f", "lavfi", "-i", f"sine=f=330:d={seconds}", "-c:a", "aac"]
    ffmpeg(*args, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path)


def make_tone(path, seconds):
    ffmpeg("-f", "lavfi", "-i", f"sine=f=440:d={seconds}", path)


def probe_streams(path):
    out = subprocess.run(
        [FFPROBE, "-v", "error", "-count_frames", "-show_entries",
         "stream=codec_type,codec_name,width,height,nb_read_frames,duration,pix_fmt",
         "-of", "json", path], check=True, capture_output=True, text=True).stdout
    return {s["codec_type"]: s for s in json.loads(out)["streams"]}


def pixel_at(path, seconds, x, y):
    """The RGB colour of one pixel of the frame shown at `seconds`."""
    out = subprocess.run(
        [FFMPEG, "-v", "error", "-nostdin", "-ss", f"{seconds}", "-i", path, "-frames:v", "1",
         "-vf", f"format=rgb24,crop=1:1:{x}:{y}", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        check=True, capture_output=True).stdout
    return tuple(out[:3])


def close_to(colour, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def progress_keys(text):
    """The key list of every progress block in `text`."""
    blocks, keys = [], []
    for line in text.splitlines():
        keys.append(line.split("=", 1)[0])
        if line.startswith("progress="):
            blocks.append(keys)
            keys = []
    return blocks


def video_clip(clip_id, media_id, start, duration, **extra):
    return {"id": clip_id, "mediaId": media_id, "start": start, "in": 0, "out": duration,
            "duration": duration, **extra}


def text_clip(clip_id, content, start, duration, style=None):
    return {"id": clip_id, "start": start, "duration": duration,
            "text": {"content": content, "style": style or {"fontSize": 48}}}


def rise_title(clip_id, content, start, duration):
    # Qualifies for the title runner: 30 fps, Inter 700, rise, a plain #rrggbb colour.
    style = {"motion": "rise", "fontFamily": "Inter", "fontWeight": 700, "color": "#ffcc00",
             "fontSize": 48}
    return text_clip(clip_id, content, start, duration, style)


def media(media_id, kind="video"):
    return {"id": media_id, "type": kind, "url": f"https://cdn.example/{media_id}"}


def cut(tracks, media_list, grading=None):
    data = {"timeline": {"fps": FPS, "width": WIDTH, "height": HEIGHT, "tracks": tracks},
            "media": media_list, "format": {"width": WIDTH, "height": HEIGHT, "name": "16:9"}}
    if grading:
        data["color_grading"] = grading
    return {"id": "cut-1", "name": "e2e", "data": data}


def track(kind, clips):
    return {"id": f"{kind}-track", "kind": kind, "clips": clips}


class RenderCase(unittest.TestCase):
    """A scratch directory per test and the helpers to run the binary."""

    def setUp(self):
        self.assertTrue(BINARY and os.access(BINARY, os.X_OK), "set DESKTOP_RENDER")
        self.dir = tempfile.mkdtemp(prefix="render-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.output = self.path("out.mp4")

    def path(self, name):
        return os.path.join(self.dir, name)

    def job(self, the_cut, sources, ffmpeg_path=FFMPEG, output=None):
        return {"cut": the_cut, "sources": sources, "ffmpeg": ffmpeg_path, "ffprobe": FFPROBE,
                "output": output or self.output}

    def environment(self, runner=None, **switches):
        # The debug switches, the title runner and the encoder choice are the test's to set, not
        # the caller's; the encoder cache is the test's own.
        inherited = ("VANTORI_MOTION_RUNNER", "APP_DEBUG", "DEBUG", "LOG_LEVEL",
                     "DESKTOP_RENDER_VIDEO_ENCODER")
        env = {k: v for k, v in os.environ.items() if k not in inherited}
        env["XDG_CACHE_HOME"] = self.path("cache")
        if runner is not None:
            env["VANTORI_MOTION_RUNNER"] = runner
        env.update(switches)
        return env

    def run_job(self, job, env=None, timeout=300):
        done = subprocess.run([BINARY], input=json.dumps(job).encode(), capture_output=True,
                              env=env or self.environment(), timeout=timeout)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def title_directories(self):
        return [n for n in os.listdir(self.dir) if n.startswith(".titles-")]

    def assert_fails_with(self, job, message, env=None):
        status, stdout, stderr = self.run_job(job, env)
        self.assertEqual((status, stderr), (1, message + "\n"))
        return stdout


class FullCutTest(RenderCase):
    def test_cut_with_gap_audio_text_and_grading_renders(self):
        make_video(self.path("a.mp4"), "testsrc2", 3, with_audio=True)
        make_video(self.path("b.mov"), "smptebars", 3)
        make_tone(self.path("music.wav"), 5)
        tracks = [
            track("video", [
                video_clip("c1", "ma", 0, 2, video={"fadeOut": 0.5}),
                video_clip("c2", "mb", 2.5, 2, video={"fadeIn": 0.5}),
            ]),
            track("text", [text_clip("t1", "Hello <world> & you", 0.5, 1.5)]),
            track("audio", [video_clip("m1", "mm", 0, 4.5)]),
        ]
        job = self.job(cut(tracks, [media("ma"), media("mb"), media("mm", "audio")],
                           grading={"brightness": 5, "contrast": 10, "saturation": 20}),
                       {"ma": self.path("a.mp4"), "mb": self.path("b.mov"),
                        "mm": self.path("music.wav")})
        status, stdout, stderr = self.run_job(job)

        self.assertEqual((status, stderr), (0, ""))
        lines = stdout.splitlines()
        self.assertEqual(lines[-1], "progress=end")
        self.assertTrue(any(line.startswith("frame=") for line in lines))
        self.assertTrue(all("=" in line for line in lines), "only key=value progress lines")
        streams = probe_streams(self.output)
        video, audio = streams["video"], streams["audio"]
        self.assertEqual((video["codec_name"], video["width"], video["height"]),
                         ("h264", WIDTH, HEIGHT))
        self.assertEqual(video["pix_fmt"], "yuv420p")
        self.assertEqual(int(video["nb_read_frames"]), round(4.5 * FPS))
        self.assertEqual(audio["codec_name"], "aac")
        self.assertAlmostEqual(float(audio["duration"]), 4.5, delta=0.05)
        # The gap between the clips is black.
        self.assertTrue(close_to(pixel_at(self.output, 2.25, WIDTH // 2, HEIGHT // 2), (0, 0, 0)))
        self.assertEqual(self.title_directories(), [])


    def test_progress_blocks_carry_ffmpegs_own_keys_in_one_run_and_in_windows(self):
        own = subprocess.run(
            [FFMPEG, "-v", "error", "-nostdin", "-progress", "pipe:1", "-y", "-f", "lavfi", "-i",
             f"testsrc2=s={WIDTH}x{HEIGHT}:r={FPS}:d=1", "-f", "lavfi", "-i", "sine=d=1",
             "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", self.path("own.mp4")],
            check=True, capture_output=True, text=True).stdout
        reference = progress_keys(own)[0]
        make_video(self.path("a.mp4"), "testsrc2", 1, with_audio=True)
        # One clip renders in one run; five render in windows.
        for clips in (1, 5):
            with self.subTest(clips=clips):
                clip_list = [video_clip(f"c{i}", "ma", i, 1) for i in range(clips)]
                job = self.job(cut([track("video", clip_list)], [media("ma")]),
                               {"ma": self.path("a.mp4")})
                status, stdout, stderr = self.run_job(job)
                self.assertEqual((status, stderr), (0, ""))
                blocks = progress_keys(stdout)
                self.assertTrue(blocks)
                for keys in blocks:
                    self.assertEqual(keys, reference)
                self.assertEqual(stdout.splitlines()[-1], "progress=end")
                final = dict(line.split("=", 1) for line in stdout.splitlines()[-len(reference):])
                self.assertEqual(int(final["frame"]), clips * FPS)
                self.assertEqual(int(final["total_size"]), os.path.getsize(self.output))

    def test_debug_switch_traces_the_plan_on_standard_error(self):
        make_video(self.path("a.mp4"), "testsrc2", 1)
        job = self.job(cut([track("video", [video_clip("c1", "ma", 0, 1)])], [media("ma")]),
                       {"ma": self.path("a.mp4")})
        status, stdout, stderr = self.run_job(job, self.environment(APP_DEBUG="1"))

        self.assertEqual(status, 0, stderr)
        self.assertEqual(stdout.splitlines()[-1], "progress=end")
        lines = stderr.splitlines()
        stamp = (r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
                 r"handlers\.(cut\.build_ffmpeg_|render\.video_encoder)\w*( |$)")
        for line in lines:
            self.assertRegex(line, "^" + stamp)
        tags = [line.split(" ")[2] for line in lines]
        planner = [tag for tag in tags if tag.startswith("handlers.cut.")]
        self.assertEqual(planner[0], "handlers.cut.build_ffmpeg_overview")
        self.assertEqual(planner[-1], "handlers.cut.build_ffmpeg_final")
        self.assertIn("handlers.cut.build_ffmpeg_video_input", tags)
        self.assertEqual(tags.count("handlers.render.video_encoder"), 1)

    def test_clip_past_its_sources_end_is_black_and_named_once_in_the_debug_log(self):
        make_video(self.path("a.mp4"), "testsrc2", 2, with_audio=True)
        late = video_clip("late", "ma", 1, 1)
        late["in"], late["out"] = 3, 4  # the source lasts 2 s
        job = self.job(cut([track("video", [video_clip("c1", "ma", 0, 1), late])], [media("ma")]),
                       {"ma": self.path("a.mp4")})
        status, stdout, stderr = self.run_job(job, self.environment(DEBUG="1"))

        self.assertEqual(status, 0, stderr)
        beyond = [line for line in stderr.splitlines()
                  if "handlers.cut.build_ffmpeg_clip_beyond_source" in line]
        self.assertEqual(len(beyond), 1, stderr)
        self.assertIn("clipID=late", beyond[0])
        streams = probe_streams(self.output)
        self.assertEqual(int(streams["video"]["nb_read_frames"]), 2 * FPS)
        self.assertAlmostEqual(float(streams["audio"]["duration"]), 2, delta=0.001)
        self.assertTrue(close_to(pixel_at(self.output, 1.5, WIDTH // 2, HEIGHT // 2), (0, 0, 0)))

    def test_debug_log_of_a_segmented_render_shows_what_each_run_runs(self):
        # Longer than one run renders: windows, the sound's windows and its encode, the join.
        make_video(self.path("a.mp4"), "testsrc2", 12, with_audio=True)
        job = self.job(cut([track("video", [video_clip("c1", "ma", 0, 12)])], [media("ma")]),
                       {"ma": self.path("a.mp4")})
        status, stdout, stderr = self.run_job(job, self.environment(DEBUG="1"))

        self.assertEqual(status, 0, stderr)
        tags = [line.split(" ")[2] for line in stderr.splitlines()]
        self.assertEqual(tags.count("handlers.cut.build_ffmpeg_overview"), 1, "planned once")
        steps = {}
        for line in stderr.splitlines():
            found = re.search(r"handlers\.cut\.render_step step=(.*) args=(.*)$", line)
            if found:
                steps[found.group(1)] = found.group(2)
        self.assertIn("sound window 1 of 1", steps)
        self.assertIn("-c:a pcm_f32le", steps["sound window 1 of 1"])
        self.assertNotIn(" aac ", steps["sound window 1 of 1"])
        self.assertIn("-c:a aac -b:a 128k", steps["sound"])
        self.assertIn("-c copy -movflags +faststart -movie_timescale 48000 " + self.output,
                      steps["join"])
        windows = [step for step in steps if step.startswith("video window")]
        self.assertGreater(len(windows), 1, "the clip is cut into windows")
        self.assertTrue(all("-c:a" not in steps[w] for w in windows))


class ResolverAndPlannerErrorTest(RenderCase):
    def test_errors_reach_standard_error_as_one_line(self):
        make_video(self.path("a.mp4"), "testsrc2", 1)
        with open(self.path("still.png"), "wb") as f:
            f.write(b"not empty")
        with open(self.path("empty.mov"), "wb"):
            pass
        os.mkdir(self.path("folder.mp4"))
        cases = [
            ("relative source", "ma", "a.mp4",
             "failed to access video file ma: source ma needs a local file"),
            (".png source", "ma", self.path("still.png"),
             "failed to access video file ma: source ma needs a local file"),
            ("empty file", "ma", self.path("empty.mov"),
             "failed to access video file ma: source ma is missing or unreadable"),
            ("directory named x.mp4", "ma", self.path("folder.mp4"),
             "failed to access video file ma: source ma is missing or unreadable"),
            ("missing media entry", "nope", self.path("a.mp4"),
             'cannot export: clip "c1" references media "nope" that is missing from the cut'),
        ]
        for name, media_id, source, message in cases:
            with self.subTest(name):
                tracks = [track("video", [video_clip("c1", media_id, 0, 1)])]
                job = self.job(cut(tracks, [media("ma")]), {"ma": source})
                self.assert_fails_with(job, message)
                self.assertFalse(os.path.exists(self.output))

    def test_relative_tool_path_starts_nothing(self):
        tracks = [track("video", [video_clip("c1", "ma", 0, 1)])]
        job = self.job(cut(tracks, [media("ma")]), {"ma": "/nowhere.mp4"}, ffmpeg_path="ffmpeg")
        self.assert_fails_with(job, "desktop render requires absolute tool and MP4 output paths")


def summary_of(diagnostics):
    """The last five non-blank lines of the first 64 KiB, trimmed, joined, at most 400 bytes."""
    kept = diagnostics[:65536].strip()
    lines = [line.strip() for line in kept.split(b"\n")]
    return b" | ".join([line for line in lines if line][-5:])[-400:].decode()


class EncoderFailureTest(RenderCase):
    def test_failing_encoder_reports_the_tail_of_its_first_64_kib(self):
        make_video(self.path("a.mp4"), "testsrc2", 1)
        copy = self.path("diagnostics.txt")
        tracks = [track("video", [video_clip("c1", "ma", 0, 1)])]
        job = self.job(cut(tracks, [media("ma")]), {"ma": self.path("a.mp4")},
                       ffmpeg_path=NOISY_FFMPEG)
        status, _, stderr = self.run_job(job, self.environment(NOISY_FFMPEG_COPY=copy))

        with open(copy, "rb") as f:
            diagnostics = f.read()
        self.assertGreater(len(diagnostics), 100_000)
        summary = summary_of(diagnostics)
        # The last line kept is the one cut at byte 65,536.
        self.assertTrue(summary.endswith(diagnostics[:65536].split(b"\n")[-1].decode()), summary)
        kept_lines = diagnostics[:65536].split(b"\n")
        self.assertIn(kept_lines[-2].decode(), summary)
        self.assertEqual(len(summary.encode()), 400)
        self.assertEqual((status, stderr),
                         (1, f"desktop encoder failed: exit status 1 ({summary})\n"))

    def test_missing_encoder_reports_the_systems_reason(self):
        make_video(self.path("a.mp4"), "testsrc2", 1)
        tracks = [track("video", [video_clip("c1", "ma", 0, 1)])]
        job = self.job(cut(tracks, [media("ma")]), {"ma": self.path("a.mp4")},
                       ffmpeg_path="/nonexistent/ffmpeg")
        self.assert_fails_with(
            job, "desktop encoder failed: start /nonexistent/ffmpeg: no such file or directory ()")


def decodes_cleanly(path):
    return subprocess.run([FFMPEG, "-v", "error", "-xerror", "-nostdin", "-i", path, "-f", "null",
                           "-"], capture_output=True).returncode == 0


def debug_events(stderr, tag):
    """The key=value text of each debug line with `tag`."""
    return [line.split(" ", 3)[3] for line in stderr.splitlines()
            if line.split(" ")[2:3] == [tag]]


# An FFmpeg on a machine whose GPU passes the test encode and then fails every real NVENC
# encode part-way (after writing a little of its output); every other run is the real FFmpeg's.
FAILING_GPU = """#!/bin/sh
case " $* " in
  *" -encoders "*)
    printf ' V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\\n'; exit 0 ;;
  *" -f null "*) exit 0 ;;
  *" h264_nvenc "*)
    for output; do :; done
    printf 'half an mp4' > "$output"
    echo '[h264_nvenc @ 0x1] OpenEncodeSessionEx failed: out of memory (10)' >&2
    exit 1 ;;
esac
exec {ffmpeg} "$@"
"""


class VideoEncoderTest(RenderCase):
    def test_without_a_gpu_libx264_is_chosen_once_and_renders_as_before(self):
        make_video(self.path("a.mp4"), "testsrc2", 1)
        job = self.job(cut([track("video", [video_clip("c1", "ma", 0, 1)])], [media("ma")]),
                       {"ma": self.path("a.mp4")})
        status, _, stderr = self.run_job(job, self.environment(APP_DEBUG="1"))
        self.assertEqual(status, 0, stderr)
        [event] = debug_events(stderr, "handlers.render.video_encoder")
        self.assertRegex(event, r"^encoder=libx264 reason=no GPU encoder passed its test encode")
        self.assertIn(" probed=true ", event)
        # Every candidate fails at once (no driver, no device), not at the deadline.
        for gpu in ("h264_nvenc", "h264_qsv", "h264_vaapi"):
            self.assertIn(gpu, event)
        self.assertNotIn("no answer within", event)

        # The next render asks FFmpeg nothing, and its file is the software render's, byte for byte.
        again = self.job(job["cut"], job["sources"], output=self.path("again.mp4"))
        status, _, stderr = self.run_job(again, self.environment(APP_DEBUG="1"))
        self.assertEqual(status, 0, stderr)
        [event] = debug_events(stderr, "handlers.render.video_encoder")
        self.assertIn(" probed=false ", event)
        software = self.job(job["cut"], job["sources"], output=self.path("software.mp4"))
        env = self.environment(DESKTOP_RENDER_VIDEO_ENCODER="software")
        self.assertEqual(self.run_job(software, env)[0], 0)
        with open(self.output, "rb") as a, open(self.path("software.mp4"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_a_gpu_encode_failing_part_way_is_made_again_in_software(self):
        make_video(self.path("a.mp4"), "testsrc2", 3)
        stand_in = self.path("ffmpeg-with-gpu")
        with open(stand_in, "w") as f:
            f.write(FAILING_GPU.format(ffmpeg=FFMPEG))
        os.chmod(stand_in, 0o755)
        cases = [
            ("one run", [video_clip("c1", "ma", 0, 2)], 2),
            # More clips than one run takes: windows encoded side by side, then joined.
            ("segmented", [video_clip(f"c{i}", "ma", i * 0.5, 0.5) for i in range(6)], 3),
        ]
        for name, clips, seconds in cases:
            with self.subTest(name):
                output = self.path(f"{name.replace(' ', '-')}.mp4")
                job = self.job(cut([track("video", clips)], [media("ma")]),
                               {"ma": self.path("a.mp4")}, ffmpeg_path=stand_in, output=output)
                status, stdout, stderr = self.run_job(job, self.environment(APP_DEBUG="1"))
                self.assertEqual(status, 0, stderr)
                self.assertEqual(stdout.splitlines()[-1], "progress=end")
                [chosen] = debug_events(stderr, "handlers.render.video_encoder")
                self.assertTrue(chosen.startswith("encoder=h264_nvenc "), chosen)
                fallbacks = debug_events(stderr, "handlers.render.video_encoder_fallback")
                self.assertGreaterEqual(len(fallbacks), 1)
                self.assertIn("fallback=libx264 error=desktop encoder failed: ", fallbacks[0])
                self.assertIn("OpenEncodeSessionEx failed", fallbacks[0])
                video = probe_streams(output)["video"]
                self.assertEqual(int(video["nb_read_frames"]), seconds * FPS)
                self.assertTrue(decodes_cleanly(output))


def encoders_writing(output):
    """Pids of live processes whose command line names `output` or a file beside it (the
    segmented render's work directory)."""
    beside = os.path.dirname(output).encode() + b"/"
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().split(b"\0")
            with open(f"/proc/{entry}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        named = any(arg == output.encode() or arg.startswith(beside) for arg in cmdline[1:])
        if named and state != "Z":
            pids.append(int(entry))
    return pids


class LongRenderCase(RenderCase):
    def start_long_render(self, title):
        """Starts a render that is still encoding when it returns (after the first progress
        block): long enough to run in windows, with the sound in a run of its own; a title
        keeps a title directory alive during the encode."""
        make_video(self.path("a.mp4"), "testsrc2", 2)
        tracks = [track("video", [video_clip("c1", "ma", 0, 600)]),
                  track("text", [rise_title("t1", title, 1, 2)])]
        job = self.job(cut(tracks, [media("ma")]), {"ma": self.path("a.mp4")})
        proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE,
                                env=self.environment(runner=TITLE_RUNNER))
        proc.stdin.write(json.dumps(job).encode())
        proc.stdin.close()
        proc.stdin = None
        first_progress = proc.stdout.readline()
        self.assertTrue(first_progress.startswith(b"frame="), first_progress)
        self.assertGreaterEqual(len(encoders_writing(self.output)), 1)
        return proc


class InterruptTest(LongRenderCase):
    def test_sigterm_kills_the_encoder_and_cleans_up(self):
        proc = self.start_long_render("Stop me")
        self.assertEqual(len(self.title_directories()), 1)

        signalled = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        proc.send_signal(signal.SIGTERM)  # a second signal during the wind-down changes nothing
        proc.wait(timeout=60)
        took = time.monotonic() - signalled
        stdout, stderr = proc.communicate(timeout=60)

        self.assertEqual(proc.returncode, 1)
        lines = stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, stderr)
        self.assertRegex(lines[0], r"^desktop encoder failed: (video window \d+ of \d+|sound): "
                                   r"signal: killed \(")
        self.assertTrue(lines[0].endswith(")"))
        self.assertEqual(encoders_writing(self.output), [])
        self.assertEqual(self.title_directories(), [])
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".render-")], [])
        self.assertLess(took, 10)
        print(f"\nSIGTERM to exit: {took * 1000:.0f} ms", file=sys.stderr)


class HardKillTest(LongRenderCase):
    def work_directories(self):
        return sorted(n for n in os.listdir(self.dir) if n.startswith((".render-", ".titles-")))

    def wait_until_gone(self, pids, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            alive = [p for p in pids if p in encoders_writing(self.output)]
            if not alive:
                return []
            time.sleep(0.05)
        return alive

    def test_sigkill_takes_the_encoders_along_and_the_next_render_sweeps_up(self):
        proc = self.start_long_render("Killed")
        encoders = encoders_writing(self.output)
        self.assertEqual(len(self.work_directories()), 2)

        proc.kill()
        proc.communicate(timeout=60)
        self.assertEqual(self.wait_until_gone(encoders), [], "encoders outlived the render")
        self.assertEqual(encoders_writing(self.output), [])
        left = self.work_directories()
        self.assertEqual(len(left), 2, "a killed render cleans nothing up itself")

        make_video(self.path("b.mp4"), "testsrc2", 1)
        short = self.job(cut([track("video", [video_clip("c1", "mb", 0, 1)])], [media("mb")]),
                         {"mb": self.path("b.mp4")})
        status, _, stderr = self.run_job(short)
        self.assertEqual((status, stderr), (0, ""))
        self.assertEqual(self.work_directories(), [])
        self.assertEqual(int(probe_streams(self.output)["video"]["nb_read_frames"]), FPS)


class TitlePassTest(RenderCase):
    def setUp(self):
        super().setUp()
        # A steady blue picture: anything that changes it is the title.
        ffmpeg("-f", "lavfi", "-i", f"color=c=blue:s={WIDTH}x{HEIGHT}:r={FPS}:d=3",
               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
               self.path("blue.mp4"))
        self.log = self.path("runner.log")

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def title_job(self, titles):
        tracks = [track("video", [video_clip("c1", "mb", 0, 3)]), track("text", titles)]
        return self.job(cut(tracks, [media("mb")]), {"mb": self.path("blue.mp4")})

    def test_rise_title_is_rendered_by_the_runner_and_overlaid_while_on(self):
        job = self.title_job([rise_title("t1", "Rise & shine", 1, 1)])
        env = self.environment(runner=TITLE_RUNNER, TITLE_RUNNER_LOG=self.log,
                               HYPERFRAMES_NO_TELEMETRY="0")
        status, _, stderr = self.run_job(job, env)

        self.assertEqual((status, stderr), (0, ""))
        calls = self.calls()
        self.assertEqual(len(calls), 1)
        self.assertEqual(os.path.basename(calls[0]["output"]), "motion-0.mov")
        self.assertTrue(os.path.basename(os.path.dirname(calls[0]["output"]))
                        .startswith(".titles-"))
        self.assertEqual(os.path.dirname(os.path.dirname(calls[0]["output"])), self.dir)
        self.assertEqual(calls[0]["telemetry"], "1")
        self.assertIn(r'"Text":"Rise \u0026 shine"', calls[0]["input"])
        title = json.loads(calls[0]["input"])
        self.assertEqual(list(title), ["Plate", "Text", "Entrance", "Color", "Align", "Width",
                                       "Height", "Size", "X", "Y", "Duration", "Opacity",
                                       "FadeIn", "FadeOut"])
        self.assertEqual((title["Width"], title["Height"], title["Duration"]), (WIDTH, HEIGHT, 1))

        centre = (WIDTH // 2, HEIGHT // 2)
        blue, yellow = (0, 0, 255), (255, 204, 0)
        for seconds, colour in [(0.5, blue), (1.2, yellow), (1.8, yellow), (2.5, blue)]:
            with self.subTest(seconds=seconds):
                self.assertTrue(close_to(pixel_at(self.output, seconds, *centre), colour),
                                pixel_at(self.output, seconds, *centre))
        # Away from the title the picture never changes.
        self.assertTrue(close_to(pixel_at(self.output, 1.5, 5, 5), blue))
        self.assertEqual(int(probe_streams(self.output)["video"]["nb_read_frames"]), 3 * FPS)
        self.assertEqual(self.title_directories(), [])

    def test_failing_runner_stops_at_its_title(self):
        job = self.title_job([rise_title("t1", "One", 0, 0.8), rise_title("t2", "Two", 1, 0.8),
                              rise_title("t3", "Three", 2, 0.8)])
        env = self.environment(runner=TITLE_RUNNER, TITLE_RUNNER_LOG=self.log,
                               TITLE_RUNNER_FAIL_ON="motion-1.mov", TITLE_RUNNER_FAIL_STATUS="2")
        self.assert_fails_with(job, "could not render title 2: exit status 2", env)
        self.assertEqual([os.path.basename(c["output"]) for c in self.calls()],
                         ["motion-0.mov", "motion-1.mov"])
        self.assertEqual(self.title_directories(), [])
        self.assertFalse(os.path.exists(self.output))

    def test_relative_runner_path_is_refused(self):
        job = self.title_job([rise_title("t1", "One", 0, 1)])
        env = self.environment(runner="fixtures/title_runner.py", TITLE_RUNNER_LOG=self.log)
        self.assert_fails_with(job, "Motion needs an absolute renderer path", env)
        self.assertEqual(self.calls(), [])
        self.assertEqual(self.title_directories(), [])

    def test_relative_runner_path_without_qualifying_titles_draws_the_text(self):
        plain = text_clip("t1", "Drawn by FFmpeg", 0, 1, {"fontSize": 48, "motion": "rise"})
        env = self.environment(runner="fixtures/title_runner.py", TITLE_RUNNER_LOG=self.log)
        status, _, stderr = self.run_job(self.title_job([plain]), env)
        self.assertEqual((status, stderr), (0, ""))
        self.assertEqual(self.calls(), [])
        self.assertEqual(int(probe_streams(self.output)["video"]["nb_read_frames"]), 3 * FPS)


if __name__ == "__main__":
    unittest.main()
