#!/usr/bin/env bash
# Renders that arrive while the program is closed, in the real program on a private X server:
#  1. two pictures of a render folder are imported (Ctrl+O, paths typed) and the folder is watched through
#     Sequence ▾ → "👁 Watch folder…": nothing is offered, since the sequence holds all it has;
#  2. the window is closed; a third render is written into the folder while the program is not running;
#  3. started again, the program restores the two cards and offers the new render in the box "Images in
#     watched folders"; Return (its default button, "Add 1 image") adds it at its sorted place;
#  4. one Ctrl+Z takes it back out, and the sequence is as the session left it.
# Usage: xtest_watch_start.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin watch_start "${1:?usage: xtest_watch_start.sh <path-to-tolvane>}" 1600x1000

renders="$work/imgs/renders"
staging="$work/staging"
mkdir -p "$renders" "$staging"
picture() { convert -size 320x180 "xc:$1" "$2" || fail "could not write $2"; }
picture '#c83232' "$renders/shot010.png"
picture '#3264c8' "$renders/shot030.png"
picture '#32b464' "$staging/shot020.png"

cat >"$work/scenario.py" <<'PY'
import os, shutil, sys, time
import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

BIN, WORK, SHOTS, RENDERS, STAGING = sys.argv[1:6]
COLOURS = {"s010": "#c83232", "s020": "#32b464", "s030": "#3264c8"}
SEQUENCE_BTN = "#2a4a3a"
a.HOVER[SEQUENCE_BTN] = "#36604b"
OFFER = "^Images in watched folders$"


def cards():
    """The cards on the screen, by picture colour, in reading order."""
    X, Y, W, H = a.geo
    a.park_mouse()
    s = d.Shot(X, Y, W, H)
    found = d.blobs(s, COLOURS, tol=4, step=3, min_hits=200, box=(X, Y + 45, X + W, Y + H))
    return [k for k, _ in sorted(found.items(), key=lambda kv: (kv[1][1] // 40, kv[1][0]))]


def expect_cards(step, keys, timeout=30):
    got = [None]

    def check():
        got[0] = cards()
        return got[0] == keys
    try:
        d.wait_for(step, check, timeout, step=0.3)
    except Failure:
        a.shot("fail-" + step.replace(" ", "-"))
        raise Failure("after %s the grid shows %s, expected %s" % (step, got[0], keys))
    a.ok("%s: %s" % (step, " ".join(keys)))


def main():
    a.SHOTS, a.WORK, a.BIN = SHOTS, WORK, BIN
    a.start_program()

    # Two renders imported, their folder watched.
    d.key("ctrl+o")
    dialog = d.wait_window("^Importieren$")
    d.focus(dialog)
    time.sleep(0.4)
    d.type_text(" ".join('"%s"' % os.path.join(RENDERS, n) for n in ["shot010.png", "shot030.png"]))
    d.key("Return")
    d.wait_no_window("^Importieren$")
    d.wait_window(a.title(2))
    expect_cards("imported", ["s010", "s030"])
    d.focus(a.win)
    a.click_toolbar(SEQUENCE_BTN)
    time.sleep(0.6)
    # "👁 Watch folder…" is ninth from the end while no folder is watched: Duplicate panel, the timeline
    # strip's six entries and Conform to editor's cut come after it.
    d.key(*(["Up"] * 9), "Return")
    dialog = d.wait_window("^Watch folder$", 20)
    d.focus(dialog)
    time.sleep(0.5)
    d.key("ctrl+a")
    d.type_text(RENDERS)
    time.sleep(0.3)
    d.key("Return")
    time.sleep(1.0)
    if d.find_windows("^Watch folder$"):
        # The dialog went into the folder instead of taking it: take the folder shown.
        d.key("Return")
    d.wait_no_window("^Watch folder$")
    # The folder's first listing is the two cards the sequence holds: nothing to offer.
    time.sleep(3.0)
    if d.find_windows(OFFER):
        raise Failure("a folder whose images are all in the sequence was offered")
    a.ok("folder watched, nothing offered")
    a.quit_program()
    a.ok("closed")

    # A render arrives while the program is closed.
    shutil.copy(os.path.join(STAGING, "shot020.png"), os.path.join(RENDERS, "shot020.png"))
    time.sleep(0.5)

    a.start_program(window_title=a.title(2))
    expect_cards("restored", ["s010", "s030"])
    box = d.wait_window(OFFER, 30)
    a.shot("1-offer")
    a.ok("the render written while closed is offered")
    if len(cards()) != 2:
        raise Failure("the offered render joined before it was accepted")
    d.focus(box)
    time.sleep(0.4)
    d.key("Return")
    d.wait_no_window(OFFER)
    d.wait_window(a.title(3), 30)
    expect_cards("offer accepted", ["s010", "s020", "s030"])
    a.shot("2-added")

    d.focus(a.win)
    time.sleep(0.3)
    d.key("ctrl+z")
    d.wait_window(a.title(2), 30)
    expect_cards("one undo step", ["s010", "s030"])
    a.quit_program()
    print("PASS", flush=True)


a.run(main)
PY

PYTHONPATH="$here" "$py" -u "$work/scenario.py" "$bin" "$work" "$shots" "$renders" "$staging" || fail "scenario failed"
echo "PASS: a render written into a watched folder while the program is closed is offered at the next start"
