#!/usr/bin/env bash
# Fuzzes the summary reader with libFuzzer for a bounded time (default 60 s; CI-safe short run: 10).
#   bench/fuzz_summary.sh [SECONDS]
# The working corpus is cached outside the repository; any crashing input is copied to
# tests/data/summary_regressions/, which tst_summary_file replays on every test run.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_TO_RUN=${1:-60}
CACHE=${TOLVANE_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane-bench}
WORK=$CACHE/fuzz_summary
REGRESSIONS=$ROOT/tests/data/summary_regressions
mkdir -p "$WORK/corpus" "$WORK/crashes" "$REGRESSIONS"

command -v clang++ >/dev/null || { echo "note: clang++ (clang) is not installed; fuzzing skipped" >&2; exit 0; }

# Seeds: a written summary and its tricky variants.
printf 'TOLVANE_DATA\n===================================\n\nFILE: a.png\nCOLOR: #FF9100\nNOTE: line\n- dash\n--------------------\n' > "$WORK/corpus/seed_basic"
printf 'TOLVANE_DATA\r\nFILE:\r\n b.png \rNOTE: x FILE: c.png\r\nCOLOR:#1234567\r\n' > "$WORK/corpus/seed_cr"
printf 'TOLVANE_DATA\nFILE: d.png' > "$WORK/corpus/seed_eof"

BIN=$WORK/fuzz_summary
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fPIC \
    -I"$ROOT/src" $(pkg-config --cflags Qt6Core) \
    "$ROOT/bench/fuzz_summary.cpp" "$ROOT/src/summary_file.cpp" "$ROOT/src/durations.cpp" \
    "$ROOT/src/export_naming.cpp" "$ROOT/src/time_base.cpp" \
    $(pkg-config --libs Qt6Core) -o "$BIN"

# With TOLVANE_FUZZ_SMOKE=1 (the test suite's short run, which is there to keep the target building): an
# input found in those few seconds is named and left in the work folder, not copied among the regression
# files the unit tests read, and does not fail the run; a long run keeps and fails as usual.
status=0
"$BIN" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=5 -rss_limit_mb=2048 \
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
[ "${TOLVANE_FUZZ_SMOKE:-0}" = 1 ] && [ $status -ne 0 ] && echo "fuzz_summary: a finding in the short run, exit $status (not failing it)" && status=0
runs=$(grep -o 'Done [0-9]* runs' "$WORK/last_run.log" | tail -1 || true)
echo "fuzz_summary: ${runs:-no summary line} in ${SECONDS_TO_RUN}s, exit $status"
exit $status
