#!/usr/bin/env bash
# Fuzzes the library-backed picture readers with libFuzzer for a bounded time each (default 60 s):
#   bench/fuzz_formats.sh [SECONDS] [FORMAT…]        FORMAT: tif exr heic avif ora pdf png webp psd (default: all)
# One target per format, each through the one decoding entry point (bench/fuzz_formats.cpp). The
# libraries themselves are not instrumented: the coverage guidance reaches this program's code around
# them, and AddressSanitizer catches bad memory use anywhere in the process. The working corpora are
# cached outside the repository; any crashing input is copied to tests/data/format_regressions/, where
# tst_picture_formats decodes it on every test run.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_TO_RUN=${1:-60}
shift || true
FORMATS=("$@")
[ ${#FORMATS[@]} -gt 0 ] || FORMATS=(tif exr heic avif ora pdf png webp psd)
CACHE=${TOLVANE_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane-bench}
REGRESSIONS=$ROOT/tests/data/format_regressions

command -v clang++ >/dev/null || { echo "note: clang++ (clang) is not installed; fuzzing skipped" >&2; exit 0; }

BUILD=$CACHE/fuzz_formats
mkdir -p "$BUILD" "$REGRESSIONS"
SEEDS=$BUILD/seeds
mkdir -p "$SEEDS"
# Seeds: small pictures of every format (ImageMagick, a zip of a PNG, Qt's PDF writer through the
# ImageMagick PDF coder when allowed, else a hand-written one-page PDF).
if command -v convert >/dev/null; then
    convert -size 9x5 gradient:red-blue -depth 8 "$SEEDS/seed8.tif" 2>/dev/null || true
    convert -size 9x5 gradient:red-blue -depth 16 "$SEEDS/seed16.tif" 2>/dev/null || true
    # TIFF: the layouts the libtiff reader takes (alpha, grey, tiles, separate planes, compression).
    convert -size 19x7 gradient:red-none -depth 16 -compress zip "$SEEDS/seed_alpha16.tif" 2>/dev/null || true
    convert -size 19x7 gradient:white-black -colorspace gray -compress lzw "$SEEDS/seed_grey.tif" 2>/dev/null || true
    convert -size 40x30 gradient:red-blue -define tiff:tile-geometry=16x16 "$SEEDS/seed_tiled.tif" 2>/dev/null || true
    convert -size 19x7 gradient:red-none -interlace plane -compress zip "$SEEDS/seed_planes.tif" 2>/dev/null || true
    convert -size 9x5 gradient:red-blue "$SEEDS/seed.exr" 2>/dev/null || true
    convert -size 9x5 gradient:red-blue -depth 32 -define quantum:format=floating-point "$SEEDS/seedf.exr" 2>/dev/null || true
    convert -size 16x8 gradient:red-blue "$SEEDS/seed.heic" 2>/dev/null || true
    convert -size 16x8 gradient:red-blue "$SEEDS/seed.avif" 2>/dev/null || true
    convert -size 9x5 gradient:red-blue "$SEEDS/merged.png" 2>/dev/null || true
    # PNG: 8/16-bit, grey, palette, alpha, interlaced; WebP: lossy, lossless with alpha.
    convert -size 19x7 gradient:red-blue "PNG24:$SEEDS/seed_rgb.png" 2>/dev/null || true
    convert -size 19x7 gradient:red-blue -depth 16 "PNG64:$SEEDS/seed_rgba16.png" 2>/dev/null || true
    convert -size 19x7 gradient:white-black "PNG8:$SEEDS/seed_palette.png" 2>/dev/null || true
    convert -size 19x7 gradient:white-black -colorspace gray "PNG:$SEEDS/seed_grey.png" 2>/dev/null || true
    convert -size 19x7 gradient:red-none "PNG32:$SEEDS/seed_alpha.png" 2>/dev/null || true
    convert -size 19x7 gradient:red-blue -interlace PNG "PNG24:$SEEDS/seed_interlaced.png" 2>/dev/null || true
    convert -size 19x7 gradient:red-blue -quality 80 "$SEEDS/seed_lossy.webp" 2>/dev/null || true
    convert -size 19x7 gradient:red-none -define webp:lossless=true "$SEEDS/seed_alpha.webp" 2>/dev/null || true
    # PSD through the file (the composite read with ordinary reads); bench/fuzz_psd.sh fuzzes it in memory.
    convert -size 19x7 gradient:red-blue "$SEEDS/seed.psd" 2>/dev/null || true
    convert -size 19x7 gradient:red-none -depth 16 "$SEEDS/seed16.psd" 2>/dev/null || true
fi
if [ -f "$SEEDS/merged.png" ]; then
    python3 - "$SEEDS/merged.png" "$SEEDS/seed.ora" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED)
z.writestr('mimetype', 'image/openraster')
z.write(sys.argv[1], 'mergedimage.png')
z.close()
PY
fi
python3 - "$SEEDS/seed.pdf" <<'PY'
import sys
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] /Contents 4 0 R >>"]
stream = b"1 0 0 rg 0 0 30 40 re f 0 0 1 rg 30 0 30 40 re f"
objs.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
out = b"%PDF-1.4\n"
offsets = []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for off in offsets:
    out += b"%010d 00000 n \n" % off
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY

