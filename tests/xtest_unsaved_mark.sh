#!/usr/bin/env bash
# User-level test of the unsaved mark, in the real program on a private X server:
#  1. with notes shown on the cards, three images are imported (Ctrl+O), made one shot (Ctrl+A, G) and
#     saved as a sequence (Ctrl+Shift+S): the title names the file without "●";
#  2. the program is closed and started again: the session brings back exactly the saved file, and the
#     title shows no "●", also after the cards are all built;
#  3. a new start without a session opens the file (Ctrl+L): no "●" either.
# Usage: xtest_unsaved_mark.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin unsaved_mark "${1:?usage: xtest_unsaved_mark.sh <path-to-tolvane>}" 1400x900

board="$work/imgs/board"
mkdir -p "$board" "$work/config/Tolvane"
# Notes shown: the cards on screen are given their notes again on every pass over the visible cards.
printf '{\n  "show_notes": true\n}' >"$work/config/Tolvane/tolvane_settings.json"
convert -size 160x120 xc:'#ff0000' "$board/1 red.png"
convert -size 160x120 xc:'#00ff00' "$board/2 grün, hell.png"
convert -size 160x120 xc:'#0000ff' "$board/3 blue.png"

cat >"$work/scenario.py" <<'PY'
import os, subprocess, sys, time
import xdrive as d

BIN, WORK, SHOTS, BOARD = sys.argv[1:5]
app = None
SAVED = "^board\\.tolvane — Tolvane — 3 images$"


def ok(step):
    print("ok:", step, flush=True)


def shot(name):
    d.save_screen(os.path.join(SHOTS, name + ".png"))


def dialog_path(title, path):
    dialog = d.wait_window(title)
    d.focus(dialog)
    time.sleep(0.4)
    d.type_text(path)
    time.sleep(0.2)
    d.key("Return")


def start(title):
    global app
    app = subprocess.Popen([BIN], cwd=WORK, stdout=open(os.path.join(WORK, "app.log"), "ab"),
                           stderr=subprocess.STDOUT)
    win = d.wait_window(title, timeout=60)
    d.focus(win)
    time.sleep(0.5)
    return win


def stop():
    app.terminate()
    app.wait()


def stays_unmarked(what):
    # The title is checked for a while: a mark set late (when the cards or the markers are done) counts.
    end = time.time() + 3.0
    while time.time() < end:
        titles = [t for t in d.window_titles() if "Tolvane" in t and "board.tolvane" in t]
        if any(t.startswith("●") for t in titles):
            shot("marked")
            raise d.Failure("%s: the title is %r with nothing changed" % (what, titles))
        time.sleep(0.1)
    d.wait_window(SAVED, timeout=5)
    ok("%s: no unsaved mark" % what)


def main():
    win = start("^Tolvane$")
    d.key("ctrl+o")
    dialog_path("^Importieren$", " ".join('"%s"' % os.path.join(BOARD, n)
                                          for n in ["1 red.png", "2 grün, hell.png", "3 blue.png"]))
    d.wait_window("^Tolvane — 3 images$")
    d.focus(win)
    d.key("ctrl+a")
    d.key("g")
    time.sleep(0.5)
    sequence = os.path.join(BOARD, "board.tolvane")
    d.key("ctrl+shift+s")
    dialog_path("^Save sequence$", sequence)
    d.wait_no_window("^Save sequence$")
    d.wait_for("the sequence file", lambda: os.path.exists(sequence), 20)
    d.wait_window(SAVED)
    if b'"shots"' not in open(sequence, "rb").read():
        raise d.Failure("the saved file holds no shot")
    ok("saved with a shot")
    time.sleep(2.0)   # the session keeps the sequence file's name soon after the save
    stop()

    start("board\\.tolvane — Tolvane")
    stays_unmarked("restarted")
    shot("1-restarted")
    stop()

    os.remove(os.path.join(WORK, "config", "Tolvane", "tolvane_session.json"))
    win = start("^Tolvane$")
    d.key("ctrl+l")
    dialog_path("^Open sequence$", sequence)
    d.wait_no_window("^Open sequence$")
    d.wait_window("board\\.tolvane — Tolvane")
    stays_unmarked("opened")
    stop()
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
echo "PASS: no unsaved mark after a restart or an open with nothing changed"
