#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need.
# Cheap when everything is already there: apt is only touched when a package is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-19 libclang-rt-19-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsimdjson-dev libfmt-dev libre2-dev
  libsqlite3-dev libpq-dev postgresql
  libboost1.81-dev libboost-url1.81-dev libssl-dev
  libcurl4-openssl-dev libcpp-httplib-dev libcli11-dev
  ffmpeg fonts-dejavu-core fonts-inter fonts-roboto-unhinted
  python3 melt
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
