#!/usr/bin/env python3
"""Render benchmark: a representative 60 s 1080p cut, through desktop-render and through FFmpeg
alone with the very same argument list.

Reports, as the minimum and median of several runs:
- render: desktop-render's wall time for the whole job (intake, probes, planning, encode);
- ffmpeg alone: FFmpeg run directly with the argument list desktop-render gave it;
- no-op encoder: desktop-render with /bin/true as the encoder, i.e. everything but the encode;
- probes: the ffprobe questions the render asks, run on their own;
- no-op tools: desktop-render with /bin/true as encoder and probe: our own work alone (start,
  intake, planning, three child starts and reapings), an upper bound on the overhead.

Usage: bench_render.py DESKTOP_RENDER [--runs N] [--noop-runs N]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

FFMPEG = shutil.which("ffmpeg") or "/usr/bin/ffmpeg"
FFPROBE = shutil.which("ffprobe") or "/usr/bin/ffprobe"
RECORDER = """#!/bin/sh
# Records its argument list (one per line, NUL-free) and encodes nothing.
for a in "$@"; do printf '%s\\0' "$a"; done > "{args}"
"""


def ffmpeg(*args):
    subprocess.run([FFMPEG, "-v", "error", "-nostdin", "-y", *args], check=True)


def make_media(folder):
    paths = {"a": f"{folder}/a.mp4", "b": f"{folder}/b.mov", "music": f"{folder}/music.wav"}
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=30", "-f", "lavfi", "-i",
           "sine=f=330:d=30", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-shortest", paths["a"])
    ffmpeg("-f", "lavfi", "-i", "smptehdbars=s=1920x1080:r=30:d=32", "-c:v", "libx264",
           "-preset", "ultrafast", "-pix_fmt", "yuv420p", paths["b"])
    ffmpeg("-f", "lavfi", "-i", "sine=f=440:d=60", paths["music"])
    return paths


def job_for(paths, output, encoder, probe=FFPROBE):
    clips = [
        {"id": "c1", "mediaId": "a", "start": 0, "in": 1, "out": 29, "duration": 28,
         "video": {"fadeOut": 1}},
        {"id": "c2", "mediaId": "b", "start": 29, "in": 0, "out": 31, "duration": 31,
         "video": {"fadeIn": 1}},
    ]
    tracks = [
        {"id": "v", "kind": "video", "clips": clips},
        {"id": "t", "kind": "text", "clips": [
            {"id": "t1", "start": 1, "duration": 4,
             "text": {"content": "Benchmark", "style": {"fontSize": 64}}}]},
        {"id": "m", "kind": "audio", "clips": [
            {"id": "m1", "mediaId": "music", "start": 0, "in": 0, "out": 60, "duration": 60}]},
    ]
    cut = {"id": "bench", "data": {
        "timeline": {"fps": 30, "width": 1920, "height": 1080, "tracks": tracks},
        "media": [{"id": k, "type": "video", "url": k} for k in paths],
        "color_grading": {"brightness": 3, "contrast": 8, "saturation": 10},
        "format": {"width": 1920, "height": 1080, "name": "16:9"}}}
    return json.dumps({"cut": cut, "sources": paths, "ffmpeg": encoder, "ffprobe": probe,
                       "output": output}).encode()


def timed(argv, stdin=None):
    started = time.perf_counter()
    subprocess.run(argv, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   check=True)
    return time.perf_counter() - started


def summary(name, seconds):
    ms = [s * 1000 for s in seconds]
    print(f"{name:<16} min {min(ms):10.1f} ms   median {statistics.median(ms):10.1f} ms"
          f"   ({len(ms)} runs)")
    return min(ms), statistics.median(ms)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--noop-runs", type=int, default=30)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="render-bench-") as folder:
        paths = make_media(folder)
        output = f"{folder}/out.mp4"

        recorded = f"{folder}/args"
        recorder = f"{folder}/record-ffmpeg"
        with open(recorder, "w") as f:
            f.write(RECORDER.format(args=recorded))
        os.chmod(recorder, 0o755)
        subprocess.run([args.binary], input=job_for(paths, output, recorder), check=True)
        with open(recorded, "rb") as f:
            encoder_args = [a.decode() for a in f.read().split(b"\0")[:-1]]

        render_job = job_for(paths, output, FFMPEG)
        noop_job = job_for(paths, output, "/bin/true")
        probe = [FFPROBE, "-v", "error", "-protocol_whitelist", "file", "-f", "mov",
                 "-select_streams", "a", "-show_entries", "stream=codec_type", "-of",
                 "csv=p=0"]

        render, alone = [], []
        for _ in range(args.runs):  # interleaved, so that load changes hit both alike
            render.append(timed([args.binary], render_job))
            alone.append(timed([FFMPEG, *encoder_args]))
        noop = [timed([args.binary], noop_job) for _ in range(args.noop_runs)]
        tools_job = job_for(paths, output, "/bin/true", "/bin/true")
        tools = [timed([args.binary], tools_job) for _ in range(args.noop_runs)]
        probes = [timed([*probe, paths["a"]]) + timed([*probe, paths["b"]])
                  for _ in range(args.noop_runs)]

        print(f"cut: 60 s at 1920x1080, 30 fps, 2 video clips, a gap, fades, a title, grading,"
              f" music; {len(encoder_args)} encoder arguments")
        render_min, render_median = summary("render", render)
        alone_min, alone_median = summary("ffmpeg alone", alone)
        summary("no-op encoder", noop)
        summary("probes", probes)
        summary("no-op tools", tools)
        print(f"render - ffmpeg alone: min {render_min - alone_min:+.1f} ms, "
              f"median {render_median - alone_median:+.1f} ms")


if __name__ == "__main__":
    main()
