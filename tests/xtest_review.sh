#!/usr/bin/env bash
# The review loop as a user meets it, in the real program on a private X server:
#  1. two panels are imported and their folder watched through Sequence ▾ → "👁 Watch folder…"; the first
#     panel gets a note;
#  2. three new versions of that panel and one new panel are written into the folder slowly, each file in
#     pieces with pauses, as a renderer writes: they join as one card showing the newest version with the
#     "● new" mark and the note kept, and one new card at its natural place (checked on the screen and in
#     the saved sequence file);
#  3. the lightbox on that card, K compares it with its previous version as a wipe; "Export compare"
#     writes a PNG whose left half is the shown version's picture (A) and its right half the previous one (B).
# Usage: xtest_review.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin review "${1:?usage: xtest_review.sh <path-to-tolvane>}" 1600x1000

# The pictures: each a solid colour, by which its card is found on the screen. The versions to come wait
# in a staging folder and are copied into the watched one piece by piece.
renders="$work/imgs/renders"
staging="$work/staging"
mkdir -p "$renders" "$staging"
picture() { convert -size 320x180 "xc:$1" "$2" || fail "could not write $2"; }
picture '#c83232' "$renders/shot010_v001.png"
picture '#3264c8' "$renders/shot020_v001.png"
picture '#c8a032' "$staging/shot010_v002.png"
picture '#32b464' "$staging/shot010_v003.png"
picture '#c832c8' "$staging/shot010_v004.png"
picture '#32c8c8' "$staging/shot015_v001.png"
# Note buttons shown on the cards, as the settings menu would switch them on.
mkdir -p "$work/config/Tolvane"
printf '{\n  "show_notes": true\n}' >"$work/config/Tolvane/tolvane_settings.json"

cat >"$work/scenario.py" <<'PY'
import json, os, subprocess, sys, time
import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

BIN, WORK, SHOTS, RENDERS, STAGING = sys.argv[1:6]
COLOURS = {"v001": "#c83232", "v002": "#c8a032", "v003": "#32b464", "v004": "#c832c8",
           "s015": "#32c8c8", "s020": "#3264c8"}
NEW_MARK = "#ffb347"
SEQUENCE_BTN = "#2a4a3a"
a.HOVER[SEQUENCE_BTN] = "#36604b"
COMPARE_BTN = "#2d2d2d"   # the compare's buttons over its dark backdrop
SEQUENCE = os.path.join(WORK, "review.tolvane")
NOTE = "Keep the rim light; she turns at the door."
app = None


def ok(step):
    print("ok:", step, flush=True)


