#!/usr/bin/env bash
# The X helpers the user-level tests drive the program with (tests/xdrive.py) bear windows that go away
# while they are looked for: on a private X server, windows are made and destroyed as fast as the server
# takes them (as dialogs and menus close under a test) while a steady window is looked for again and
# again, from Python and as a program; each look must find it, none may fail.
# Usage: xtest_xdrive.sh <path-to-tolvane>   (the program is not run; CTest passes it to every X test)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin xdrive "${1:?usage: xtest_xdrive.sh <path-to-tolvane>}" 800x600

cat >"$work/churn.py" <<'PY'
import sys, time
from Xlib import display
d = display.Display()
root = d.screen().root
steady = root.create_window(0, 0, 60, 40, 0, d.screen().root_depth)
# Titled as Qt titles its windows: both names, in UTF-8.
for name in ("_NET_WM_NAME", "WM_NAME"):
    steady.change_property(d.intern_atom(name), d.intern_atom("UTF8_STRING"), 8, "Steady — ü".encode())
steady.map()
d.sync()
open(sys.argv[1], "w").write("ready")
end = time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    windows = []
    for i in range(20):
        w = root.create_window(0, 0, 10, 10, 0, d.screen().root_depth)
        w.set_wm_name("passing %d" % i)
        w.map()
        windows.append(w)
    d.flush()
    for w in windows:
        w.destroy()
    d.flush()
PY
"$py" "$work/churn.py" "$work/ready" 60 &
churn_pid=$!
trap 'stop "$churn_pid"; cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/ready" ] && break; sleep 0.1; done
[ -s "$work/ready" ] || fail "the window maker did not start"

cd "$here"
"$py" - <<'PY' || fail "a look for the steady window failed while others came and went"
import sys
import xdrive
for i in range(300):
    found = xdrive.find_windows("^Steady — ü$", True)
    titles = xdrive.window_titles()
    if len(found) != 1 or "Steady — ü" not in titles:
        sys.exit("look %d found %r among %r" % (i, found, titles))
    x, y, w, h = xdrive.geometry(found[0])
    if (w, h) != (60, 40):
        sys.exit("look %d: the steady window measures %dx%d" % (i, w, h))
# A window that is never there is not found, however the others come and go.
if xdrive.find_windows("^Never there$", False):
    sys.exit("found a window that is not there")
print("ok: 300 looks from Python")
PY
for i in $(seq 30); do
    "$py" "$here/xdrive.py" wait-window --visible '^Steady — ü$' 10 >/dev/null \
        || fail "look $i as a program failed"
done
echo "ok: 30 looks as a program"
"$py" "$here/xdrive.py" wait-no-window '^Steady' 0.5 2>/dev/null && fail "the steady window was taken as gone"
echo "PASS"
