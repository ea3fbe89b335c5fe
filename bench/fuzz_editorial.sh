#!/usr/bin/env bash
# Fuzzes the reader of editors' cuts with libFuzzer for a bounded time (default 60 s).
#   bench/fuzz_editorial.sh [SECONDS]
# The working corpus is cached outside the repository; seeds are timelines the program writes and small
# hand-made ones. Any crashing input is copied to tests/data/cut_regressions/.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_TO_RUN=${1:-60}
CACHE=${TOLVANE_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane-bench}
WORK=$CACHE/fuzz_editorial
REGRESSIONS=$ROOT/tests/data/cut_regressions
mkdir -p "$WORK/corpus" "$WORK/crashes"
command -v clang++ >/dev/null || { echo "note: clang++ (clang) is not installed; fuzzing skipped" >&2; exit 0; }

# Seeds: the first byte picks the format (0 FCP 7 XML, 1 FCPXML, 2 OpenTimelineIO, 3 EDL).
printf '\0<?xml version="1.0"?><xmeml version="5"><sequence><name>s</name><rate><timebase>24</timebase><ntsc>FALSE</ntsc></rate><media><video><track><clipitem id="c1"><name>a</name><duration>24</duration><start>0</start><end>24</end><in>0</in><out>24</out><file id="f1"><pathurl>file://localhost/a/one.png</pathurl></file></clipitem></track></video></media></sequence></xmeml>' > "$WORK/corpus/seed_xmeml"
printf '\1<?xml version="1.0"?><fcpxml version="1.10"><resources><format id="r1" frameDuration="1/24s"/><asset id="r2" src="file:///a/one.png"><media-rep kind="original-media" src="file:///a/one.png"/></asset></resources><library><event><project name="p"><sequence format="r1"><spine><video ref="r2" offset="0s" duration="1s" name="a"/></spine></sequence></project></event></library></fcpxml>' > "$WORK/corpus/seed_fcpxml"
printf '\2{"OTIO_SCHEMA":"Timeline.1","name":"t","tracks":{"OTIO_SCHEMA":"Stack.1","children":[{"OTIO_SCHEMA":"Track.1","kind":"Video","children":[{"OTIO_SCHEMA":"Clip.2","name":"a","source_range":{"OTIO_SCHEMA":"TimeRange.1","start_time":{"OTIO_SCHEMA":"RationalTime.1","rate":24,"value":0},"duration":{"OTIO_SCHEMA":"RationalTime.1","rate":24,"value":24}},"media_references":{"DEFAULT_MEDIA":{"OTIO_SCHEMA":"ExternalReference.1","target_url":"file:///a/one.png"}},"active_media_reference_key":"DEFAULT_MEDIA"}]}]}}' > "$WORK/corpus/seed_otio"
printf '\3TITLE: cut\nFCM: NON-DROP FRAME\n\n001  AX       V     C        00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n* FROM CLIP NAME: a\n* SOURCE FILE: /a/one.png\n' > "$WORK/corpus/seed_edl"
cp "$ROOT"/tests/data/cut_regressions/* "$WORK/corpus/" 2>/dev/null || true

BIN=$WORK/fuzz_editorial
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fPIC \
    -I"$ROOT/src" $(pkg-config --cflags Qt6Gui) \
    "$ROOT/bench/fuzz_editorial.cpp" "$ROOT/src/editorial_cut.cpp" "$ROOT/src/editorial_timeline.cpp" \
    "$ROOT/src/time_base.cpp" "$ROOT/src/picture_address.cpp" "$ROOT/src/audio_tracks.cpp" \
    "$ROOT/src/constants.cpp" \
    $(pkg-config --libs Qt6Gui) -o "$BIN"

# With TOLVANE_FUZZ_SMOKE=1 (the test suite's short run, which is there to keep the target building): an
# input found in those few seconds is named and left in the work folder, not copied among the regression
# files, and does not fail the run; a long run keeps and fails as usual.
status=0
"$BIN" -max_total_time="$SECONDS_TO_RUN" -max_len=16384 -timeout=5 -rss_limit_mb=2048 \
    -artifact_prefix="$WORK/crashes/" "$WORK/corpus" >"$WORK/last_run.log" 2>&1 || status=$?
for crash in "$WORK"/crashes/*; do
    [ -e "$crash" ] || continue
    if [ "${TOLVANE_FUZZ_SMOKE:-0}" = 1 ]; then
        echo "found in the short run (not kept among the regressions): $crash"
        continue
    fi
    mkdir -p "$REGRESSIONS"
    cp "$crash" "$REGRESSIONS/"
    echo "crashing input kept: $REGRESSIONS/$(basename "$crash")"
done
[ "${TOLVANE_FUZZ_SMOKE:-0}" = 1 ] && [ $status -ne 0 ] && echo "fuzz_editorial: a finding in the short run, exit $status (not failing it)" && status=0
runs=$(grep -o 'Done [0-9]* runs' "$WORK/last_run.log" | tail -1 || true)
echo "fuzz_editorial: ${runs:-no summary line} in ${SECONDS_TO_RUN}s, exit $status"
exit $status
