#!/usr/bin/env python3
"""Export throughput: jobs per minute of real renders for 1, 2 and 4 `backend-admin
export-worker --once --workers 1` processes draining the same PostgreSQL queue.

Each run queues the same number of jobs of one cut (8 s at 1280x720, 30 fps, three clips of two
sources with sound, fades and grading: one FFmpeg run), starts the processes at once and times
them until the last exits; the process counts alternate over the rounds and the medians are
reported, with the machine's load before and after. The queue lives in a database of its own on
the server of DR_TEST_POSTGRES, dropped at the end.

Usage: bench_exports.py BACKEND_ADMIN [--jobs N] [--rounds N] [--processes 1,2,4]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time
import uuid

FFMPEG = shutil.which("ffmpeg") or "/usr/bin/ffmpeg"


def psql(conninfo, sql):
    out = subprocess.run(["psql", "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1", conninfo],
                         input=sql.encode(), stdout=subprocess.PIPE, check=True)
    return out.stdout.decode().strip()


def make_media(store):
    os.makedirs(f"{store}/videos", exist_ok=True)
    for name, source in (("a", "testsrc2"), ("b", "smptehdbars")):
        subprocess.run([FFMPEG, "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        f"{source}=s=1280x720:r=30:d=10", "-f", "lavfi", "-i",
                        "sine=f=440:d=10:sample_rate=48000", "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                        f"{store}/videos/{name}.mp4"], check=True)


def cut_data():
    clips = [
        {"id": "c1", "mediaId": "a", "start": 0, "in": 1, "out": 4, "duration": 3,
         "video": {"fadeOut": 0.5}},
        {"id": "c2", "mediaId": "b", "start": 3, "in": 0, "out": 3, "duration": 3},
        {"id": "c3", "mediaId": "a", "start": 6, "in": 5, "out": 7, "duration": 2,
         "video": {"fadeIn": 0.5}},
    ]
    return {"timeline": {"fps": 30, "width": 1280, "height": 720,
                         "tracks": [{"id": "v", "kind": "video", "clips": clips}]},
            "media": [{"id": "a", "type": "video", "url": "/videos/a.mp4"},
                      {"id": "b", "type": "video", "url": "/videos/b.mp4"}],
            "color_grading": {"brightness": 3, "contrast": 8, "saturation": 10},
            "format": {"width": 1280, "height": 720, "name": "16:9"}}


def queue_jobs(conninfo, jobs):
    psql(conninfo, "DELETE FROM final_cuts; DELETE FROM cut_export_jobs;\n"
         f"INSERT INTO cut_export_jobs (id, cut_id, user_id, created_at, updated_at) "
         f"SELECT gen_random_uuid(), 'bench', 'user', now() + make_interval(secs => i), now() "
         f"FROM generate_series(1, {jobs}) AS i;")


def run(admin, database, folder, processes, jobs):
    queue_jobs(database, jobs)
    shutil.rmtree(f"{folder}/store/videos/exports", ignore_errors=True)
    env = dict(os.environ, MEDIA_STORE_PATH=f"{folder}/store", DATABASE_URL="")
    started = time.perf_counter()
    workers = [subprocess.Popen([admin, "--database", database, "export-worker", "--once",
                                 "--workers", "1", "--uploads", f"{folder}/uploads"],
                                env=env, stderr=subprocess.PIPE) for _ in range(processes)]
    for w in workers:
        _, err = w.communicate()
        if w.returncode != 0:
            raise SystemExit(f"export-worker failed: {err.decode()}")
    seconds = time.perf_counter() - started
    done = psql(database, "SELECT count(*) FROM cut_export_jobs WHERE status = 'completed'")
    if int(done) != jobs:
        raise SystemExit(f"only {done} of {jobs} jobs completed")
    return jobs / seconds * 60


def uptime():
    return subprocess.run(["uptime"], stdout=subprocess.PIPE, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("admin")
    parser.add_argument("--jobs", type=int, default=12)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--processes", default="1,2,4")
    args = parser.parse_args()
    server = os.environ.get("DR_TEST_POSTGRES")
    if not server:
        raise SystemExit("DR_TEST_POSTGRES is not set: no PostgreSQL server to measure on")
    counts = [int(n) for n in args.processes.split(",")]

    name = "bench_exports_" + uuid.uuid4().hex[:12]
    psql(server, f"CREATE DATABASE {name}")
    database = f"{server} dbname={name}"
    try:
        with tempfile.TemporaryDirectory(prefix="exports-bench-") as folder:
            make_media(f"{folder}/store")
            subprocess.run([args.admin, "--database", database, "migrate", "up"],
                           stderr=subprocess.DEVNULL, check=True)
            psql(database, "INSERT INTO cuts (id, user_id, name, data) VALUES "
                 f"('bench', 'user', 'Bench', $json${json.dumps(cut_data())}$json$)")
            print(f"before: {uptime()}")
            rates = {n: [] for n in counts}
            for _ in range(args.rounds):
                for n in counts:
                    rates[n].append(run(args.admin, database, folder, n, args.jobs))
            print(f"after:  {uptime()}")
            base = statistics.median(rates[counts[0]])
            print(f"\n| worker processes | jobs per minute (median of {args.rounds}) | runs "
                  f"| vs {counts[0]} |")
            print("|---|---|---|---|")
            for n in counts:
                median = statistics.median(rates[n])
                runs = ", ".join(f"{r:.1f}" for r in rates[n])
                print(f"| {n} | {median:.1f} | {runs} | {median / base:.2f}x |")
    finally:
        psql(server, f"DROP DATABASE IF EXISTS {name}")


if __name__ == "__main__":
    main()