def shot(name):
    d.save_screen(os.path.join(SHOTS, name + ".png"))


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def cards():
    """The cards on the screen, by picture colour, in reading order: [(key, box)]."""
    X, Y, W, H = a.geo
    a.park_mouse()
    s = d.Shot(X, Y, W, H)
    found = d.blobs(s, COLOURS, tol=4, step=3, min_hits=200, box=(X, Y + 45, X + W, Y + H))
    return sorted(found.items(), key=lambda kv: (kv[1][1] // 40, kv[1][0]))


def expect_cards(step, keys, timeout=30):
    got = [None]

    def check():
        got[0] = [k for k, _ in cards()]
        return got[0] == keys
    try:
        d.wait_for(step, check, timeout, step=0.3)
    except Failure:
        shot("fail-" + step.replace(" ", "-"))
        raise Failure("after %s the grid shows %s, expected %s" % (step, got[0], keys))
    ok("%s: %s" % (step, " ".join(keys)))
    return dict(cards())


def note_button(box):
    X, Y, W, H = a.geo
    s = d.Shot(X, Y, W, H)
    x = box[2] - 3
    found = d.column_runs(s, x, box[3], min(box[3] + 260, Y + H - 1), a.NOTE_BTN, tol=2, min_len=20)
    if not found:
        raise Failure("no note button under the card at %s" % (box,))
    return x, (found[0][0] + found[0][1]) // 2


def new_mark_on(box):
    """Whether the orange "● new" mark is drawn at the top-left corner of the card's picture area (the
    picture at box is letterboxed in it, so the mark may stand above the picture)."""
    x0, y0 = box[0] - 6, box[1] - 50
    s = d.Shot(x0, y0, 100, 80)
    hits = sum(1 for y in range(y0, y0 + 80) for x in range(x0, x0 + 100)
               if d.near(s.rgb(x, y), d.hex_rgb(NEW_MARK), 40))
    return hits >= 8


def saved_grid():
    with open(SEQUENCE, encoding="utf-8") as f:
        return json.load(f)["grid"]


def wait_saved(step, check):
    got = [None]

    def look():
        try:
            got[0] = saved_grid()
        except (OSError, ValueError, KeyError):
            return False
        return check(got[0])
    try:
        d.wait_for(step, look, 20, step=0.3)
    except Failure:
        raise Failure("after %s the sequence file holds %s" % (step, json.dumps(got[0], indent=1)))
    ok(step)


def write_like_a_renderer(name, pieces=4, pause=0.35):
    """Copies a staged picture into the watched folder in pieces, with pauses between them."""
    data = open(os.path.join(STAGING, name), "rb").read()
    step = (len(data) + pieces - 1) // pieces
    with open(os.path.join(RENDERS, name), "wb") as f:
        for i in range(0, len(data), step):
            f.write(data[i:i + step])
            f.flush()
            os.fsync(f.fileno())
            time.sleep(pause)


def pixel(png, x, y):
    where = "p{%d,%d}" % (x, y)
    fmt = " ".join("%[fx:int(255*" + where + "." + c + "+0.5)]" for c in "rgb")
    out = subprocess.run(["convert", png, "-format", fmt, "info:"], capture_output=True, text=True,
                         check=True).stdout.split()
    return tuple(int(v) for v in out)


def size_of(png):
    out = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.split())


def main():
    global app
    a.SHOTS = SHOTS
    app = subprocess.Popen([BIN], cwd=WORK, stdout=open(os.path.join(WORK, "app.log"), "ab"),
                           stderr=subprocess.STDOUT)
    a.app = app
    win = d.wait_window("^Tolvane$", timeout=60)
    a.win = win
    size = (1590, 990)
    d.xdo("windowsize", win, *size)
    d.wait_for("the window to take its new size", lambda: d.geometry(win)[2:] == size, 20)
    a.geo = d.geometry(win)
    d.wait_for("the toolbar to be drawn", lambda: a.toolbar_buttons(a.IMPORT_BTN), 30)
    d.focus(win)

    # Two panels imported, saved as a sequence file.
    d.key("ctrl+o")
    dialog = d.wait_window("^Importieren$")
    d.focus(dialog)
    time.sleep(0.4)
    d.type_text(" ".join('"%s"' % os.path.join(RENDERS, n) for n in ["shot010_v001.png", "shot020_v001.png"]))
    d.key("Return")
    d.wait_no_window("^Importieren$")
    d.wait_window("^Tolvane — 2 images$")
    found = expect_cards("imported", ["v001", "s020"])
    d.key("ctrl+shift+s")
    dialog = d.wait_window("^Save sequence$")
    d.focus(dialog)
    time.sleep(0.4)
    d.type_text(SEQUENCE)
    d.key("Return")
    d.wait_no_window("^Save sequence$")
    wait_saved("saved", lambda grid: len(grid) == 2)

    # The folder watched through the sequence menu (ninth from its end while no folder is watched:
    # Duplicate panel, the timeline strip's six entries and Conform to editor's cut come after it).
    d.focus(win)
    a.click_toolbar(SEQUENCE_BTN)
    time.sleep(0.6)
    shot("1-sequence-menu")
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
    ok("folder watched")

    # A note on the panel; nothing stays selected (a selected card counts as looked at).
    d.focus(win)
    bx, by = note_button(found["v001"])
    d.click(bx, by)
    time.sleep(0.4)
    d.type_text(NOTE)
    time.sleep(0.3)
    d.click(bx, by)
    time.sleep(0.3)
    d.key("ctrl+d")
    shot("2-note")

    # Three versions and a new panel, written as a renderer writes them.
    for name in ["shot010_v002.png", "shot010_v003.png", "shot010_v004.png", "shot015_v001.png"]:
        write_like_a_renderer(name)
    d.wait_window("Tolvane — 3 images$", 60)
    found = expect_cards("the versions and the new panel joined", ["v004", "s015", "s020"], 60)
    d.wait_for("the new mark on both cards", lambda: new_mark_on(found["v004"]) and new_mark_on(found["s015"]), 20)
    if new_mark_on(found["s020"]):
        raise Failure("the card that did not change shows the new mark")
    shot("3-joined")
    ok("one card for the panel showing v004 with the new mark, one new card between")

    d.focus(win)
    d.key("ctrl+s")
    renders = lambda name: os.path.join(RENDERS, name)

    def joined(grid):
        # Paths are kept relative to the sequence file's folder.
        paths = [os.path.normpath(os.path.join(WORK, item.get("path", ""))) for item in grid]
        if paths != [renders("shot010_v004.png"), renders("shot015_v001.png"), renders("shot020_v001.png")]:
            return False
        panel = grid[0]
        versions = [os.path.basename(v) for v in panel.get("versions", [])]
        return panel.get("note") == NOTE and versions == ["shot010_v%03d.png" % n for n in range(1, 5)] \
            and not grid[1].get("note")
    wait_saved("the sequence file holds the panel at v004 with its note and four versions, and the new panel",
               joined)

    # The lightbox on the panel, the compare with its previous version as a wipe.
    d.click(*centre(found["v004"]))
    time.sleep(0.3)
    d.key("space")
    time.sleep(1.0)
    d.key("k")
    time.sleep(1.5)
    a.park_mouse()
    shot("4-compare")
    X, Y, W, H = a.geo
    s = d.Shot(X, Y, W, 44)
    # The buttons right of the header's stretch, found on a row clear of their text: Export, then Close.
    buttons = []
    for row in range(Y + 8, Y + 36, 2):
        buttons = d.runs(s, row, X + W // 2, X + W, COMPARE_BTN, tol=6, min_len=40)
        if len(buttons) >= 2:
            break
    if len(buttons) < 2:
        raise Failure("the compare's header shows no Export and Close buttons (runs: %s)" % buttons)
    export = buttons[-2]
    d.click((export[0] + export[1]) // 2, row)
    dialog = d.wait_window("^Export compare$", 20)
    d.focus(dialog)
    time.sleep(0.5)
    out = os.path.join(WORK, "compare.png")
    d.key("ctrl+a")
    d.type_text(out)
    d.key("Return")
    d.wait_no_window("^Export compare$")
    d.wait_for("the compare file", lambda: os.path.exists(out) and os.path.getsize(out) > 0, 20)
    time.sleep(0.5)
    w, h = size_of(out)
    a_colour, b_colour = d.hex_rgb(COLOURS["v004"]), d.hex_rgb(COLOURS["v003"])
    middle = w // 2
    checks = [(w // 4, a_colour), (middle - 4, a_colour), (middle + 4, b_colour), (3 * w // 4, b_colour)]
    for x, want in checks:
        got = pixel(out, x, h // 2)
        if not d.near(got, want, 3):
            raise Failure("compare.png (%d x %d) at (%d, %d) is %s, expected %s" % (w, h, x, h // 2, got, want))
    ok("\"Export compare\": left of the wipe from A (v004), right from B (v003), %d x %d" % (w, h))
    d.key("Escape")
    time.sleep(0.3)
    d.key("Escape")
    time.sleep(0.3)
    app.terminate()
    app.wait()
    print("PASS", flush=True)


try:
    main()
except Failure as e:
    shot("failure-scenario")
    print("FAIL:", e, flush=True)
    if app is not None:
        app.kill()
    sys.exit(1)
PY

PYTHONPATH="$here" "$py" -u "$work/scenario.py" "$bin" "$work" "$shots" "$renders" "$staging" || fail "scenario failed"
echo "PASS: a renderer's versions and a new panel join a watched folder's sequence; the wipe compare exports A | B"
