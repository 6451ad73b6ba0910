#!/usr/bin/env bash
# Runs the whole test suite of a build folder headless. Extra arguments go to ctest.
set -euo pipefail
build=${1:-build}
shift || true
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MESA_GLES_VERSION_OVERRIDE=2.0
exec ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
