#!/usr/bin/env bash
# The hand-offs as a user meets them, on a private X server: a board PDF exported through the export menu
# (read back with pdftotext: panel numbers, notes, header and "n / N") and an MP4 with burn-ins switched on
# in the video dialog (the timecode box read back from an exported frame).
# Usage: xtest_handoff.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
    echo "SKIP: ffmpeg is not installed"
    exit 0
fi
xserver_begin handoff "${1:?usage: xtest_handoff.sh <path-to-tolvane>}" 1600x1000 pdftotext

bash "$here/make_frames.sh" "$work/imgs" >/dev/null || fail "could not generate the pictures"
PYTHONPATH="$here" "$py" -u "$here/handoff_scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
