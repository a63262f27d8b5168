#!/usr/bin/env python3
"""Encoder probe benchmark: what choosing the video encoder costs a short render on this machine.

A 1 s 1280x720 cut of one clip with sound is rendered, alternating, in three ways:
- software: DESKTOP_RENDER_VIDEO_ENCODER=software, nothing probed (the floor);
- uncached: a fresh cache directory, so FFmpeg is asked for its encoders and every listed GPU
  encoder makes its test encode, beside the planning;
- cached: the cache of an earlier render answers, nothing is started.
For the probing renders the probe's own time (the debug event's elapsedMs) is given too, and, as
the physical floor of an uncached probe, FFmpeg's "-encoders" and one test encode run alone.

Usage: bench_encoder_probe.py DESKTOP_RENDER [--runs N]
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

FFMPEG = shutil.which("ffmpeg") or "/usr/bin/ffmpeg"
FFPROBE = shutil.which("ffprobe") or "/usr/bin/ffprobe"


def job_for(folder):
    media = f"{folder}/a.mp4"
    if not os.path.exists(media):
        subprocess.run([FFMPEG, "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "testsrc2=s=1280x720:r=30:d=2", "-f", "lavfi", "-i", "sine=d=2",
                        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest",
                        media], check=True)
    clip = {"id": "c1", "mediaId": "a", "start": 0, "in": 0, "out": 1, "duration": 1}
    cut = {"id": "bench", "data": {
        "timeline": {"fps": 30, "width": 1280, "height": 720,
                     "tracks": [{"id": "v", "kind": "video", "clips": [clip]}]},
        "media": [{"id": "a", "type": "video", "url": "a"}],
        "format": {"width": 1280, "height": 720, "name": "16:9"}}}
    return json.dumps({"cut": cut, "sources": {"a": media}, "ffmpeg": FFMPEG,
                       "ffprobe": FFPROBE, "output": f"{folder}/out.mp4"}).encode()


def render(binary, job, cache, **switches):
    """Wall time in ms, and the probe's own time in ms from the debug event (or None)."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("APP_DEBUG", "DEBUG", "LOG_LEVEL", "DESKTOP_RENDER_VIDEO_ENCODER")}
    env.update(XDG_CACHE_HOME=cache, APP_DEBUG="1", **switches)
    started = time.perf_counter()
    done = subprocess.run([binary], input=job, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, env=env, check=True)
    wall = (time.perf_counter() - started) * 1000
    found = re.search(rb"handlers\.render\.video_encoder .* elapsedMs=(\d+)", done.stderr)
    return wall, int(found.group(1)) if found else None


def timed(argv):
    started = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - started) * 1000


def row(name, values):
    values = [v for v in values if v is not None]
    print(f"{name:<34} median {statistics.median(values):8.1f} ms   min {min(values):8.1f} ms"
          f"   ({len(values)} runs)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    print(f"load: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}")

    with tempfile.TemporaryDirectory(prefix="probe-bench-") as folder:
        job = job_for(folder)
        warm = f"{folder}/warm-cache"
        render(args.binary, job, warm)  # fills the warm cache; also warms the page cache
        software, uncached, cached = [], [], []
        uncached_probe, cached_probe = [], []
        listing, test_encode = [], []
        for i in range(args.runs):  # alternating, so that load changes hit all alike
            software.append(render(args.binary, job, warm,
                                   DESKTOP_RENDER_VIDEO_ENCODER="software")[0])
            wall, probe = render(args.binary, job, f"{folder}/cold-{i}")
            uncached.append(wall)
            uncached_probe.append(probe)
            wall, probe = render(args.binary, job, warm)
            cached.append(wall)
            cached_probe.append(probe)
            listing.append(timed([FFMPEG, "-hide_banner", "-nostdin", "-encoders"]))
            test_encode.append(timed([FFMPEG, "-hide_banner", "-v", "error", "-nostdin", "-f",
                                      "lavfi", "-i", "color=c=black:s=320x240:r=30",
                                      "-frames:v", "5", "-c:v", "h264_nvenc", "-f", "null",
                                      "-"]))

        print("render of a 1 s 720p clip (wall time of desktop-render):")
        row("  software, nothing probed", software)
        row("  uncached probe", uncached)
        row("  cached", cached)
        print("the choice itself (debug event elapsedMs):")
        row("  uncached probe", uncached_probe)
        row("  cached", cached_probe)
        print("floor of an uncached probe (FFmpeg alone):")
        row("  ffmpeg -encoders", listing)
        row("  one test encode (h264_nvenc)", test_encode)
        print(f"load: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}")


if __name__ == "__main__":
    main()
