#!/usr/bin/env python3
"""Floor benchmark: desktop-render against the encode-only floor and against melt, as two
tables ready to paste.

Against the floor, each cut is rendered by desktop-render and, alternating with it run after run,
the floor is measured: FFmpeg encoding the same number of 1080p30 frames of lavfi's testsrc2 and
a sine with the same libx264 veryfast 25M / AAC 128k settings in one run. The cuts:
- one 3 s clip, one 60 s clip, one 240 s clip, each taken 30 s into the source;
- a 12 s edit of three clips (4 s, 3 s and 4 s, 1 s of black before the third), taken 2 to 4
  minutes into it.
Against melt (MLT's melt with the same encoders), timelines of 0.5 s clips back to back, their in
points spread over the source: 150 clips (and optionally more, e.g. --clips 150,1000 for the
time per clip). The peak memory is that of the whole process tree.

With --breakdown, where the time of the 3 s clip goes: desktop-render, FFmpeg alone with the
very arguments desktop-render gave it, desktop-render with a no-op encoder (its own work: start,
intake, reading the source's header, planning), ffprobe on the source (what a probe would cost)
and FFmpeg's start-up alone (one generated frame, encoded to nothing).

Every measurement is printed with the load average (the machine may be shared); the tables give
medians of the pairs and, for the floor, the spread of the pairs' ratios. The source (600 s of
1080p30 with stereo AAC, a key frame every 2 s) is made in a temporary folder, or kept in --media.

Usage: bench_floor.py DESKTOP_RENDER [--runs N] [--cuts 3,60,240,edit] [--clips 150,1000]
                      [--melt-max-clips N] [--breakdown] [--media DIR]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # leave no cache in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "seek"))
sys.path.insert(0, os.path.join(HERE, "..", "timeline"))
import bench_seek  # noqa: E402
import bench_timeline  # noqa: E402
from bench_seek import FPS  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
SOURCE_SECONDS = 600
MAX_MEMORY = 8 * 2**30
# name: (label, clips as (start, in, duration) in seconds)
CUTS = {
    "3": ("one 3 s clip", [(0, 30.0, 3)]),
    "60": ("one 60 s clip", [(0, 30.0, 60)]),
    "240": ("one 240 s clip", [(0, 30.0, 240)]),
    "edit": ("12 s, three clips", [(0, 120.0, 4), (4, 185.5, 3), (8, 236.2, 4)]),
}


def load():
    one, five, _ = os.getloadavg()
    return f"load {one:.1f}/{five:.1f}"


def run(argv, stdin, label):
    done = bench_timeline.measured(argv, stdin, None, MAX_MEMORY)
    if done.error:
        sys.exit(f"{label} failed: {done.error}")
    print(f"    {label:<8} {done.seconds:8.2f} s   peak {done.peak / 2**30:5.2f} GB   {load()}",
          flush=True)
    return done


def bench_floor(name, args, source, work):
    label, clips = CUTS[name]
    seconds = max(start + duration for start, _, duration in clips)
    frames = round(seconds * FPS)
    output = os.path.join(work, f"{name}.mp4")
    job = bench_seek.job_for(source, WIDTH, HEIGHT, clips, output)
    floor = bench_timeline.floor_command(WIDTH, HEIGHT, frames, os.path.join(work, "floor.mp4"))
    print(f"\n{label}: {frames} frames", flush=True)
    pairs = []
    for _ in range(args.runs):  # alternating, so that load changes hit both alike
        render = run([args.binary], job, "render")
        alone = run(floor, None, "floor")
        pairs.append((render.seconds, alone.seconds))
    print(f"    output: {bench_timeline.streams(output)}")
    return label, pairs


def bench_melt(count, args, source, profile, work):
    clips = bench_timeline.short_clips(count)
    output = os.path.join(work, f"clips-{count}.mp4")
    job = bench_timeline.job_for(source, WIDTH, HEIGHT, clips, output)
    melt = bench_timeline.melt_command(profile, source, clips, os.path.join(work, "melt.mp4"))
    print(f"\n{count} clips of 0.5 s", flush=True)
    pairs = []
    for _ in range(args.runs):
        render = run([args.binary], job, "render")
        other = run(melt, None, "melt") if count <= args.melt_max_clips else None
        pairs.append((render, other))
    print(f"    output: {bench_timeline.streams(output)}")
    return count, pairs


def print_floor_table(rows):
    print("\n| cut | render | floor | render/floor |")
    print("|---|---|---|---|")
    for label, pairs in rows:
        render = statistics.median(r for r, _ in pairs)
        floor = statistics.median(f for _, f in pairs)
        ratios = sorted(r / f for r, f in pairs)
        spread = f" (pairs {ratios[0]:.2f}-{ratios[-1]:.2f})" if len(ratios) > 1 else ""
        print(f"| {label} | {render:.2f} s | {floor:.2f} s | {render / floor:.2f}{spread} |")


def print_melt_table(rows):
    print("\n| clips | render | melt | render/melt | peak memory | render per clip |")
    print("|---|---|---|---|---|---|")
    for count, pairs in rows:
        render = statistics.median(r.seconds for r, _ in pairs)
        peak = max(r.peak for r, _ in pairs) / 2**30
        melted = [m.seconds for _, m in pairs if m]
        melt = f"{statistics.median(melted):.2f} s" if melted else "-"
        ratio = f"{render / statistics.median(melted):.2f}" if melted else "-"
        print(f"| {count} | {render:.2f} s | {melt} | {ratio} | {peak:.2f} GB | "
              f"{render / count * 1000:.1f} ms |")


RECORDER = """#!/bin/sh
# Records its arguments, NUL after each, and encodes nothing.
for a in "$@"; do printf '%s\\0' "$a"; done > "{args}"
"""


def timed(argv, stdin=None):
    started = time.perf_counter()
    subprocess.run(argv, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - started


def breakdown(args, source, work):
    _, clips = CUTS["3"]
    output = os.path.join(work, "breakdown.mp4")
    job = json.loads(bench_seek.job_for(source, WIDTH, HEIGHT, clips, output))
    recorded, recorder = os.path.join(work, "args"), os.path.join(work, "record-ffmpeg")
    with open(recorder, "w") as f:
        f.write(RECORDER.format(args=recorded))
    os.chmod(recorder, 0o755)
    subprocess.run([args.binary], input=json.dumps({**job, "ffmpeg": recorder}).encode(),
                   check=True)
    with open(recorded, "rb") as f:
        encoder_args = [a.decode() for a in f.read().split(b"\0")[:-1]]
    steps = {
        "render": ([args.binary], json.dumps(job).encode()),
        "ffmpeg alone": ([bench_seek.FFMPEG, *encoder_args], None),
        "no-op encoder": ([args.binary], json.dumps({**job, "ffmpeg": "/bin/true"}).encode()),
        "ffprobe": ([bench_seek.FFPROBE, "-v", "error", "-show_entries", "stream=codec_type",
                     "-of", "csv=p=0", source], None),
        "ffmpeg start": ([bench_seek.FFMPEG, "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                          "nullsrc=s=16x16", "-frames:v", "1", "-f", "null", "-"], None),
    }
    times = {name: [] for name in steps}
    for _ in range(max(args.runs, 5)):  # alternating
        for name, (argv, stdin) in steps.items():
            times[name].append(timed(argv, stdin))
    print(f"\nwhere the 3 s clip's time goes ({load()}):")
    for name, seconds in times.items():
        print(f"    {name:<14} median {statistics.median(seconds) * 1000:8.1f} ms   "
              f"min {min(seconds) * 1000:8.1f} ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", help="the desktop-render to measure")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cuts", default="3,60,240,edit")
    parser.add_argument("--clips", default="150", help="timelines against melt; '' for none")
    parser.add_argument("--melt-max-clips", type=int, default=150,
                        help="longer timelines are rendered without melt beside them")
    parser.add_argument("--breakdown", action="store_true")
    parser.add_argument("--media", help="keep the source in this folder (and reuse it)")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)

    with tempfile.TemporaryDirectory(prefix="floor-bench-") as work:
        media = os.path.abspath(args.media) if args.media else work
        os.makedirs(media, exist_ok=True)
        source = os.path.join(media, f"source-{WIDTH}x{HEIGHT}-{SOURCE_SECONDS}s.mp4")
        bench_seek.make_source(source, WIDTH, HEIGHT, SOURCE_SECONDS, "6M")
        print(f"{os.cpu_count()} CPUs; source {source}; {load()}")
        floors = [bench_floor(name, args, source, work) for name in args.cuts.split(",") if name]
        profile = bench_timeline.melt_profile(work, WIDTH, HEIGHT)
        melts = [bench_melt(int(count), args, source, profile, work)
                 for count in args.clips.split(",") if count]
        if args.breakdown:
            breakdown(args, source, work)
        if floors:
            print_floor_table(floors)
        if melts:
            print_melt_table(melts)


if __name__ == "__main__":
    main()
