#!/usr/bin/env bash
# The animatic as a user meets it, on a private X server: durations set for a selection with D, playback in
# the lightbox (the image on the screen changes at the times the durations give), and an MP4 exported
# through the export menu whose frames ffprobe counts.
# Usage: xtest_animatic.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
    echo "SKIP: ffmpeg is not installed"
    exit 0
fi
xserver_begin animatic "${1:?usage: xtest_animatic.sh <path-to-tolvane>}" 1600x1000

bash "$here/make_frames.sh" "$work/imgs" >/dev/null || fail "could not generate the pictures"
PYTHONPATH="$here" "$py" -u "$here/animatic_scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
