#!/usr/bin/env python3
"""Timeline benchmark: what the number of clips and the length of a cut cost a render.

Timelines of many short clips (1, 10, 100 and 1,000 by default: 0.5 s clips back to back, their in
points spread evenly over one 1080p30 source with stereo AAC sound) and one 60 s edit of three
20 s clips from that source, each rendered, alternating, run after run, by:
- render: desktop-render (the binary given), the job on its standard input;
- single: optionally (--single BINARY) a second desktop-render, e.g. one that renders every cut in
          one FFmpeg run, only up to --single-max-clips clips (one run opens an input per clip);
- melt:   the same edit in MLT's melt with the same encoders (libx264 veryfast 25M, yuv420p,
          AAC 128k);
- floor:  FFmpeg encoding the same number of frames from lavfi's testsrc2 and a sine with the
          same encoder settings in one run: the encode alone.
Each run's wall time and peak memory are measured; the memory is that of the whole process
tree (the sum of the resident sizes of the process and all its live descendants, sampled every
50 ms from /proc), so helpers that the render starts count. A tree that grows past
--max-memory-gb is killed and reported as such. It prints, per timeline, the median and minimum
wall time, the median peak memory and the time per clip, then the ratios that matter: peak
memory at the largest size, render/melt wall time from 10 clips up, the 60 s edit against the
floor, and the time per clip of the largest size against that of 100 clips. The load average
is printed before and after each timeline, since the machine may be shared.

The source is made in a temporary folder and removed at the end, unless --media names a folder
to keep it in (and reuse it from). --width/--height make everything smaller for a quick run;
--cores N runs every command on the first N CPUs only.

Usage: bench_timeline.py DESKTOP_RENDER [--single BINARY] [--runs N] [--sizes 1,10,100,1000]
                         [--no-long] [--media DIR] [--width W --height H] [--cores N]
Example, a quick check: bench_timeline.py build/apps/desktop-render/desktop-render --runs 1
                        --sizes 1,10 --width 320 --height 180
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The seek benchmark's source maker and job writer serve here too.
sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "seek"))
import bench_seek  # noqa: E402
from bench_seek import FFMPEG, FFPROBE, FPS, MELT  # noqa: E402

SOURCE_SECONDS = 600
CLIP_FRAMES = 15  # 0.5 s
LONG_CLIPS = [(30.0, 20), (250.0, 20), (480.0, 20)]  # (in point, seconds)
# The desktop encoder's settings on Linux and the planner's audio.
VIDEO_ENCODER = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v", "25M"]
AUDIO_ENCODER = ["-c:a", "aac", "-b:a", "128k"]
GLOBAL = ["-v", "error", "-nostdin"]
PAGE = os.sysconf("SC_PAGE_SIZE")
SAMPLE_SECONDS = 0.05


def short_clips(count):
    """(start frame, in frame, frames) of COUNT 0.5 s clips spread evenly over the source."""
    last_in = SOURCE_SECONDS * FPS - CLIP_FRAMES - FPS  # keep clear of the source's last second
    step = last_in // max(count - 1, 1)
    return [(n * CLIP_FRAMES, n * step, CLIP_FRAMES) for n in range(count)]


def long_clips():
    clips, start = [], 0
    for in_point, seconds in LONG_CLIPS:
        clips.append((start, round(in_point * FPS), seconds * FPS))
        start += seconds * FPS
    return clips


def job_for(source, width, height, clips, output):
    """The render job of CLIPS, (start frame, in frame, frames) each, on one video track."""
    seconds = [(start / FPS, first / FPS, frames / FPS) for start, first, frames in clips]
    return bench_seek.job_for(source, width, height, seconds, output)


def melt_profile(folder, width, height):
    path = os.path.join(folder, f"profile-{width}x{height}")
    with open(path, "w") as f:
        f.write(f"description={width}x{height} {FPS}p\nframe_rate_num={FPS}\nframe_rate_den=1\n"
                f"width={width}\nheight={height}\nprogressive=1\nsample_aspect_num=1\n"
                f"sample_aspect_den=1\ndisplay_aspect_num={width}\ndisplay_aspect_den={height}\n"
                "colorspace=709\n")
    return path


def melt_command(profile, source, clips, output):
    producers = []
    for _, first, frames in clips:
        producers += [source, f"in={first}", f"out={first + frames - 1}"]
    return [MELT, "-silent", "-profile", profile, *producers, "-consumer", f"avformat:{output}",
            "vcodec=libx264", "preset=veryfast", "vb=25M", "pix_fmt=yuv420p", "acodec=aac",
            "ab=128k", "channels=2", "frequency=48000"]


def floor_command(width, height, frames, output):
    seconds = f"{frames / FPS:.6f}"
    return [FFMPEG, *GLOBAL, "-y",
            "-f", "lavfi", "-i", f"testsrc2=s={width}x{height}:r={FPS}:d={seconds}",
            "-f", "lavfi", "-i", f"sine=f=330:d={seconds}:sample_rate=48000",
            "-filter_complex", "[1:a]aformat=sample_fmts=fltp:channel_layouts=stereo[aout]",
            "-map", "0:v", "-map", "[aout]", *VIDEO_ENCODER, "-r", str(FPS),
            "-movflags", "+faststart", *AUDIO_ENCODER, output]


def tree_rss(root):
    """Sum of the resident sizes of ROOT and all its live descendants, in bytes."""
    total, pending = 0, [root]
    while pending:
        pid = pending.pop()
        try:
            with open(f"/proc/{pid}/statm") as f:
                total += int(f.read().split()[1]) * PAGE
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children") as f:
                    pending += [int(child) for child in f.read().split()]
        except (FileNotFoundError, ProcessLookupError):
            continue  # gone between the listing and the read
    return total


def kill_tree(root):
    pending, seen = [root], []
    while pending:
        pid = pending.pop()
        seen.append(pid)
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children") as f:
                    pending += [int(child) for child in f.read().split()]
        except (FileNotFoundError, ProcessLookupError):
            pass
    for pid in seen:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Run:
    def __init__(self, seconds, peak, error):
        self.seconds, self.peak, self.error = seconds, peak, error


def measured(argv, stdin, cores, max_memory):
    """Runs ARGV to its end, sampling its tree's memory; a Run with the wall time and the peak."""
    preexec = (lambda: os.sched_setaffinity(0, cores)) if cores else None
    started = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             preexec_fn=preexec)
    peak, over = 0, False
    stop = threading.Event()

    def sample():
        nonlocal peak, over
        while not stop.is_set():
            peak = max(peak, tree_rss(child.pid))
            if peak > max_memory and not over:
                over = True
                kill_tree(child.pid)
            stop.wait(SAMPLE_SECONDS)

    sampler = threading.Thread(target=sample)
    sampler.start()
    _, err = child.communicate(stdin)
    seconds = time.perf_counter() - started
    stop.set()
    sampler.join()
    error = None
    if over:
        error = f"killed above {max_memory / 2**30:.1f} GB"
    elif child.returncode != 0:
        lines = err.decode(errors="replace").strip().splitlines()
        error = f"exit {child.returncode}: {lines[-1] if lines else ''}"[:160]
    return Run(seconds, peak, error)


