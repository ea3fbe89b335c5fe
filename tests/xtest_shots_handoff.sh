#!/usr/bin/env bash
# Shots and panel text as a user makes them, on a private X server: two shots grouped with G, Dialogue typed
# into the panel text editor (E), then a board PDF and an MP4 with burn-ins exported through the export
# menu and its dialogs; the board's text must carry both shot names and the dialogue (pdftotext), the video
# the frames of the sequence's running time (ffprobe).
# Usage: xtest_shots_handoff.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
    echo "SKIP: ffmpeg is not installed"
    exit 0
fi
xserver_begin shots-handoff "${1:?usage: xtest_shots_handoff.sh <path-to-tolvane>}" 1600x1000 pdftotext

bash "$here/make_frames.sh" "$work/imgs" >/dev/null || fail "could not generate the pictures"
PYTHONPATH="$here" "$py" -u "$here/shots_handoff_scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
