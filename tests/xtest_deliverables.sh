#!/usr/bin/env bash
# Deliverables handed on, driven on a private X server through the export menu: a PDF of the boards
# (checked with pdfinfo and pdftotext: pages, notes, header and footer) and a shot list of the selected
# frames (read back with Python's csv module: numbers of the chosen frames only, names, notes, tags).
# Usage: xtest_deliverables.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin deliverables "${1:?usage: xtest_deliverables.sh <path-to-tolvane>}" 1600x1000 pdfinfo pdftotext

bash "$here/make_frames.sh" "$work/imgs" >/dev/null || fail "could not generate the pictures"
PYTHONPATH="$here" "$py" -u "$here/deliverables_scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
