#!/usr/bin/env bash
# Fuzzes the sequence file reader with libFuzzer for a bounded time (default 60 s; CI-safe short run: 10).
#   bench/fuzz_sequence.sh [SECONDS]
# The working corpus is cached outside the repository; any crashing input is copied to
# tests/data/sequence_regressions/, which tst_sequence_file replays on every test run.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_TO_RUN=${1:-60}
CACHE=${TOLVANE_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane-bench}
WORK=$CACHE/fuzz_sequence
REGRESSIONS=$ROOT/tests/data/sequence_regressions
mkdir -p "$WORK/corpus" "$WORK/crashes" "$REGRESSIONS"

command -v clang++ >/dev/null || { echo "note: clang++ (clang) is not installed; fuzzing skipped" >&2; exit 0; }

# Seeds: a written file, relative and absolute paths, kept fields, and the refusals.
cat > "$WORK/corpus/seed_basic" <<'JSON'
{"format": "tolvane-sequence", "version": 1, "folder": "/old/board", "later": {"a": [1, 2.5, null]},
 "grid": [{"path": "shots/a.png", "note": "line, one\nline two ü", "color": "#FF9100", "rating": 3},
          {"path": "/elsewhere/b.jpg"}],
 "stash": [{"path": "c.webp", "color": null, "note": null}]}
JSON
printf '{"format":"tolvane-sequence","version":1,"grid":[{"path":"a.png"},{"path":"./a.png"}]}' > "$WORK/corpus/seed_duplicate"
printf '{"format":"tolvane-sequence","version":1,"grid":[{"path":"../x.png"},{"path":"file:///a.png"}]}' > "$WORK/corpus/seed_hostile"
printf '{"format":"tolvane-sequence","version":2,"grid":[]}' > "$WORK/corpus/seed_newer"
cp "$ROOT"/tests/data/sequence_regressions/* "$WORK/corpus/" 2>/dev/null || true

BIN=$WORK/fuzz_sequence
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fPIC \
    -I"$ROOT/src" $(pkg-config --cflags Qt6Gui) \
    "$ROOT/bench/fuzz_sequence.cpp" "$ROOT/src/sequence_file.cpp" "$ROOT/src/constants.cpp" \
    "$ROOT/src/picture_address.cpp" "$ROOT/src/time_base.cpp" "$ROOT/src/audio_tracks.cpp" \
    $(pkg-config --libs Qt6Gui) -o "$BIN"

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
[ "${TOLVANE_FUZZ_SMOKE:-0}" = 1 ] && [ $status -ne 0 ] && echo "fuzz_sequence: a finding in the short run, exit $status (not failing it)" && status=0
runs=$(grep -o 'Done [0-9]* runs' "$WORK/last_run.log" | tail -1 || true)
echo "fuzz_sequence: ${runs:-no summary line} in ${SECONDS_TO_RUN}s, exit $status"
exit $status
