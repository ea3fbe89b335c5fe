#!/usr/bin/env bash
# User-level test of typing notes, in the real program on a private X server:
#  1. a note of 300 characters is typed key by key into a card's note editor; the saved sequence file
#     (Ctrl+Shift+S, name typed) holds exactly the typed text, with a line break after every 100;
#  2. the note is opened again, more is typed and Ctrl+Z is pressed while typing: the note is back as it
#     was before (saved with Ctrl+S), the other card's colour tag stays; Ctrl+Y brings the typing back.
# Usage: xtest_notes.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin notes "${1:?usage: xtest_notes.sh <path-to-tolvane>}" 1600x1000

board="$work/imgs/board"
mkdir -p "$board"
convert -size 200x200 xc:'#ff0000' "$board/a red.png"
convert -size 200x200 xc:'#ffff00' "$board/b yellow.png"
# Note buttons shown on the cards, as the settings menu would switch them on.
mkdir -p "$work/config/Tolvane"
printf '{\n  "show_notes": true\n}' >"$work/config/Tolvane/tolvane_settings.json"

cat >"$work/scenario.py" <<'PY'
import json, os, subprocess, sys, time
import xdrive as d

BIN, WORK, SHOTS, BOARD = sys.argv[1:5]
COLOURS = {"R": "#ff0000", "Y": "#ffff00"}
BLUE, NOTE_BTN = "#2979FF", "#333333"
SEQUENCE = os.path.join(BOARD, "board.tolvane")
app, geo = None, None


def ok(step):
    print("ok:", step, flush=True)


def shot(name):
    d.save_screen(os.path.join(SHOTS, name + ".png"))


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def cards():
    X, Y, W, H = geo
    d.move(X + W - 3, Y + 3)
    time.sleep(0.3)
    s = d.Shot(X, Y, W, H)
    return d.blobs(s, COLOURS, tol=4, step=3, min_hits=200, box=(X, Y + 45, X + W, Y + H))


def note_button(box):
    X, Y, W, H = geo
    s = d.Shot(X, Y, W, H)
    x = box[2] - 3
    found = d.column_runs(s, x, box[3], min(box[3] + 260, Y + H - 1), NOTE_BTN, tol=2, min_len=20)
    if not found:
        raise d.Failure("no note button under the card at %s" % (box,))
    return x, (found[0][0] + found[0][1]) // 2


def saved_notes():
    with open(SEQUENCE, encoding="utf-8") as f:
        data = json.load(f)
    return {os.path.basename(item["path"]): item.get("note", "") for item in data["grid"]}, \
           {os.path.basename(item["path"]): item.get("color") for item in data["grid"]}


def wait_saved(step, check):
    got = [None]

    def look():
        try:
            got[0] = saved_notes()
        except (OSError, ValueError, KeyError):
            return False
        return check(*got[0])
    try:
        d.wait_for(step, look, 20, step=0.3)
    except d.Failure:
        shot("fail-" + step.replace(" ", "-"))
        raise d.Failure("after %s the sequence file holds %r" % (step, got[0]))
    ok(step)


def main():
    global app, geo
    app = subprocess.Popen([BIN], cwd=WORK, stdout=open(os.path.join(WORK, "app.log"), "ab"),
                           stderr=subprocess.STDOUT)
    win = d.wait_window("^Tolvane$", timeout=60)
    geo = d.geometry(win)
    d.focus(win)
    time.sleep(0.5)

    d.key("ctrl+o")
    dialog = d.wait_window("^Importieren$")
    d.focus(dialog)
    time.sleep(0.4)
    d.type_text(" ".join('"%s"' % os.path.join(BOARD, n) for n in ["a red.png", "b yellow.png"]))
    d.key("Return")
    d.wait_no_window("^Importieren$")
    d.wait_window("^Tolvane — 2 images$")
    found = d.wait_for("two cards", lambda: (lambda f: f if len(f) == 2 else None)(cards()), 30)
    ok("imported")

    # Yellow gets a blue tag from the colour sidebar: a step for Ctrl+Z to reach past by mistake.
    d.click(*centre(found["Y"]))
    d.key("b")
    time.sleep(0.5)
    X, Y, W, H = geo
    palette = d.blobs(d.Shot(X, Y, W, H), {"blue": BLUE}, tol=2, step=2, min_hits=20, box=(X, Y + 40, X + 70, Y + H))
    if "blue" not in palette:
        raise d.Failure("no blue button in the colour sidebar")
    d.click(*centre(palette["blue"]))
    d.key("b")
    d.key("ctrl+d")
    time.sleep(0.3)

    # 300 characters typed key by key into red's note: three lines of 100.
    typed = "".join("%03d %s-" % (i, "abcdefghijklmnopqrstuvwxyz"[i % 26]) for i in range(50))
    expected = "\n".join(typed[i:i + 100] for i in range(0, 300, 100))
    bx, by = note_button(found["R"])
    d.click(bx, by)
    time.sleep(0.4)
    d.type_text(typed, delay=12)
    time.sleep(0.5)
    d.click(bx, by)
    time.sleep(0.3)
    shot("1-typed")

    d.key("ctrl+shift+s")
    dialog = d.wait_window("^Save sequence$")
    d.focus(dialog)
    time.sleep(0.4)
    d.type_text(SEQUENCE)
    d.key("Return")
    d.wait_no_window("^Save sequence$")
    wait_saved("a 300-character note typed key by key reads back exactly",
               lambda notes, tags: notes.get("a red.png") == expected and tags.get("b yellow.png"))

    # A second editing of the note, undone while typing: the note is as before it, the tag stays.
    d.focus(win)
    d.click(bx, by)
    time.sleep(0.4)
    d.key("ctrl+End")
    d.type_text(" and more", delay=12)
    time.sleep(0.3)
    d.key("ctrl+z")
    time.sleep(0.3)
    d.key("ctrl+s")
    wait_saved("Ctrl+Z while typing gives back the note as it was",
               lambda notes, tags: notes.get("a red.png") == expected and tags.get("b yellow.png"))
    d.key("ctrl+y")
    time.sleep(0.3)
    d.key("ctrl+s")
    wait_saved("Ctrl+Y brings the typing back",
               lambda notes, tags: notes.get("a red.png") == expected + "\n and more" and tags.get("b yellow.png"))
    shot("2-redone")
    app.terminate()
    app.wait()
    print("PASS", flush=True)


try:
    main()
except d.Failure as e:
    shot("failure")
    print("FAIL:", e, flush=True)
    if app is not None:
        app.kill()
    sys.exit(1)
PY

PYTHONPATH="$here" "$py" -u "$work/scenario.py" "$bin" "$work" "$shots" "$board" || fail "scenario failed"
echo "PASS: a long note typed key by key is kept exactly; Ctrl+Z while typing undoes the note"
