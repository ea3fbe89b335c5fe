#!/usr/bin/env bash
# The lightbox as a user meets it, on a private X server: the file name beside "n / N", and playback
# paused in the middle of a 3 s image and resumed (the image neither advances during the pause nor starts
# its 3 s again: the next image comes after the rest of them); then the status line's message history.
# Usage: xtest_lightbox.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin lightbox "${1:?usage: xtest_lightbox.sh <path-to-tolvane>}" 1600x1000

bash "$here/make_frames.sh" "$work/imgs" >/dev/null || fail "could not generate the pictures"
PYTHONPATH="$here" "$py" -u "$here/lightbox_scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
