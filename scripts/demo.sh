#!/usr/bin/env bash
# Builds the library and the command-line host, packs the project's own
# include/ and src/ into demo.zip in the project root and lists the archive.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/deps.sh

ensure_packages "${RAVCZIP_BUILD_PACKAGES[@]}" unzip

JOBS=${JOBS:-$(nproc)}
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DRAVCZIP_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo -j "$JOBS" --target ravczip-pack
build/demo/tools/ravczip-pack demo.zip include src
unzip -l demo.zip