def streams(path):
    """'codec_type,duration,nb_frames' of each stream of a rendered file."""
    if not os.path.exists(path):
        return "no output"
    out = subprocess.run([FFPROBE, "-v", "error", "-show_entries",
                          "stream=codec_type,nb_frames,duration", "-of", "csv=p=0", path],
                         stdout=subprocess.PIPE, text=True).stdout
    return "; ".join(line.strip() for line in out.splitlines() if line.strip())


def bench_timeline(name, clips, args, source, profile, work):
    frames = sum(f for _, _, f in clips)
    outputs = {v: os.path.join(work, f"{name}-{v}.mp4")
               for v in ("render", "single", "melt", "floor")}
    commands = {"render": ([args.binary], job_for(source, args.width, args.height, clips,
                                                  outputs["render"]))}
    if args.single and (name == "long" or len(clips) <= args.single_max_clips):
        commands["single"] = ([args.single], job_for(source, args.width, args.height, clips,
                                                     outputs["single"]))
    commands["melt"] = (melt_command(profile, source, clips, outputs["melt"]), None)
    commands["floor"] = (floor_command(args.width, args.height, frames, outputs["floor"]), None)
    runs = {v: [] for v in commands}
    load_before = os.getloadavg()
    for _ in range(args.runs):  # alternating, so that load changes hit every variant alike
        for variant, (argv, stdin) in commands.items():
            if os.path.exists(outputs[variant]):
                os.remove(outputs[variant])
            runs[variant].append(measured(argv, stdin, args.cores, args.max_memory_gb * 2**30))
    load_after = os.getloadavg()

    label = f"{len(clips)} clip(s)" if name != "long" else "60 s edit of 3 clips"
    print(f"\n{label}: {frames} frames ({frames / FPS:.1f} s) at {args.width}x{args.height}, "
          f"{FPS} fps; load average before {load_before[0]:.1f}/{load_before[1]:.1f}, "
          f"after {load_after[0]:.1f}/{load_after[1]:.1f} ({os.cpu_count()} CPUs"
          f"{f', runs on {len(args.cores)}' if args.cores else ''})")
    summary = {}
    for variant, done in runs.items():
        good = [r for r in done if r.error is None]
        errors = sorted({r.error for r in done if r.error})
        peak = statistics.median(r.peak for r in done) / 2**30
        if not good:
            print(f"  {variant:<6} FAILED {len(done)}/{len(done)} runs: {'; '.join(errors)}"
                  f"   peak {peak:.2f} GB")
            continue
        median = statistics.median(r.seconds for r in good)
        summary[variant] = (median, peak)
        failed = f"   {len(done) - len(good)} failed: {'; '.join(errors)}" if errors else ""
        print(f"  {variant:<6} median {median:8.2f} s   min {min(r.seconds for r in good):8.2f} s"
              f"   peak {peak:6.2f} GB   {median / len(clips):6.3f} s/clip   ({len(good)} runs)"
              f"   {streams(outputs[variant])}{failed}")
    if "render" in summary:
        for other in ("single", "melt", "floor"):
            if other in summary:
                print(f"  render/{other} {summary['render'][0] / summary[other][0]:.2f}", end="")
        print()
    return summary


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", help="the desktop-render to measure")
    parser.add_argument("--single", help="another desktop-render to compare, e.g. a single-run one")
    parser.add_argument("--single-max-clips", type=int, default=100)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="1,10,100,1000")
    parser.add_argument("--no-long", action="store_true", help="leave out the 60 s edit")
    parser.add_argument("--media", help="keep the source in this folder (and reuse it)")
    parser.add_argument("--width", type=int, default=1920)
    parser.add_argument("--height", type=int, default=1080)
    parser.add_argument("--cores", type=int, help="run every command on the first N CPUs")
    parser.add_argument("--max-memory-gb", type=float, default=8.0)
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.single = os.path.abspath(args.single) if args.single else None
    args.cores = set(sorted(os.sched_getaffinity(0))[:args.cores]) if args.cores else None

    with tempfile.TemporaryDirectory(prefix="timeline-bench-") as work:
        media = os.path.abspath(args.media) if args.media else work
        os.makedirs(media, exist_ok=True)
        source = os.path.join(media, f"source-{args.width}x{args.height}-{SOURCE_SECONDS}s.mp4")
        made = time.perf_counter()
        bench_seek.make_source(source, args.width, args.height, SOURCE_SECONDS, "6M")
        made = time.perf_counter() - made
        print(f"source: {SOURCE_SECONDS} s at {args.width}x{args.height}, {FPS} fps, stereo AAC, "
              f"keyframe every 2 s ({os.path.getsize(source) / 1e6:.0f} MB"
              f"{f', made in {made:.0f} s' if made > 1 else ''}); clips of 0.5 s back to back")
        profile = melt_profile(work, args.width, args.height)
        results = {}
        timelines = [(size, short_clips(int(size))) for size in args.sizes.split(",")]
        if not args.no_long:
            timelines.append(("long", long_clips()))
        for name, clips in timelines:
            results[name] = bench_timeline(name, clips, args, source, profile, work)
        print_targets(results, args.sizes.split(","))


def print_targets(results, sizes):
    def get(name, variant):
        return results.get(name, {}).get(variant)

    print("\ntargets:")
    largest = sizes[-1]
    if get(largest, "render"):
        print(f"  peak memory at {largest} clips: {get(largest, 'render')[1]:.2f} GB "
              f"(target < 1.5 GB at 1000)")
    for size in sizes:
        if int(size) >= 10 and get(size, "render") and get(size, "melt"):
            print(f"  render/melt at {size} clips: "
                  f"{get(size, 'render')[0] / get(size, 'melt')[0]:.2f} (target <= 0.7)")
    if get("long", "render") and get("long", "floor"):
        print(f"  60 s edit render/floor: {get('long', 'render')[0] / get('long', 'floor')[0]:.2f}"
              f" (target <= 0.6)")
    if get("100", "render") and get(largest, "render") and largest != "100":
        per = [get(s, "render")[0] / int(s) for s in ("100", largest)]
        print(f"  time per clip at 100 and {largest} clips: {per[0]:.3f} s, {per[1]:.3f} s "
              f"(ratio {per[1] / per[0]:.2f}, target flat)")


if __name__ == "__main__":
    main()
