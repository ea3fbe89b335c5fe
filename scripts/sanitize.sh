#!/usr/bin/env bash
# Memory and leak check: builds the program with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (Debug, in its own build folder) and runs under it the user-level tests that
# exercise lifetimes and threads. A memory error, undefined behaviour, or a leak not listed in
# tests/lsan_suppressions.txt fails the run: the program stops at the first error (its exit code fails the
# scenario) and every line it writes to its error output is kept and searched for sanitizer reports, so a
# report also fails a scenario that does not look at the exit code (a leak is reported at exit).
#
# Usage: scripts/sanitize.sh [--build-only] [xtest names...]
#   default names: the ones in xtests below; e.g. `scripts/sanitize.sh acceptance` runs only that one
# Environment:
#   TOLVANE_SANITIZE_BUILD_DIR   build folder (default build-asan)
#   TOLVANE_JOBS                 parallel compile jobs (default: the number of processors)
#   TOLVANE_SCALE_STEP_LIMIT     seconds each step of the scale scenario may take to settle (set to 40 here:
#                                the Debug sanitizer build is several times slower than a release build)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOLVANE_SANITIZE_BUILD_DIR:-$here/build-asan}"
jobs="${TOLVANE_JOBS:-$(nproc)}"
# The user-level tests run under the sanitizers: the ones that build and drop widgets, start and cancel
# background work and end the program, in the order of their running time.
xtests=(session acceptance scale conform strip_cutting desktop watch_start animatic)

build_only=0
if [ "${1:-}" = "--build-only" ]; then build_only=1; shift; fi
[ $# -eq 0 ] || xtests=("$@")

# The precompiled header is hashed by ccache only with this sloppiness; it then reuses earlier objects.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"

start=$SECONDS
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON
fi
# Only the programs: the user-level tests need nothing else (the desktop test installs all three).
cmake --build "$build" -j"$jobs" --target tolvane tolvane-render tolvane-thumbnailer
echo "sanitizer build: $((SECONDS - start)) s"
[ $build_only -eq 0 ] || exit 0

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# The scenarios start this in place of the program: the same binary (exec keeps the process id the
# scenario kills), its error output copied to a file per process for the search below.
wrapper="$build/xtest-bin/tolvane"
mkdir -p "$(dirname "$wrapper")"
cat >"$wrapper" <<EOF
#!/usr/bin/env bash
exec "$build/tolvane" "\$@" 2> >(tee -a "\$TOLVANE_SANITIZER_REPORTS/tolvane.\$\$.log" >&2)
EOF
chmod +x "$wrapper"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/tests/lsan_suppressions.txt:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TOLVANE_SCALE_STEP_LIMIT="${TOLVANE_SCALE_STEP_LIMIT:-40}"

# What a sanitizer writes when it finds something.
pattern='ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer'
failed=()
times=()
for name in "${xtests[@]}"; do
    script="$here/tests/xtest_$name.sh"
    [ -f "$script" ] || { echo "no user-level test $script" >&2; failed+=("$name"); continue; }
    export TOLVANE_SANITIZER_REPORTS="$reports/$name"
    mkdir -p "$TOLVANE_SANITIZER_REPORTS"
    echo "=== xtest_$name under the sanitizers"
    t0=$SECONDS
    status=0
    bash "$script" "$wrapper" || status=$?
    # The copies of the error output are complete once every program started by the test has ended.
    sleep 1
    found="$(grep -E -l "$pattern" "$TOLVANE_SANITIZER_REPORTS"/*.log 2>/dev/null || true)"
    if [ -n "$found" ]; then
        for f in $found; do
            echo "--- sanitizer report of xtest_$name ($(basename "$f")):"
            # The report: from its first line, the lines before it are the program's own messages.
            sed -n -E "/$pattern/,\$p" "$f" | head -n 200
        done
        status=1
    fi
    times+=("$name $((SECONDS - t0)) s")
    if [ $status -eq 0 ]; then
        echo "=== passed: xtest_$name ($((SECONDS - t0)) s)"
    else
        echo "=== FAILED under the sanitizers: xtest_$name ($((SECONDS - t0)) s)"
        failed+=("$name")
    fi
done

echo "sanitizer tests: $(IFS=,; echo "${times[*]}" | sed 's/,/, /g')"
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED under the sanitizers: ${failed[*]}"
    exit 1
fi
echo "all passed under the sanitizers: ${xtests[*]}"
