#!/usr/bin/env bash
# Whole-program acceptance test: a person's session with the real program on a private X server, driven
# only by keys, clicks and drags. Thirty generated pictures (one with a space, a comma and a non-ASCII
# letter in its name, one JPEG) are imported through the import dialog, reordered by a sort, a drag and
# keys, tagged with colours, given a note, stashed and returned, removed in the lightbox, undone and redone,
# exported as renamed copies with summary and mapping, and as grid and list sheets. The program is closed
# and started again: the settings are kept, and loading the export folder brings notes and colours back.
# Checks the screen after each step, and the files written (names, hashes, summary, mapping, settings).
# The steps live in acceptance_scenario.py, the X helpers in xdrive.py.
# Usage: xtest_acceptance.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

bin="$(readlink -f "${1:?usage: xtest_acceptance.sh <path-to-tolvane>}")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The system interpreter: it has python3-xlib, which another python3 on PATH may lack.
py=/usr/bin/python3
work="$(mktemp -d "${TMPDIR:-/tmp}/tolvane-accept.XXXXXX")"
shots="${TOLVANE_XTEST_SHOTS:-$work/shots}"
mkdir -p "$shots" "$work/imgs" "$work/config" "$work/home"
xvfb_pid=""

cleanup() {
    # A button still held by a failed step would leave the X server grabbed.
    [ -n "${DISPLAY:-}" ] && xdotool mouseup 1 >/dev/null 2>&1
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 2' INT TERM HUP

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -x "$bin" ] || fail "no program at $bin"
for tool in Xvfb xdotool import convert identify; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
"$py" -c 'import Xlib' 2>/dev/null || fail "python3-xlib is not installed for $py"

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display number"
export DISPLAY=":$(head -n1 "$work/display")"

# Qt's own file dialog (there is no desktop dialog on a bare X server) and a fresh settings folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION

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
