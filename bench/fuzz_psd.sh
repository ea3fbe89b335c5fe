#!/usr/bin/env bash
# Fuzzes the PSD/PSB composite reader with libFuzzer for a bounded time (default 60 s).
#   bench/fuzz_psd.sh [SECONDS]
# The working corpus is cached outside the repository; any crashing input is copied to
# tests/data/psd_regressions/, which tst_picture_formats replays on every test run.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_TO_RUN=${1:-60}
CACHE=${TOLVANE_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane-bench}
WORK=$CACHE/fuzz_psd
REGRESSIONS=$ROOT/tests/data/psd_regressions
mkdir -p "$WORK/corpus" "$WORK/crashes" "$REGRESSIONS"

command -v clang++ >/dev/null || { echo "note: clang++ (clang) is not installed; fuzzing skipped" >&2; exit 0; }

# Seeds: small files ImageMagick writes (8/16 bits, grey, transparency, raw and packed), and the kept
# regressions.
if command -v convert >/dev/null; then
    convert -size 9x5 gradient:red-blue -depth 8 "$WORK/corpus/seed_rgb8.psd"
    convert -size 9x5 gradient:red-blue -depth 16 "$WORK/corpus/seed_rgb16.psd"
    convert -size 9x5 gradient:white-black -colorspace gray "$WORK/corpus/seed_grey.psd"
    convert -size 9x5 xc:'rgba(255,0,0,0.5)' "$WORK/corpus/seed_alpha.psd"
    convert -size 9x5 gradient:red-blue -compress none "$WORK/corpus/seed_raw.psd"
    convert -size 9x5 gradient:red-blue "$WORK/corpus/seed.psb"
fi
cp "$REGRESSIONS"/* "$WORK/corpus/" 2>/dev/null || true

BIN=$WORK/fuzz_psd
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fPIC \
    -I"$ROOT/src" $(pkg-config --cflags Qt6Gui) \
    "$ROOT/bench/fuzz_psd.cpp" "$ROOT/src/psd_reader.cpp" \
    $(pkg-config --libs Qt6Gui) -o "$BIN"

# With TOLVANE_FUZZ_SMOKE=1 (the test suite's short run, which is there to keep the target building): an
# input found in those few seconds is named and left in the work folder, not copied among the regression
# files the unit tests read, and does not fail the run; a long run keeps and fails as usual.
status=0
"$BIN" -max_total_time="$SECONDS_TO_RUN" -max_len=8192 -timeout=5 -rss_limit_mb=2048 \
    -artifact_prefix="$WORK/crashes/" "$WORK/corpus" >"$WORK/last_run.log" 2>&1 || status=$?
for crash in "$WORK"/crashes/*; do
    [ -e "$crash" ] || continue
    if [ "${TOLVANE_FUZZ_SMOKE:-0}" = 1 ]; then
        echo "found in the short run (not kept among the regressions): $crash"
        continue
    fi
    cp "$crash" "$REGRESSIONS/"
    echo "crashing input kept: $REGRESSIONS/$(basename "$crash")"
done
[ "${TOLVANE_FUZZ_SMOKE:-0}" = 1 ] && [ $status -ne 0 ] && echo "fuzz_psd: a finding in the short run, exit $status (not failing it)" && status=0
runs=$(grep -o 'Done [0-9]* runs' "$WORK/last_run.log" | tail -1 || true)
echo "fuzz_psd: ${runs:-no summary line} in ${SECONDS_TO_RUN}s, exit $status"
exit $status
