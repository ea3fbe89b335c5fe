#!/usr/bin/env bash
# User-level test of the grid's mouse handling in the real program on a private X server: import four
# solid-colour images through the import dialog (Ctrl+O, paths typed), drag the first card onto the right
# half of the third with the mouse (press, move in steps, release), check the orange drop bar while
# hovering and the new order after the drop, then lasso two cards with the mouse on the empty canvas and
# move them to the end with Ctrl+Right; then, with enough frames for the grid to scroll, cancel a drag with
# Esc in the top scroll zone and check that no drop bar stays and the wheel still moves the view. Orders
# are read by sampling a screenshot at the card positions.
# Usage: xtest_canvas_drag.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin drag "${1:?usage: xtest_canvas_drag.sh <path-to-tolvane>}" 1600x1000

# One solid colour per image, so the order can be read off the screen. A comma in one name on purpose:
# the drag payload must carry it whole.
convert -size 200x200 xc:'#ff0000' "$work/imgs/1 red.png"
convert -size 200x200 xc:'#00ff00' "$work/imgs/2,green.png"
convert -size 200x200 xc:'#0000ff' "$work/imgs/3 blue.png"
convert -size 200x200 xc:'#ffff00' "$work/imgs/4 yellow.png"

cat >"$work/screen.py" <<'PY'
import subprocess, sys

NAMES = {(255, 0, 0): "R", (0, 255, 0): "G", (0, 0, 255): "B", (255, 255, 0): "Y"}

def grab():
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:                      # magic, width, height, maxval
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), data[pos + 1:]

