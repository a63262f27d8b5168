#!/usr/bin/env python3
"""Seek benchmark: what a clip's position in its source costs a render.

For each edit below it renders, alternating, run after run:
- trim:  FFmpeg with the graph that reads every input from its start and trims it (seeking off);
- seek:  FFmpeg with the graph that opens every input at its clip's in point (what
         desktop-render runs);
- melt:  the same edit in MLT's melt (a black colour clip for the gap) with the same encoders;
- floor: FFmpeg encoding the same number of frames from lavfi's testsrc2 (the pattern the
         sources are made of) and a sine, with the same encoder settings: the encode alone;
- lavfi: the floor's sources without the encode (generating testsrc2 is not free; at 720p it
         costs more than decoding the seeked source), reported, not used in the ratios.
It prints the median and minimum wall time of each and the ratios trim/seek, melt/seek and
seek/floor of the medians, with the load average before and after, since the machine may be
shared. The trim and seek argument lists come from seek_plans, which plans the job with
desktop-render's resolver, probe and encoder arguments, seeking off and on.

Edits:
- hd: 12 s of three clips taken 2 to 4 minutes into a 300 s 1080p source, 1 s of black between
  the second and the third;
- long: one 6 s clip 30 minutes into a 720p source of 30.5 minutes (fast preset, low bit rate).
The sources have a keyframe every 2 s and stereo AAC sound. They are made in a temporary folder
and removed at the end, unless --media names a folder to keep them in (and reuse them from).

Usage: bench_seek.py SEEK_PLANS [--runs N] [--media DIR] [--edits hd,long]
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
MELT = shutil.which("melt") or "/usr/bin/melt"
FPS = 30
GOP = 2 * FPS
# The desktop encoder's settings on Linux (src/render/video_encoder.cc) and the planner's audio.
VIDEO_ENCODER = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v", "25M"]
AUDIO_ENCODER = ["-c:a", "aac", "-b:a", "128k"]
GLOBAL = ["-v", "error", "-nostdin", "-progress", "pipe:1"]

# name: (source file, width, height, source seconds, source video bit rate, clips)
# A clip is (start, in, duration) in seconds, all on the 30 fps frame grid.
EDITS = {
    "hd": ("hd300.mp4", 1920, 1080, 300, "6M",
           [(0, 120.0, 4), (4, 185.5, 3), (8, 236.2, 4)]),
    "long": ("long720.mp4", 1280, 720, 1830, "1M", [(0, 1800.0, 6)]),
}


def make_source(path, width, height, seconds, bit_rate):
    if os.path.exists(path):
        return
    subprocess.run([
        FFMPEG, "-v", "error", "-nostdin", "-y",
        "-f", "lavfi", "-i", f"testsrc2=s={width}x{height}:r={FPS}:d={seconds}",
        "-f", "lavfi", "-i", f"sine=f=330:d={seconds}:sample_rate=48000", "-ac", "2",
        "-c:v", "libx264", "-preset", "ultrafast", "-g", str(GOP), "-b:v", bit_rate,
        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-shortest", path + ".part.mp4",
    ], check=True)
    os.rename(path + ".part.mp4", path)


def job_for(source, width, height, clips, output):
    timeline_clips = [
        {"id": f"c{n}", "mediaId": "src", "start": start, "in": in_point,
         "out": in_point + duration, "duration": duration}
        for n, (start, in_point, duration) in enumerate(clips)]
    cut = {"id": "seek-bench", "data": {
        "timeline": {"fps": FPS, "width": width, "height": height,
                     "tracks": [{"id": "v", "kind": "video", "clips": timeline_clips}]},
        "media": [{"id": "src", "type": "video", "url": "src"}],
        "format": {"width": width, "height": height, "name": "16:9"}}}
    return json.dumps({"cut": cut, "sources": {"src": source}, "ffmpeg": FFMPEG,
                       "ffprobe": FFPROBE, "output": output}).encode()


def planned_commands(seek_plans, job):
    out = subprocess.run([seek_plans], input=job, stdout=subprocess.PIPE, check=True).stdout
    args = [a.decode() for a in out.split(b"\0")]
    end = args.index("")
    trim, seek = args[:end], args[end + 1:-2]
    return [FFMPEG, *GLOBAL, *trim], [FFMPEG, *GLOBAL, *seek]


def melt_command(source, height, clips, output):
    profile = "atsc_1080p_30" if height == 1080 else "atsc_720p_30"
    producers, cursor = [], 0
    for start, in_point, duration in clips:
        first, frames = round(start * FPS), round(duration * FPS)
        if first > cursor:
            producers += ["colour:black", f"out={first - cursor - 1}"]
        first_in = round(in_point * FPS)
        producers += [source, f"in={first_in}", f"out={first_in + frames - 1}"]
        cursor = first + frames
    return [MELT, "-silent", "-profile", profile, *producers, "-consumer", f"avformat:{output}",
            "vcodec=libx264", "preset=veryfast", "vb=25M", "pix_fmt=yuv420p", "acodec=aac",
            "ab=128k"]


def floor_command(width, height, seconds, output):
    return [FFMPEG, *GLOBAL, "-y",
            "-f", "lavfi", "-i", f"testsrc2=s={width}x{height}:r={FPS}:d={seconds}",
            "-f", "lavfi", "-i", f"sine=f=330:d={seconds}:sample_rate=48000",
            "-filter_complex", "[1:a]aformat=sample_fmts=fltp:channel_layouts=stereo[aout]",
            "-map", "0:v", "-map", "[aout]", *VIDEO_ENCODER, "-r", str(FPS),
            "-movflags", "+faststart", "-s", f"{width}x{height}", *AUDIO_ENCODER, output]


def lavfi_command(width, height, seconds):
    """The floor's sources alone, decoded to nothing: what the floor spends besides encoding."""
    return [FFMPEG, *GLOBAL,
            "-f", "lavfi", "-i", f"testsrc2=s={width}x{height}:r={FPS}:d={seconds}",
            "-f", "lavfi", "-i", f"sine=f=330:d={seconds}:sample_rate=48000", "-f", "null", "-"]


