#!/usr/bin/env bash
# Renders a sample cut. (The sample job and media come with the encoder run.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target desktop-render
echo '{}' | build/apps/desktop-render/desktop-render