LIBS="Qt6Gui libzip OpenEXR libheif poppler-qt6 spng libwebp libtiff-4"
FLAGS=(-std=c++17 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fPIC
       -DTOLVANE_HAVE_SPNG -DTOLVANE_HAVE_LIBWEBP -DTOLVANE_HAVE_LIBTIFF -I"$ROOT/src")
# The readers are compiled once for every format (again when a source or header changed since).
SOURCES=(picture_formats picture_address psd_reader exr_reader heif_reader merged_image_reader pdf_page_reader
         png_reader webp_reader area_shrink tiff_reader)
OBJ=$BUILD/obj
mkdir -p "$OBJ"
if [ ! -f "$OBJ/stamp" ] || [ -n "$(find "$ROOT/src" -newer "$OBJ/stamp" \( -name '*.cpp' -o -name '*.h' \) -print -quit)" ]; then
    for source in "${SOURCES[@]}"; do
        clang++ "${FLAGS[@]}" $(pkg-config --cflags $LIBS) -c "$ROOT/src/$source.cpp" -o "$OBJ/$source.o"
    done
    touch "$OBJ/stamp"
fi
OBJECTS=()
for source in "${SOURCES[@]}"; do OBJECTS+=("$OBJ/$source.o"); done
# Each input is written to a file in a folder of this run's own, removed at the end.
export TMPDIR=$BUILD/tmp
mkdir -p "$TMPDIR"
status=0
for format in "${FORMATS[@]}"; do
    WORK=$CACHE/fuzz_$format
    mkdir -p "$WORK/corpus" "$WORK/crashes"
    for seed in "$SEEDS"/*."$format"; do
        [ -e "$seed" ] && cp "$seed" "$WORK/corpus/"
    done
    [ -d "$REGRESSIONS/$format" ] && cp "$REGRESSIONS/$format"/* "$WORK/corpus/" 2>/dev/null || true
    BIN=$WORK/fuzz_$format
    if [ ! -x "$BIN" ] || [ "$OBJ/stamp" -nt "$BIN" ] || [ "$ROOT/bench/fuzz_formats.cpp" -nt "$BIN" ]; then
        clang++ "${FLAGS[@]}" -fsanitize=fuzzer -DFUZZ_SUFFIX="\"$format\"" $(pkg-config --cflags $LIBS) \
            "$ROOT/bench/fuzz_formats.cpp" "${OBJECTS[@]}" $(pkg-config --libs $LIBS) -o "$BIN"
    fi
    run_status=0
    ASAN_OPTIONS=detect_leaks=0 "$BIN" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$WORK/crashes/" "$WORK/corpus" >"$WORK/last_run.log" 2>&1 || run_status=$?
    for crash in "$WORK"/crashes/*; do
        [ -e "$crash" ] || continue
        if [ "${TOLVANE_FUZZ_SMOKE:-0}" = 1 ]; then
            echo "found in the short run (not kept among the regressions): $crash"
            continue
        fi
        mkdir -p "$REGRESSIONS/$format"
        cp "$crash" "$REGRESSIONS/$format/$(basename "$crash").$format"
        echo "crashing input kept: $REGRESSIONS/$format/$(basename "$crash").$format"
    done
    runs=$(grep -o 'Done [0-9]* runs' "$WORK/last_run.log" | tail -1 || true)
    echo "fuzz_$format: ${runs:-no summary line} in ${SECONDS_TO_RUN}s, exit $run_status"
    # The short run of the test suite keeps the target building; what it happens to find is named above.
    [ "${TOLVANE_FUZZ_SMOKE:-0}" = 1 ] && [ $run_status -ne 0 ] && echo "fuzz_$format: a finding in the short run (not failing it)" && run_status=0
    [ $run_status -eq 0 ] || status=$run_status
done
rm -rf "$TMPDIR"
exit $status