def cards(x0, y0, x1, y1):
    """Centre of each solid colour inside the box, sampled every 3 pixels: {letter: (x, y)}."""
    w, h, px = grab()
    boxes = {}
    for y in range(max(0, y0), min(h, y1), 3):
        for x in range(max(0, x0), min(w, x1), 3):
            i = (y * w + x) * 3
            name = NAMES.get((px[i], px[i + 1], px[i + 2]))
            if name:
                bx = boxes.setdefault(name, [x, y, x, y, 0])
                bx[0], bx[1] = min(bx[0], x), min(bx[1], y)
                bx[2], bx[3] = max(bx[2], x), max(bx[3], y)
                bx[4] += 1
    # A thumbnail is a large block; a stray pixel of the same colour is not a card.
    return {n: ((b[0] + b[2]) // 2, (b[1] + b[3]) // 2, b[2] - b[0]) for n, b in boxes.items() if b[4] > 200}

def cmd_order(args):
    found = cards(*map(int, args))
    print("".join(sorted(found, key=lambda n: (found[n][1] // 100, found[n][0]))) or "none")

def cmd_where(args):
    # where <letter> <box…>: centre x, centre y and width of that colour's thumbnail
    found = cards(*map(int, args[1:]))
    if args[0] not in found:
        sys.exit("no card of colour %s on screen" % args[0])
    print(*found[args[0]])

def cmd_orange(args):
    # orange <x0> <x1> <y>: whether the drop bar colour #e8872a shows on that row between x0 and x1
    x0, x1, y = map(int, args)
    w, h, px = grab()
    for x in range(x0, x1):
        i = (y * w + x) * 3
        if abs(px[i] - 0xe8) <= 3 and abs(px[i + 1] - 0x87) <= 3 and abs(px[i + 2] - 0x2a) <= 3:
            print(x)
            return
    print("none")

def cmd_orange_anywhere(args):
    # orange_anywhere <x0> <y0> <x1> <y1>: first point of the drop bar colour in the box, or none
    x0, y0, x1, y1 = map(int, args)
    w, h, px = grab()
    for y in range(max(0, y0), min(h, y1)):
        for x in range(max(0, x0), min(w, x1)):
            i = (y * w + x) * 3
            if abs(px[i] - 0xe8) <= 3 and abs(px[i + 1] - 0x87) <= 3 and abs(px[i + 2] - 0x2a) <= 3:
                print(x, y)
                return
    print("none")

{"order": cmd_order, "where": cmd_where, "orange": cmd_orange,
 "orange_anywhere": cmd_orange_anywhere}[sys.argv[1]](sys.argv[2:])
PY
screen() { "$py" "$work/screen.py" "$@"; }
shot() { import -window root "$shots/$1.png" 2>/dev/null; }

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
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"   # X, Y, WIDTH, HEIGHT
box() { echo "$X $((Y + 40)) $((X + WIDTH)) $((Y + HEIGHT - 40))"; }
park_mouse() { xdotool mousemove $((X + WIDTH - 3)) $((Y + 3)); sleep 0.2; }

expect_order() {   # expected letters left to right, step name
    park_mouse
    local got=""
    for _ in $(seq 50); do
        # shellcheck disable=SC2046
        got="$(screen order $(box))"
        [ "$got" = "$1" ] && break
        sleep 0.2
    done
    shot "$2"
    [ "$got" = "$1" ] || fail "after $2 the cards read $got, expected $1 (see $shots/$2.png)"
    echo "ok: $2 -> $got"
}

# Import through the dialog: Ctrl+O, then the four paths typed into the file name field.
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool mousemove $((X + 5)) $((Y + HEIGHT / 2)) click 1
xdotool key ctrl+o
dialog=""
for _ in $(seq 100); do
    dialog="$(xdotool search --onlyvisible --name '^Importieren$' 2>/dev/null | head -n1)"
    [ -n "$dialog" ] && break
    sleep 0.1
done
[ -n "$dialog" ] || fail "Ctrl+O opened no import dialog"
sleep 0.5
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool type --delay 10 "\"$work/imgs/1 red.png\" \"$work/imgs/2,green.png\" \"$work/imgs/3 blue.png\" \"$work/imgs/4 yellow.png\""
sleep 0.3
xdotool key Return
for _ in $(seq 100); do
    xdotool search --name '^Tolvane — 4 images$' >/dev/null 2>&1 && break
    sleep 0.1
done
xdotool search --name '^Tolvane — 4 images$' >/dev/null 2>&1 || fail "four cards did not arrive"
expect_order RGBY "1-imported"

# Drag the red card onto the right half of the blue one: press, move in steps, hover, release.
read -r rx ry _ <<<"$(screen where R $(box))" || fail "red card not found"
read -r bx by bw <<<"$(screen where B $(box))" || fail "blue card not found"
tx=$((bx + bw / 4)) ty=$by
xdotool mousemove "$rx" "$ry"
sleep 0.2
xdotool mousedown 1
sleep 0.2
steps=20
for i in $(seq 1 $steps); do
    xdotool mousemove $((rx + (tx - rx) * i / steps)) $((ry + (ty - ry) * i / steps))
    sleep 0.05
done
xdotool mousemove $((tx + 1)) "$ty"
sleep 0.5
bar="$(screen orange "$bx" $((bx + bw)) "$ty")"
shot "2-hovering"
xdotool mouseup 1
[ "$bar" != "none" ] || fail "no orange drop bar right of the blue card while hovering (see $shots/2-hovering.png)"
echo "ok: drop bar at x=$bar while hovering"
expect_order GBRY "3-dropped"

# Lasso: press on the empty canvas below the row, drag up into the first two cards, release.
read -r gx gy _ <<<"$(screen where G $(box))" || fail "green card not found"
read -r bx by _ <<<"$(screen where B $(box))" || fail "blue card not found"
lx=$((gx - 20)) ly=$((Y + HEIGHT - 120))
xdotool mousemove "$lx" "$ly"
sleep 0.2
xdotool mousedown 1
for i in $(seq 1 10); do
    xdotool mousemove $((lx + (bx - lx) * i / 10)) $((ly + (by - ly) * i / 10))
    sleep 0.03
done
shot "4-lasso"
xdotool mouseup 1
sleep 0.3
# The two lassoed cards go to the end of the sequence together.
xdotool key ctrl+Right
expect_order RYGB "5-lasso-moved"

# Undo through the keyboard brings them back.
xdotool key ctrl+z
expect_order GBRY "6-undone"

# A drag cancelled with Esc while the pointer is over the grid: enough further frames that the grid
# scrolls, then a card dragged into the top scroll zone over the first card, Esc, release. Afterwards no
# drop bar may stay on screen, and the wheel must move the view (the scroll timer no longer pins it).
mkdir -p "$work/more"
names=""
for i in $(seq -w 1 24); do
    n=$((10#$i))
    convert -size 200x200 xc:"rgb($((n * 9)),$((120 + n * 4)),$((220 - n * 7)))" "$work/more/f$i.png"
    names="$names \"f$i.png\""
done
xdotool key ctrl+o
dialog=""
for _ in $(seq 100); do
    dialog="$(xdotool search --onlyvisible --name '^Importieren$' 2>/dev/null | head -n1)"
    [ -n "$dialog" ] && break
    sleep 0.1
done
[ -n "$dialog" ] || fail "Ctrl+O opened no import dialog the second time"
sleep 0.5
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
# A folder typed into the name field and confirmed opens it; then the names alone.
xdotool type --delay 10 "$work/more/"
xdotool key Return
sleep 0.5
xdotool type --delay 10 "${names# }"
sleep 0.3
xdotool key Return
for _ in $(seq 100); do
    xdotool search --name '^Tolvane — 28 images$' >/dev/null 2>&1 && break
    sleep 0.1
done
xdotool search --name '^Tolvane — 28 images$' >/dev/null 2>&1 || fail "the 24 further frames did not arrive"
expect_order GBRY "7-more-imported"

read -r gx gy gw <<<"$(screen where G $(box))" || fail "green card not found"
read -r rx ry _ <<<"$(screen where R $(box))" || fail "red card not found"
# The thumbnails are square: the first row's images start gw / 2 above the green centre, about 15 pixels
# below the top of the grid's viewport, so a point 10 pixels into them lies in the top scroll zone.
zy=$((gy - gw / 2 + 10))
grid_box="$X $((zy - 20)) $((X + WIDTH)) $((Y + HEIGHT - 60))"
xdotool mousemove "$rx" "$ry"
sleep 0.2
xdotool mousedown 1
sleep 0.2
for i in $(seq 1 20); do
    xdotool mousemove $((rx + (gx + gw / 4 - rx) * i / 20)) $((ry + (zy - ry) * i / 20))
    sleep 0.05
done
xdotool mousemove $((gx + gw / 4 + 1)) "$zy"
sleep 0.5
bar="$(screen orange "$gx" $((gx + gw)) "$gy")"
shot "8-hovering-in-the-zone"
xdotool key Escape
sleep 0.3
xdotool mouseup 1
[ "$bar" != "none" ] || fail "no drop bar while hovering over the green card (see $shots/8-hovering-in-the-zone.png)"
park_mouse
sleep 0.5
shot "9-cancelled"
# shellcheck disable=SC2086
left="$(screen orange_anywhere $grid_box)"
[ "$left" = "none" ] || fail "a drop bar stays on screen after Esc, at $left (see $shots/9-cancelled.png)"
echo "ok: no drop bar after the drag was cancelled with Esc"

# Wheel down over the grid: the green card moves up (or out of sight) and stays there; a scroll timer left
# running would pull the view back to the top. Both readings are taken with the pointer at the same place,
# since a scroll zone highlight over the card changes where its colour is found.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.4
read -r gx gy gw <<<"$(screen where G $(box))" || fail "green card not found after the cancelled drag"
xdotool click --repeat 5 --delay 40 5
sleep 1.2
shot "10-wheel"
green_after="$(screen where G $(box) 2>/dev/null)" || green_after="out of sight"
[ "$green_after" != "$gx $gy $gw" ] \
    || fail "the wheel did not move the view after the cancelled drag (see $shots/10-wheel.png)"
echo "ok: the wheel scrolls after the cancelled drag (green card: $gx $gy -> $green_after)"

echo "PASS: card dragged to a new place, lasso selected two cards, a drag cancelled with Esc left nothing behind"