def timed(argv):
    started = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - started


def frames_and_sound(path):
    """'codec_type,duration,nb_frames' of each stream of a rendered file."""
    out = subprocess.run([FFPROBE, "-v", "error", "-show_entries",
                          "stream=codec_type,nb_frames,duration", "-of", "csv=p=0", path],
                         stdout=subprocess.PIPE, check=True, text=True).stdout
    return "; ".join(line.strip() for line in out.splitlines() if line.strip())


def bench_edit(name, seek_plans, media, work, runs):
    file, width, height, seconds, bit_rate, clips = EDITS[name]
    source = os.path.join(media, file)
    made = time.perf_counter()
    make_source(source, width, height, seconds, bit_rate)
    made = time.perf_counter() - made
    length = max(start + duration for start, _, duration in clips)
    outputs = {v: os.path.join(work, f"{name}-{v}.mp4") for v in ("trim", "seek", "melt", "floor")}
    trim, seek = planned_commands(seek_plans, job_for(source, width, height, clips,
                                                      outputs["trim"]))
    seek[-1] = outputs["seek"]
    commands = {"trim": trim, "seek": seek,
                "melt": melt_command(source, height, clips, outputs["melt"]),
                "floor": floor_command(width, height, length, outputs["floor"]),
                "lavfi": lavfi_command(width, height, length)}
    times = {v: [] for v in commands}
    load_before = os.getloadavg()
    for _ in range(runs):  # alternating, so that load changes hit every variant alike
        for variant, argv in commands.items():
            times[variant].append(timed(argv))
    load_after = os.getloadavg()

    made_note = f", made in {made:.0f} s" if made > 1 else ""
    print(f"\n{name}: {length} s edit at {width}x{height}, {FPS} fps, {len(clips)} clip(s) at "
          f"{', '.join(f'{c[1]:.1f} s' for c in clips)} into a {seconds} s source "
          f"({os.path.getsize(source) / 1e6:.0f} MB{made_note})")
    print(f"load average before {load_before[0]:.1f}, after {load_after[0]:.1f} "
          f"({os.cpu_count()} CPUs)")
    medians = {}
    for variant, seconds_taken in times.items():
        medians[variant] = statistics.median(seconds_taken)
        streams = frames_and_sound(outputs[variant]) if variant in outputs else ""
        print(f"  {variant:<6} median {medians[variant]:7.2f} s   min {min(seconds_taken):7.2f} s"
              f"   ({runs} runs)   {streams}")
    print(f"  trim/seek {medians['trim'] / medians['seek']:.2f}   "
          f"melt/seek {medians['melt'] / medians['seek']:.2f}   "
          f"seek/floor {medians['seek'] / medians['floor']:.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("seek_plans")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--media", help="keep the sources in this folder (and reuse them)")
    parser.add_argument("--edits", default="hd,long")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="seek-bench-") as work:
        media = args.media or work
        os.makedirs(media, exist_ok=True)
        for name in args.edits.split(","):
            bench_edit(name, args.seek_plans, media, work, args.runs)


if __name__ == "__main__":
    main()
