#!/usr/bin/env bash
# Card shapes and imports after the selection, in the real program on a private X server:
#  1. three 16:9 frames are imported; in square cards their pictures have wide bars above and below;
#  2. Card shape → Frame from the sequence menu (keys in the menu): the cards take the frames' shape, the
#     picture fills the card's width with at most a few pixels of bar above and below (read off the screen);
#  3. the second card is selected and a fourth frame imported with "Insert after selection" switched on in
#     the import dialog: it lands after the second card.
# Usage: xtest_card_shape.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin card_shape "${1:?usage: xtest_card_shape.sh <path-to-tolvane>}" 1600x1000

# Solid 16:9 frames, told apart by colour; a fourth one in a folder of its own.
mkdir -p "$work/imgs" "$work/seq" "$work/more"
: >"$work/sky.txt"
n=0
for c in cc5c5c 5ccc72 5c72cc b65ccc; do
    n=$((n + 1))
    key="0$n"
    dest="$work/seq"
    [ "$n" = 4 ] && dest="$work/more"
    convert -size 640x360 "xc:#$c" "$dest/$key frame.png" || fail "could not write the frames"
    cp "$dest/$key frame.png" "$work/imgs/"
    echo "$key #$c" >>"$work/sky.txt"
done

cat >"$work/scenario.py" <<'PY'
import os, sys, time
import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

SEQUENCE_BTN = "#2a4a3a"
a.HOVER[SEQUENCE_BTN] = "#36604b"
CARD_BORDER, COLOUR_BAR = "#404040", "#404040"


def measure(k):
    """The picture of card k, exactly: (left, top, right, bottom) and the gaps to the card's frame: pixels
    from the border above to the picture, from the picture to the colour bar below, and the card's width
    inside its border."""
    s = a.window_shot()
    _, _, found = a.read_cards(s)
    if k not in found:
        raise Failure("card %s is not on the screen" % k)
    b = found[k]
    cx, cy = (b[0] + b[2]) // 2, (b[1] + b[3]) // 2
    colour = a.SKY[k]
    row = d.runs(s, cy, b[0] - 8, b[2] + 8, colour, tol=8)
    col = d.column_runs(s, cx, b[1] - 8, b[3] + 8, colour, tol=8)
    if not row or not col:
        raise Failure("card %s: no picture at %s" % (k, (cx, cy)))
    left, right = row[0]
    top, bottom = col[0]
    border = next((y for y in range(top - 1, top - 120, -1) if d.near(s.rgb(cx, y), d.hex_rgb(CARD_BORDER), 3)), None)
    bar = next((y for y in range(bottom + 1, bottom + 120) if d.near(s.rgb(cx, y), d.hex_rgb(COLOUR_BAR), 3)), None)
    lborder = next((x for x in range(left - 1, left - 30, -1) if d.near(s.rgb(x, cy), d.hex_rgb(CARD_BORDER), 3)), None)
    rborder = next((x for x in range(right + 1, right + 30) if d.near(s.rgb(x, cy), d.hex_rgb(CARD_BORDER), 3)), None)
    if None in (border, bar, lborder, rborder):
        raise Failure("card %s: frame not found around the picture %s" % (k, (left, top, right, bottom)))
    return {"picture": (right - left + 1, bottom - top + 1), "above": top - border - 1, "below": bar - bottom - 1,
            "inner": rborder - lborder - 1}


def main():
    a.configure(*sys.argv[1:4])
    a.start_program(size=(1400, 900))
    a.import_folder(os.path.join(a.WORK, "seq"), 3)
    a.expect("imported", ["01", "02", "03"])
    square = measure("01")
    a.ok("square card: %s" % square)
    if square["above"] < 30 or square["below"] < 30:
        raise Failure("a 16:9 picture in a square card has bars of %d and %d pixels" % (square["above"], square["below"]))

    # Sequence ▾ → Card shape (ninth entry) → Frame (second).
    a.click_toolbar(SEQUENCE_BTN)
    time.sleep(0.6)
    a.shot("sequence-menu")
    d.key(*(["Down"] * 9), "Right")
    time.sleep(0.4)
    d.key("Down")
    time.sleep(0.3)
    a.shot("card-shape-menu")
    d.key("Return")
    a.park_mouse()
    got = [None]

    def framed():
        got[0] = measure("01")
        return got[0]["above"] <= 4 + 3 and got[0]["below"] <= 1 + 3
    try:
        d.wait_for("frame-shaped cards", framed, 20, step=0.3)
    except Failure:
        a.shot("fail-frame")
        raise Failure("after Card shape → Frame the card reads %s" % got[0])
    frame = got[0]
    a.shot("frame-shaped")
    # As wide as the frames: the picture spans the card inside its 6-pixel margins.
    if frame["picture"][0] < frame["inner"] - 2 * 6 - 2:
        raise Failure("the picture is %d wide in a card %d wide inside its border" % (frame["picture"][0], frame["inner"]))
    a.ok("frame-shaped card: %s (square: %s)" % (frame, square))
    a.expect("frame cards in order", ["01", "02", "03"])

    # The second card selected, a frame imported after it.
    a.click_card("02")
    dialog = a.open_import(os.path.join(a.WORK, "more"))
    dx, dy, dw, dh = d.geometry(dialog)
    # The choice is the dialog's lowest row, in the look of the program's off toggles: found from the bottom
    # up, clicked a little above its lower edge.
    def toggle():
        s = d.Shot(dx, dy, dw, dh)
        for y in range(dy + dh - 2, dy + dh - 200, -1):
            found = d.runs(s, y, dx, dx + dw // 2, a.TOGGLE_OFF, tol=2, min_len=60)
            if found:
                return (found[0][0] + found[0][1]) // 2, y - 8
        return None
    at = d.wait_for("the Insert after selection choice", toggle, 20)
    a.ok("the choice at %s in the dialog at %s" % (at, (dx, dy, dw, dh)))
    # The dialog may still be settling after it changed folders: a click it did not take is given again.
    def switched_on():
        s = d.Shot(dx, dy, dw, dh)
        if d.blobs(s, {"on": a.TOGGLE_ON}, tol=2, step=2, min_hits=30, box=(dx, dy + dh - 200, dx + dw // 2, dy + dh)):
            return True
        d.click(*at)
        d.move(dx + dw - 5, dy + 5)   # no hover look over the toggle
        time.sleep(0.8)
        return False
    d.wait_for("the choice to be on", switched_on, 20, step=0.2)
    a.shot("import-after-selection")
    d.type_text('"%s"' % os.path.join(a.WORK, "more", "04 frame.png"))
    d.key("Return")
    a.wait_title(4)
    a.expect("imported after the selection", ["01", "02", "04", "03"])
    a.quit_program()
    print("PASS", flush=True)


a.run(main)
PY

PYTHONPATH="$here" "$py" -u "$work/scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
echo "PASS: frame-shaped cards fit 16:9 frames; an import lands after the selected card"
