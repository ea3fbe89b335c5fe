#!/usr/bin/env bash
# User-level test of the stash in the real program on a private X server: import four solid-colour images
# through the import dialog (Ctrl+O, paths typed), select two cards with the mouse and stash them with W,
# drag one stash card with the mouse back onto the grid between two cards, undo with Ctrl+Z, and read the
# order of the grid and of the stash strip off the screen after each step.
# Usage: xtest_stash.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin stash "${1:?usage: xtest_stash.sh <path-to-tolvane>}" 1600x1000

# One solid colour per image, so the order can be read off the screen. The blue one, which travels from
# the stash back to the grid, has a comma and a space in its name: the drag payload must carry it whole.
convert -size 200x200 xc:'#ff0000' "$work/imgs/1 red.png"
convert -size 200x200 xc:'#00ff00' "$work/imgs/2 green.png"
convert -size 200x200 xc:'#0000ff' "$work/imgs/3 blue, dark.png"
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
    """Centre and width of each solid colour block inside the box, sampled every 2 pixels."""
    w, h, px = grab()
    boxes = {}
    for y in range(max(0, y0), min(h, y1), 2):
        for x in range(max(0, x0), min(w, x1), 2):
            i = (y * w + x) * 3
            name = NAMES.get((px[i], px[i + 1], px[i + 2]))
            if name:
                bx = boxes.setdefault(name, [x, y, x, y, 0])
                bx[0], bx[1] = min(bx[0], x), min(bx[1], y)
                bx[2], bx[3] = max(bx[2], x), max(bx[3], y)
                bx[4] += 1
    # A thumbnail is a solid block (a stash thumbnail is 80 pixels square); stray pixels are not a card.
    return {n: ((b[0] + b[2]) // 2, (b[1] + b[3]) // 2, b[2] - b[0]) for n, b in boxes.items() if b[4] > 300}

def cmd_order(args):
    found = cards(*map(int, args))
    print("".join(sorted(found, key=lambda n: (found[n][1] // 60, found[n][0]))) or "none")

def cmd_where(args):
    # where <letter> <box…>: centre x, centre y and width of that colour's thumbnail
    found = cards(*map(int, args[1:]))
    if args[0] not in found:
        sys.exit("no card of colour %s on screen" % args[0])
    print(*found[args[0]])

{"order": cmd_order, "where": cmd_where}[sys.argv[1]](sys.argv[2:])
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
# The expanded stash is the bottom 152 pixels of the window (header 28, strip 124); the grid lies above.
grid_box() { echo "$X $((Y + 40)) $((X + WIDTH)) $((Y + HEIGHT - 160))"; }
stash_box() { echo "$X $((Y + HEIGHT - 124)) $((X + WIDTH)) $((Y + HEIGHT))"; }
park_mouse() { xdotool mousemove $((X + WIDTH - 3)) $((Y + 3)); sleep 0.2; }

expect() {   # expected grid letters, expected stash letters, step name
    park_mouse
    local grid="" stash=""
    for _ in $(seq 50); do
        # shellcheck disable=SC2046
        grid="$(screen order $(grid_box))"
        # shellcheck disable=SC2046
        stash="$(screen order $(stash_box))"
        [ "$grid" = "$1" ] && [ "$stash" = "$2" ] && break
        sleep 0.2
    done
    shot "$3"
    [ "$grid" = "$1" ] && [ "$stash" = "$2" ] ||
        fail "after $3 the grid reads $grid and the stash $stash, expected $1 and $2 (see $shots/$3.png)"
    echo "ok: $3 -> grid $grid, stash $stash"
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
xdotool type --delay 10 "\"$work/imgs/1 red.png\" \"$work/imgs/2 green.png\" \"$work/imgs/3 blue, dark.png\" \"$work/imgs/4 yellow.png\""
sleep 0.3
xdotool key Return
for _ in $(seq 100); do
    xdotool search --name '^Tolvane — 4 images$' >/dev/null 2>&1 && break
    sleep 0.1
done
xdotool search --name '^Tolvane — 4 images$' >/dev/null 2>&1 || fail "four cards did not arrive"
expect RGBY none "1-imported"

# Select green and blue with the mouse (click, Ctrl+click) and stash them with W: the collapsed stash
# opens and shows them in grid order.
read -r gx gy _ <<<"$(screen where G $(grid_box))" || fail "green card not found"
read -r bx by _ <<<"$(screen where B $(grid_box))" || fail "blue card not found"
xdotool mousemove "$gx" "$gy" click 1
sleep 0.2
xdotool keydown ctrl mousemove "$bx" "$by" click 1 keyup ctrl
sleep 0.2
xdotool key w
expect RY GB "2-stashed"

# Drag the blue stash card onto the right half of the red card: between red and yellow.
read -r sx sy _ <<<"$(screen where B $(stash_box))" || fail "blue stash card not found"
read -r rx ry rw <<<"$(screen where R $(grid_box))" || fail "red card not found"
tx=$((rx + rw / 4)) ty=$ry
xdotool mousemove "$sx" "$sy"
sleep 0.2
xdotool mousedown 1
sleep 0.2
steps=25
for i in $(seq 1 $steps); do
    xdotool mousemove $((sx + (tx - sx) * i / steps)) $((sy + (ty - sy) * i / steps))
    sleep 0.05
done
xdotool mousemove $((tx + 1)) "$ty"
sleep 0.5
shot "3-hovering"
xdotool mouseup 1
expect RBY G "4-returned"
kill -0 "$app_pid" 2>/dev/null || fail "program ended after the drop"

# Undo puts the returned image back at the end of the stash.
xdotool key ctrl+z
expect RY GB "5-undone"

echo "PASS: two cards stashed with W, one dragged back between two grid cards, undone"
