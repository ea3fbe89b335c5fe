#!/usr/bin/env bash
# Exports a user must be able to trust, driven on a private X server: images exported into their own
# folder under their own names count as exported (mapping lists them, nothing reported as an error), an
# unreadable image is counted in a status message shown whole, the window never widens, and a folder made
# while the export dialog is open enables Export as soon as the folder picker returns.
# Usage: xtest_export_report.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin export-report "${1:?usage: xtest_export_report.sh <path-to-tolvane>}" 1600x1000

bash "$here/make_frames.sh" "$work/imgs" >/dev/null || fail "could not generate the pictures"
PYTHONPATH="$here" "$py" -u "$here/export_report_scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
