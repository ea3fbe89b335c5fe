#!/usr/bin/env bash
# Smoke test of the real program on a private X server: start it with an empty configuration folder, wait
# for its window "Tolvane", check the dark theme is painted, take a screenshot, close the window as a window
# manager would (WM_DELETE_WINDOW) and check the settings file was written at close.
# Usage: xtest_smoke.sh <path-to-tolvane>   (screenshot: $SMOKE_SCREENSHOT, default ./xtest_smoke.png)
set -u

shot="${SMOKE_SCREENSHOT:-$PWD/xtest_smoke.png}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin smoke "${1:?usage: xtest_smoke.sh <path-to-tolvane>}" 1400x900

config="$work/config"
settings="$config/Tolvane/tolvane_settings.json"
"$bin" >"$work/app.log" 2>&1 &
app_pid=$!

wid=""
for _ in $(seq 150); do
    wid="$(xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | head -n1)"
    [ -n "$wid" ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "program ended before showing its window"
    sleep 0.2
done
[ -n "$wid" ] || fail "no window titled \"Tolvane\" within 30 s"
eval "$(xdotool getwindowgeometry --shell "$wid")"   # X, Y, WIDTH, HEIGHT
[ "$WIDTH" -ge 400 ] && [ "$HEIGHT" -ge 300 ] || fail "window is only ${WIDTH}x${HEIGHT}"

# The window margin shows the window's own background: the theme's #181818 once it has been painted.
corner=""
for _ in $(seq 50); do
    import -window root "$shot" 2>/dev/null
    corner="$(convert "$shot" -format "%[hex:u.p{$((X + 3)),$((Y + 3))}]" info: 2>/dev/null)"
    [ "${corner:0:6}" = "181818" ] && break
    sleep 0.2
done
[ "${corner:0:6}" = "181818" ] || fail "window background is #$corner, not the dark #181818 (see $shot)"
echo "screenshot: $shot"

[ -e "$settings" ] && fail "settings were written before the window closed"

"$py" - "$wid" <<'EOF' || fail "could not send WM_DELETE_WINDOW"
import sys
from Xlib import X, display, protocol
d = display.Display()
window = d.create_resource_object('window', int(sys.argv[1], 0))
protocols = d.intern_atom('WM_PROTOCOLS')
delete = d.intern_atom('WM_DELETE_WINDOW')
if delete not in (window.get_wm_protocols() or []):
    sys.exit("window does not accept WM_DELETE_WINDOW")
event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))
window.send_event(event, event_mask=X.NoEventMask)
d.flush()
EOF

for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "program still running 10 s after its window was closed"
wait "$app_pid"
rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "program exited with status $rc"

[ -f "$settings" ] || fail "no settings file at $settings after close"
"$py" - "$settings" <<'EOF' || fail "settings file is not the full settings object"
import json, sys
data = json.load(open(sys.argv[1], encoding='ascii'))
assert isinstance(data, dict) and len(data) == 23, data
assert data['zoom_pct'] == 100 and data['gap'] == 10, data
EOF

echo "PASS: window shown, themed, closed; settings written at close"
