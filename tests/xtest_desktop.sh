#!/usr/bin/env bash
# User-level test of the desktop integration and of the files the program takes on its command line:
#  1. `cmake --install` into a private prefix; with XDG_DATA_HOME and XDG_DATA_DIRS pointing there and the
#     MIME database updated, `xdg-mime query filetype` names application/x-tolvane-sequence for a board
#     (by its suffix, and by its first bytes for one without), the desktop entry takes files (%F) of that
#     type, and the installed thumbnailer draws a board's icon;
#  2. the program started with a board and two pictures on its command line (as a file manager starts it)
#     shows the board's two panels and then the two pictures, in that order.
# Usage: xtest_desktop.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin desktop "${1:?usage: xtest_desktop.sh <path-to-tolvane>}" 1400x900 xdg-mime update-mime-database cmake

# --- 1. the installed type, entry and thumbnailer ---------------------------------------------------------
prefix="$work/prefix"
# The build folder the program comes from (the sanitizer run starts it through a wrapper one level below).
build_dir="$(dirname "$bin")"
[ -f "$build_dir/cmake_install.cmake" ] || build_dir="$(dirname "$build_dir")"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "install failed: $(cat "$work/install.log")"
for f in bin/tolvane bin/tolvane-render bin/tolvane-thumbnailer share/mime/packages/tolvane.xml \
         share/applications/tolvane.desktop share/thumbnailers/tolvane.thumbnailer; do
    [ -e "$prefix/$f" ] || fail "cmake --install did not install $f"
done
export XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS="$prefix/share:/usr/share"
update-mime-database "$prefix/share/mime" >"$work/mime.log" 2>&1 || fail "update-mime-database: $(cat "$work/mime.log")"

convert -size 300x200 xc:'#ff0000' "$work/imgs/1 red.png"
convert -size 300x200 xc:'#00ff00' "$work/imgs/2 grün.png"
convert -size 300x200 xc:'#0000ff' "$work/imgs/3 blue, dark.png"
convert -size 300x200 xc:'#ffff00' "$work/imgs/4 yellow.png"
cat >"$work/board one.tolvane" <<'JSON'
{
    "format": "tolvane-sequence",
    "grid": [
        {"path": "imgs/1 red.png", "note": "opened from the command line"},
        {"path": "imgs/2 grün.png"}
    ],
    "version": 1
}
JSON
cp "$work/board one.tolvane" "$work/board without suffix"

type="$(xdg-mime query filetype "$work/board one.tolvane" 2>&1)"
[ "$type" = "application/x-tolvane-sequence" ] || fail "xdg-mime names the board's type \"$type\""
type="$(xdg-mime query filetype "$work/board without suffix" 2>&1)"
[ "$type" = "application/x-tolvane-sequence" ] || fail "xdg-mime names a board without suffix \"$type\""
echo "ok: xdg-mime query filetype names application/x-tolvane-sequence"
grep -q '^Exec=tolvane %F$' "$prefix/share/applications/tolvane.desktop" || fail "the desktop entry takes no files"
grep -q '^MimeType=application/x-tolvane-sequence;' "$prefix/share/applications/tolvane.desktop" \
    || fail "the desktop entry does not list the sequence type"
default="$(xdg-mime query default application/x-tolvane-sequence 2>/dev/null)"
[ "$default" = "tolvane.desktop" ] || fail "the type opens with \"$default\", not tolvane.desktop"
grep -q '^MimeType=application/x-tolvane-sequence;' "$prefix/share/thumbnailers/tolvane.thumbnailer" \
    || fail "the thumbnailer entry does not list the sequence type"
# The service's own command line, from the entry.
exec_line="$(sed -n 's/^Exec=//p' "$prefix/share/thumbnailers/tolvane.thumbnailer")"
exec_line="${exec_line//%s/128}"
read -r -a thumb_cmd <<<"${exec_line//%i/BOARD}"
for i in "${!thumb_cmd[@]}"; do
    case "${thumb_cmd[$i]}" in
        BOARD) thumb_cmd[$i]="$work/board one.tolvane" ;;
        %o) thumb_cmd[$i]="$work/icon.png" ;;
    esac
done
thumb_cmd[0]="$prefix/bin/${thumb_cmd[0]}"
env -u DISPLAY "${thumb_cmd[@]}" || fail "the thumbnailer failed: ${thumb_cmd[*]}"
[ "$(identify -format '%wx%h' "$work/icon.png")" = "128x128" ] || fail "the icon is not 128x128"
[ "$(convert "$work/icon.png" -format '%[hex:u.p{30,64}]' info: | cut -c1-6)" = "FF0000" ] || fail "the icon does not show the first panel"
cp "$work/icon.png" "$shots/board_icon.png"
echo "ok: the thumbnailer draws the board's first panels"

# --- 2. a board and two pictures on the command line ------------------------------------------------------
cat >"$work/scenario.py" <<'PY'
import os, subprocess, sys, time
import xdrive as d

BIN, WORK, SHOTS = sys.argv[1:4]
COLOURS = {"R": "#ff0000", "G": "#00ff00", "B": "#0000ff", "Y": "#ffff00"}
app = subprocess.Popen([BIN, os.path.join(WORK, "board one.tolvane"), os.path.join(WORK, "imgs/3 blue, dark.png"),
                        os.path.join(WORK, "imgs/4 yellow.png")],
                       cwd="/", stdout=open(os.path.join(WORK, "app.log"), "ab"), stderr=subprocess.STDOUT)
win = d.wait_window("Tolvane", timeout=60)
X, Y, W, H = d.geometry(win)
d.move(X + W - 3, Y + 3)


def order():
    s = d.Shot(X, Y, W, H)
    found = d.blobs(s, COLOURS, tol=4, step=3, min_hits=100, box=(X, Y + 45, X + W, Y + H))
    return "".join(sorted(found, key=lambda k: (found[k][1] // 40, found[k][0])))


try:
    d.wait_for("the board's panels, then the pictures", lambda: order() == "RGBY", timeout=40, step=0.3)
except Exception:
    d.save_screen(os.path.join(SHOTS, "failure.png"))
    print("FAIL: the cards show", repr(order()), "not RGBY", flush=True)
    app.kill()
    sys.exit(1)
d.save_screen(os.path.join(SHOTS, "opened.png"))
title = d.window_titles()
print("ok: board and pictures shown in order; windows:", title, flush=True)
app.terminate()
app.wait(timeout=30)
PY
PYTHONPATH="$here" "$py" "$work/scenario.py" "$bin" "$work" "$shots" || fail "the board and pictures given on the command line are not shown"
echo "PASS"
