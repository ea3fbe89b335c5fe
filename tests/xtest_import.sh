#!/usr/bin/env bash
# User-level test of the real program on an X server: import three images through the import dialog by
# typing their paths, sort them A→Z from the sort menu, undo and redo with the toolbar buttons, and read
# the order of the cards off the screen after each step. Screenshots go to $TOLVANE_XTEST_SHOTS if set.
# Usage: xtest_import.sh <tolvane binary>
set -euo pipefail

bin="$(readlink -f "${1:?usage: $0 <tolvane binary>}")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in Xvfb xdotool import convert python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 0; }
done
# Windows are looked for through xdrive.py, which bears one that goes away while it is read (a closing
# dialog); xdotool's own search ends with an X error then.
py=/usr/bin/python3
"$py" -c 'import Xlib' 2>/dev/null || { echo "SKIP: python3-xlib not installed"; exit 0; }
wait_window() { "$py" "$here/xdrive.py" wait-window "$@"; }

work="$(mktemp -d)"
shots="${TOLVANE_XTEST_SHOTS:-$work/shots}"
mkdir -p "$shots" "$work/imgs" "$work/config" "$work/home"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Xvfb picks a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb gave no display number: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start"

# The program's own settings folder, and Qt's own file dialog (no desktop dialog under a bare X server).
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION || true

# One solid colour per image, so the order can be read from the screen. Names differ in case on purpose.
convert -size 320x240 xc:'#ff0000' "$work/imgs/C.png"
convert -size 320x240 xc:'#00ff00' "$work/imgs/a.png"
convert -size 320x240 xc:'#0000ff' "$work/imgs/B.png"

cat >"$work/screen.py" <<'PY'
import ctypes, subprocess, sys

def grab():
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    parts, pos = [], 0
    while len(parts) < 4:                      # magic, width, height, maxval
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        parts.append(data[pos:end]); pos = end
    pos += 1
    w, h = int(parts[1]), int(parts[2])
    return w, h, data[pos:]

def pixel(img, x, y):
    w, _, px = img
    i = (y * w + x) * 3
    return "#%02x%02x%02x" % (px[i], px[i + 1], px[i + 2])

def runs(img, y, x0, x1, colour):
    """Start and end x of the stretches of `colour` on row y."""
    out, start = [], None
    for x in range(x0, x1):
        hit = pixel(img, x, y) == colour
        if hit and start is None:
            start = x
        if not hit and start is not None:
            out.append((start, x - 1)); start = None
    if start is not None:
        out.append((start, x1 - 1))
    return [r for r in out if r[1] - r[0] >= 2]

def cmd_button(args):
    # button <wx> <wy> <ww> <colour> <n>: centre of the n-th button of that background on the toolbar
    wx, wy, ww, colour, n = int(args[0]), int(args[1]), int(args[2]), args[3], int(args[4])
    img = grab()
    found = runs(img, wy + 12, wx, wx + ww, colour)
    if len(found) <= n:
        sys.exit("no button %s #%d on the toolbar: %s" % (colour, n, found))
    a, b = found[n]
    print(a + (b - a) // 2 if b - a < 40 else a + 10, wy + 12)

def cmd_order(args):
    # order <wx> <wy> <ww> <wh>: the image colours across the first row of cards, left to right
    wx, wy, ww, wh = (int(a) for a in args[:4])
    names = {"#ff0000": "R", "#00ff00": "G", "#0000ff": "B"}
    img = grab()
    for y in range(wy + 60, min(wy + wh, wy + 400), 4):
        seq, last = "", None
        for x in range(wx, wx + ww):
            c = names.get(pixel(img, x, y))
            if c and c != last and c not in seq:
                seq += c
            last = c
        if len(seq) == 3:
            print(seq); return
    print("none")

def cmd_close(args):
    # close <window id>: the window manager's close request (WM_DELETE_WINDOW), as a title-bar button sends
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    d = x.XOpenDisplay(None)
    wid = int(args[0])
    protocols = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    delete = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    class Msg(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
    class Event(ctypes.Union):
        _fields_ = [("msg", Msg), ("pad", ctypes.c_long * 24)]
    ev = Event()
    ev.msg.type, ev.msg.window, ev.msg.message_type, ev.msg.format = 33, wid, protocols, 32
    ev.msg.l[0], ev.msg.l[1] = delete, 0
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    if not x.XSendEvent(d, wid, 0, 0, ctypes.byref(ev)):
        sys.exit("could not send WM_DELETE_WINDOW")
    x.XFlush(d)
    x.XCloseDisplay(d)

{"button": cmd_button, "order": cmd_order, "close": cmd_close}[sys.argv[1]](sys.argv[2:])
PY
screen() { python3 "$work/screen.py" "$@"; }

# The import dialog starts in the working folder; the test types absolute paths all the same.
cd "$work"
"$bin" >"$work/app.log" 2>&1 &
app_pid=$!
wid="$(wait_window --visible '^Tolvane$' 30)" || true
[ -n "$wid" ] || fail "main window did not appear"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"   # X Y WIDTH HEIGHT
park_mouse() { xdotool mousemove $((X + WIDTH - 5)) $((Y + HEIGHT - 5)); sleep 0.3; }
click_button() {   # background colour, which one of that colour
    park_mouse
    local pos
    pos="$(screen button "$X" "$Y" "$WIDTH" "$1" "$2")" || fail "toolbar button $1 #$2 not found"
    # shellcheck disable=SC2086
    xdotool mousemove $pos click 1
}
shot() { import -window root "$shots/$1.png"; }
expect_order() {   # expected colours left to right, step name
    park_mouse
    local got=""
    for _ in $(seq 30); do
        got="$(screen order "$X" "$Y" "$WIDTH" "$HEIGHT")"
        [ "$got" = "$1" ] && break
        sleep 0.2
    done
    shot "$2"
    [ "$got" = "$1" ] || fail "after $2 the cards read $got, expected $1"
    echo "ok: $2 -> $got"
}

shot "0-start"
# Import: the green "＋ Import" button, then type the three paths into the dialog's file name field.
click_button "#1a6b3a" 0
dialog="$(wait_window --visible '^Importieren$' 30)" || true
[ -n "$dialog" ] || fail "import dialog did not open"
sleep 0.5
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
shot "1-dialog"
xdotool type --delay 15 "\"$work/imgs/C.png\" \"$work/imgs/a.png\" \"$work/imgs/B.png\""
sleep 0.3
xdotool key Return
wait_window "^Tolvane — 3 images\$" 30 >/dev/null || fail "three cards did not arrive"
expect_order RGB "2-imported"

# Sort A→Z from the purple sort menu: the third entry.
click_button "#3a2a5a" 0
sleep 0.5
shot "3-sort-menu"
xdotool key Down Down Down Return
expect_order GBR "4-sorted"

# Undo and redo: the first and second of the navigation buttons.
click_button "#252535" 0
expect_order RGB "5-undone"
click_button "#252535" 1
expect_order GBR "6-redone"

# Close as a window manager would; the program ends and writes its settings.
screen close "$wid" || fail "could not send the close request"
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "program did not end after the close request"; fi
wait "$app_pid" || fail "program exited with an error: $(cat "$work/app.log")"
app_pid=""
[ -f "$work/config/Tolvane/tolvane_settings.json" ] || fail "settings were not written on close"
echo "PASS"
