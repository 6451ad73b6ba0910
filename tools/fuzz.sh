#!/usr/bin/env bash
# tools/fuzz.sh TARGET SECONDS [libFuzzer flags...]
#
# Runs one fuzz target (tests/fuzz, e.g. fuzz_layout) for SECONDS in a clang build folder with
# libFuzzer and the address + undefined sanitizers, configuring that folder first when needed.
# What the run learns stays in <build>/fuzz/TARGET/corpus; a crashing input is written to
# <build>/fuzz/TARGET/ (reproduce it with `<build>/tests/TARGET FILE`, and commit it into the
# target's regressions folder together with the fix).
#
#   RV_FUZZ_BUILD   the build folder (build-fuzz)
#   RV_CONFIGURE    a command that configures a build folder as `CMD FOLDER [cmake args]`
#                   (plain `cmake -S . -B FOLDER -G Ninja` when unset)
#
# Extra flags go to libFuzzer, e.g. -jobs=1 (a worker process, its log in fuzz-0.log).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: tools/fuzz.sh TARGET SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
build=${RV_FUZZ_BUILD:-build-fuzz}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: libFuzzer needs clang (Debian 12: apt-get install clang-14 libclang-rt-14-dev)" >&2
  exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRV_FUZZ=ON -DRV_SANITIZE=address)
  if [ -n "${RV_CONFIGURE:-}" ]; then
    $RV_CONFIGURE "$build" "${args[@]}"
  else
    cmake -S . -B "$build" -G Ninja "${args[@]}"
  fi
fi
if ! grep -q '^RV_COMPILER_HAS_LIBFUZZER:INTERNAL=1' "$build/CMakeCache.txt"; then
  echo "fuzz.sh: $build is not a libFuzzer build (configure it with clang and -DRV_FUZZ=ON)" >&2
  exit 1
fi
cmake --build "$build" --target "$target"

work="$build/fuzz/$target"
mapfile -t options < <(grep -v '^$' "$work/options.txt" || true)
mapfile -t inputs < <(grep -v '^$' "$work/inputs.txt")
mkdir -p "$work/corpus"

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MESA_GLES_VERSION_OVERRIDE=2.0
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cd "$work"
exec "../../tests/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$PWD/" "${options[@]}" "$@" corpus "${inputs[@]}"
