#!/usr/bin/env bash
# Whole-program acceptance test: a person's session with the real program on a private X server, driven
# only by keys, clicks and drags. Thirty generated pictures (one with a space, a comma and a non-ASCII
# letter in its name, one JPEG) are imported through the import dialog, reordered by a sort, a drag and
# keys, tagged with colours, given a note, stashed and returned, removed in the lightbox, undone and redone,
# exported as renamed copies with summary and mapping, and as grid and list sheets. The program is closed
# and started again: the settings and the last arrangement are kept, and loading the export folder (after
# the restored images are removed) brings notes and colours back.
# Checks the screen after each step, and the files written (names, hashes, summary, mapping, settings).
# The steps live in acceptance_scenario.py, the X helpers in xdrive.py.
# Usage: xtest_acceptance.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin accept "${1:?usage: xtest_acceptance.sh <path-to-tolvane>}" 1600x1000 identify

bash "$here/make_frames.sh" "$work/imgs" || fail "could not generate the pictures"

start=$SECONDS
PYTHONPATH="$here" "$py" -u "$here/acceptance_scenario.py" "$bin" "$work" "$shots"
status=$?
echo "scenario took $((SECONDS - start)) s"
if [ $status -ne 0 ] && [ -s "$work/app.log" ]; then
    echo "--- program output ---"
    cat "$work/app.log"
fi
exit $status
