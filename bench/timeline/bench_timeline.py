#!/usr/bin/env python3
"""Timeline benchmark: what a real edit's clip count and length cost a render.

Edits (1080p, 30 fps, one 1080p30 source with stereo AAC and a keyframe every 2 s):
- clips-N for N in 1, 10, 100, 1000: N clips of 0.5 s laid end to end, their in points spread
  over the source;
- long3: a 60 s edit of three 20 s clips.
Each is rendered, alternating, run after run, by:
- desktop-render: the job on standard input, as the desktop application runs it;
- melt: the same clips in MLT's melt with the same encoder settings;
- floor: FFmpeg encoding as many frames of lavfi's testsrc2 and a sine with the same settings
  (the encode alone, in one run);
- single (long3 only): FFmpeg with desktop-render's single-run argument list (from seek_plans),
  the one-run design the segmented render replaces.
It reports the median wall time and the peak memory of the whole process tree (the sum of the
resident sizes of the process and all its live descendants, sampled every 50 ms), the ratios
to melt and to the floor, and time per clip. With --cores 2 every command runs on two CPUs
(taskset). The load average is printed, since the machine may be shared.

Usage: bench_timeline.py DESKTOP_RENDER SEEK_PLANS [--runs N] [--edits clips-1,...,long3]
                         [--media DIR] [--cores N]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

FFMPEG = shutil.which("ffmpeg") or "/usr/bin/ffmpeg"
FFPROBE = shutil.which("ffprobe") or "/usr/bin/ffprobe"
MELT = shutil.which("melt") or "/usr/bin/melt"
FPS = 30
WIDTH, HEIGHT = 1920, 1080
SOURCE_SECONDS = 120
# The desktop encoder's settings on Linux (src/render/video_encoder.cc) and the planner's audio.
VIDEO_ENCODER = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v", "25M"]
AUDIO_ENCODER = ["-c:a", "aac", "-b:a", "128k"]
GLOBAL = ["-v", "error", "-nostdin", "-progress", "pipe:1"]
PAGE = os.sysconf("SC_PAGE_SIZE")


def edit_clips(name):
    """(start, in, duration) of each clip, on the 30 fps frame grid."""
    if name == "long3":
        return [(0, 10.0, 20), (20, 45.0, 20), (40, 80.0, 20)]
    count = int(name.split("-")[1])
    return [(i * 0.5, round((i * 7.3) % (SOURCE_SECONDS - 1) * FPS) / FPS, 0.5)
            for i in range(count)]


def make_source(path):
    if os.path.exists(path):
        return
    subprocess.run([
        FFMPEG, "-v", "error", "-nostdin", "-y",
        "-f", "lavfi", "-i", f"testsrc2=s={WIDTH}x{HEIGHT}:r={FPS}:d={SOURCE_SECONDS}",
        "-f", "lavfi", "-i", f"sine=f=330:d={SOURCE_SECONDS}:sample_rate=48000", "-ac", "2",
        "-c:v", "libx264", "-preset", "ultrafast", "-g", str(2 * FPS), "-b:v", "8M",
        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-shortest", path + ".part.mp4",
    ], check=True)
    os.rename(path + ".part.mp4", path)


def job_for(source, clips, output):
    timeline_clips = [
        {"id": f"c{n}", "mediaId": "src", "start": start, "in": in_point,
         "out": in_point + duration, "duration": duration}
        for n, (start, in_point, duration) in enumerate(clips)]
    cut = {"id": "timeline-bench", "data": {
        "timeline": {"fps": FPS, "width": WIDTH, "height": HEIGHT,
                     "tracks": [{"id": "v", "kind": "video", "clips": timeline_clips}]},
        "media": [{"id": "src", "type": "video", "url": "src"}],
        "format": {"width": WIDTH, "height": HEIGHT, "name": "16:9"}}}
    return json.dumps({"cut": cut, "sources": {"src": source}, "ffmpeg": FFMPEG,
                       "ffprobe": FFPROBE, "output": output}).encode()


def single_command(seek_plans, job, output):
    out = subprocess.run([seek_plans], input=job, stdout=subprocess.PIPE, check=True).stdout
    args = [a.decode() for a in out.split(b"\0")]
    end = args.index("")
    seek = args[end + 1:-2]
    seek[-1] = output
    return [FFMPEG, *GLOBAL, *seek]


def melt_command(source, clips, output):
    producers, cursor = [], 0
    for start, in_point, duration in clips:
        first, frames = round(start * FPS), round(duration * FPS)
        if first > cursor:
            producers += ["colour:black", f"out={first - cursor - 1}"]
        first_in = round(in_point * FPS)
        producers += [source, f"in={first_in}", f"out={first_in + frames - 1}"]
        cursor = first + frames
    return [MELT, "-silent", "-profile", "atsc_1080p_30", *producers,
            "-consumer", f"avformat:{output}", "vcodec=libx264", "preset=veryfast", "vb=25M",
            "pix_fmt=yuv420p", "acodec=aac", "ab=128k"]


def floor_command(seconds, output):
    return [FFMPEG, *GLOBAL, "-y",
            "-f", "lavfi", "-i", f"testsrc2=s={WIDTH}x{HEIGHT}:r={FPS}:d={seconds}",
            "-f", "lavfi", "-i", f"sine=f=330:d={seconds}:sample_rate=48000",
            "-filter_complex", "[1:a]aformat=sample_fmts=fltp:channel_layouts=stereo[aout]",
            "-map", "0:v", "-map", "[aout]", *VIDEO_ENCODER, "-r", str(FPS),
            "-movflags", "+faststart", "-s", f"{WIDTH}x{HEIGHT}", *AUDIO_ENCODER, output]


def tree_rss(root):
    """Resident bytes of `root` and all its live descendants."""
    total, pending = 0, [root]
    while pending:
        pid = pending.pop()
        try:
            with open(f"/proc/{pid}/statm") as f:
                total += int(f.read().split()[1]) * PAGE
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children") as f:
                    pending += [int(c) for c in f.read().split()]
        except (OSError, ValueError):
            continue
    return total


def measured(argv, stdin_data=None):
    """(wall seconds, peak tree memory in bytes) of one run."""
    started = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin_data else subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak, done = [0], threading.Event()

    def sample():
        while not done.wait(0.05):
            peak[0] = max(peak[0], tree_rss(proc.pid))

    sampler = threading.Thread(target=sample)
    sampler.start()
    _, err = proc.communicate(stdin_data)
    done.set()
    sampler.join()
    took = time.perf_counter() - started
    if proc.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed: {err.decode()[-400:]}")
    return took, peak[0]


def frames_and_sound(path):
    out = subprocess.run([FFPROBE, "-v", "error", "-show_entries",
                          "stream=codec_type,nb_frames,duration", "-of", "csv=p=0", path],
                         stdout=subprocess.PIPE, check=True, text=True).stdout
    return "; ".join(line.strip() for line in out.splitlines() if line.strip())


def bench_edit(name, tools, source, work, runs, pin):
    clips = edit_clips(name)
    length = max(start + duration for start, _, duration in clips)
    out = {v: os.path.join(work, f"{name}-{v}.mp4") for v in ("desktop", "melt", "floor",
                                                               "single")}
    job = job_for(source, clips, out["desktop"])
    commands = {"desktop": ([tools["desktop"]], job),
                "melt": (melt_command(source, clips, out["melt"]), None),
                "floor": (floor_command(length, out["floor"]), None)}
    if name == "long3":
        commands["single"] = (single_command(tools["seek_plans"], job, out["single"]), None)
    results = {v: [] for v in commands}
    load_before = os.getloadavg()
    for _ in range(runs):  # alternating, so that load changes hit every variant alike
        for variant, (argv, stdin_data) in commands.items():
            results[variant].append(measured(pin + argv, stdin_data))
    load_after = os.getloadavg()
    print(f"\n{name}: {len(clips)} clip(s), {length:g} s at {WIDTH}x{HEIGHT} {FPS} fps; load "
          f"{load_before[0]:.1f} -> {load_after[0]:.1f} ({os.cpu_count()} CPUs{', pinned to ' + pin[2] if pin else ''})")
    medians = {}
    for variant, runs_taken in results.items():
        walls = [w for w, _ in runs_taken]
        medians[variant] = statistics.median(walls)
        peak = max(m for _, m in runs_taken)
        print(f"  {variant:<8} median {medians[variant]:7.2f} s  min {min(walls):7.2f} s  "
              f"peak {peak / 1e9:5.2f} GB  ({len(walls)} runs)  {frames_and_sound(out[variant])}")
    d = medians["desktop"]
    line = (f"  desktop/melt {d / medians['melt']:.2f}  desktop/floor {d / medians['floor']:.2f}"
            f"  {d / len(clips) * 1000:.1f} ms/clip")
    if "single" in medians:
        line += f"  desktop/single {d / medians['single']:.2f}  single/floor " \
                f"{medians['single'] / medians['floor']:.2f}"
    print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("desktop_render")
    parser.add_argument("seek_plans")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--media", help="keep the source in this folder (and reuse it)")
    parser.add_argument("--edits", default="clips-1,clips-10,clips-100,clips-1000,long3")
    parser.add_argument("--cores", type=int, default=0, help="pin every command to N CPUs")
    args = parser.parse_args()
    pin = ["taskset", "-c", f"0-{args.cores - 1}"] if args.cores else []
    tools = {"desktop": args.desktop_render, "seek_plans": args.seek_plans}
    with tempfile.TemporaryDirectory(prefix="timeline-bench-") as work:
        media = args.media or work
        os.makedirs(media, exist_ok=True)
        source = os.path.join(media, "source1080.mp4")
        make_source(source)
        for name in args.edits.split(","):
            bench_edit(name, tools, source, work, args.runs, pin)


if __name__ == "__main__":
    main()
