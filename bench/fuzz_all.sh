#!/usr/bin/env bash
# Builds every libFuzzer target and runs each for a short time (default 3 s):
#   bench/fuzz_all.sh [SECONDS]
# CTest runs it as the test fuzz_targets, so a target that no longer builds (a reader that gained a
# dependency, say) is seen at once. Without clang it says so and ends with 77, which CTest counts as
# skipped. Longer runs: the scripts themselves (bench/fuzz_psd.sh, fuzz_sequence.sh, fuzz_summary.sh,
# fuzz_formats.sh), each with its own time.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=${1:-3}
if ! command -v clang++ >/dev/null; then
    echo "SKIP: clang++ is not installed (Debian packages clang and libclang-rt-14-dev): the fuzz targets are not built"
    exit 77
fi
status=0
for target in psd sequence summary editorial formats; do
    if ! bash "$ROOT/bench/fuzz_$target.sh" "$SECONDS_EACH"; then
        echo "FAIL: bench/fuzz_$target.sh"
        status=1
    fi
done
exit $status
