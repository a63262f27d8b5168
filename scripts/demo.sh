#!/usr/bin/env bash
# Renders a sample cut on a fresh machine: installs what is missing, builds desktop-render,
# makes sample media with FFmpeg's generated sources, writes the job of samples/demo-job.json
# with this machine's paths, runs desktop-render with it and prints where the MP4 is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target desktop-render

ffmpeg=$(command -v ffmpeg)
ffprobe=$(command -v ffprobe)
demo="$root/out/demo"
media="$demo/media"
mkdir -p "$media"

make_media() {
  "$ffmpeg" -v error -nostdin -y "$@"
}
echo "== making sample media in $media"
make_media -f lavfi -i "smptehdbars=s=1280x720:r=30:d=5" \
  -f lavfi -i "sine=f=220:d=5" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac \
  -shortest "$media/bars.mp4"
make_media -f lavfi -i "testsrc2=s=960x720:r=30:d=5" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$media/pattern.mov"
make_media -f lavfi -i "aevalsrc=0.2*sin(2*PI*(330+110*floor(mod(t\,4)))*t)|0.2*sin(2*PI*(495+110*floor(mod(t\,4)))*t):s=48000:d=8" \
  "$media/tune.wav"

job="$demo/job.json"
output="$demo/sample-cut.mp4"
MEDIA="$media" OUTPUT="$output" FFMPEG="$ffmpeg" FFPROBE="$ffprobe" python3 - \
  samples/demo-job.json "$job" <<'PY'
import json, os, sys
text = open(sys.argv[1]).read()
for key in ("MEDIA", "OUTPUT", "FFMPEG", "FFPROBE"):
    # Substituted inside JSON strings: escape the way JSON needs it.
    text = text.replace("@" + key + "@", json.dumps(os.environ[key])[1:-1])
open(sys.argv[2], "w").write(text)
PY

echo "== rendering $job"
progress="$demo/progress.txt"
if ! build/apps/desktop-render/desktop-render <"$job" >"$progress"; then
  echo "render failed (status $?); FFmpeg's progress is in $progress" >&2
  exit 1
fi
echo "last progress report:"
tail -n 12 "$progress" | sed 's/^/  /'
echo "== wrote $output"
"$ffprobe" -v error -show_entries format=duration:stream=codec_name,width,height \
  -of compact=p=0 "$output" | sed 's/^/  /'
