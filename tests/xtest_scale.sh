#!/usr/bin/env bash
# User-level test at scale, in the real program on a private X server: 5,000 generated frames imported
# through the import dialog, then Ctrl+A, a Z-to-A sort from the sort menu, End, Home, Ctrl+D and a drag
# of one card to another place. After each step the window must settle (the program answers, its picture
# stops changing and shows the step's outcome) within the scenario's STEP_LIMIT; each settle time is printed.
# The steps live in scale_scenario.py, the X helpers in xdrive.py.
# Usage: xtest_scale.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin scale "${1:?usage: xtest_scale.sh <path-to-tolvane>}" 1600x1000

start=$SECONDS
PYTHONPATH="$here" "$py" -u "$here/scale_scenario.py" "$bin" "$work" "$shots"
status=$?
echo "scenario took $((SECONDS - start)) s"
if [ $status -ne 0 ] && [ -s "$work/app.log" ]; then
    echo "--- program output ---"
    tail -n 100 "$work/app.log"
fi
exit $status
