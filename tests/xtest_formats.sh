#!/usr/bin/env bash
# Picture formats end to end, driven on a private X server: a folder of a 16-bit TIFF, an EXR, a HEIC (when
# ImageMagick can write one), a PSD, an OpenRaster file, a two-page PDF and a PNG, imported through the
# import dialog; every card must show its picture (each file is one solid colour, looked for on the
# screen, the PDF's pages one colour each), and a PDF of the boards exported through the export menu must
# show every picture too and no "cannot read" (pdftotext, pdftoppm); then four frames of a generated video
# through "Import frames from video…" in the sequence menu, beside a file of the first frame name that stays.
# Usage: xtest_formats.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin formats "${1:?usage: xtest_formats.sh <path-to-tolvane>}" 1600x1000 pdftotext pdftoppm ffmpeg

PYTHONPATH="$here" "$py" -u "$here/formats_scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
