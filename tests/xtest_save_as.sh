#!/usr/bin/env bash
# User-level test of naming the sequence file, in the real program on a private X server:
#  1. three images are imported (Ctrl+O) and saved as a sequence (Ctrl+Shift+S, full name typed): the
#     title names the file;
#  2. the arrangement is changed (Ctrl+A, W stashes every image): the title marks unsaved changes;
#  3. Save as with the bare name "board" (no ".tolvane"): a question about replacing the existing
#     board.tolvane appears; No leaves the file byte for byte as it was and no file "board" is made.
# Usage: xtest_save_as.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin save_as "${1:?usage: xtest_save_as.sh <path-to-tolvane>}" 1400x900

board="$work/imgs/board"
mkdir -p "$board"
convert -size 160x120 xc:'#ff0000' "$board/1 red.png"
convert -size 160x120 xc:'#00ff00' "$board/2 grün, hell.png"
convert -size 160x120 xc:'#0000ff' "$board/3 blue.png"

cat >"$work/scenario.py" <<'PY'
import hashlib, os, subprocess, sys, time
import xdrive as d

BIN, WORK, SHOTS, BOARD = sys.argv[1:5]
app = None


def ok(step):
    print("ok:", step, flush=True)


def shot(name):
    d.save_screen(os.path.join(SHOTS, name + ".png"))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def dialog_path(title, path):
    dialog = d.wait_window(title)
    d.focus(dialog)
    time.sleep(0.4)
    d.type_text(path)
    time.sleep(0.2)
    d.key("Return")


def main():
    global app
    app = subprocess.Popen([BIN], cwd=WORK, stdout=open(os.path.join(WORK, "app.log"), "ab"),
                           stderr=subprocess.STDOUT)
    win = d.wait_window("^Tolvane$", timeout=60)
    d.focus(win)
    time.sleep(0.5)
    d.key("ctrl+o")
    dialog_path("^Importieren$", " ".join('"%s"' % os.path.join(BOARD, n)
                                          for n in ["1 red.png", "2 grün, hell.png", "3 blue.png"]))
    d.wait_window("^Tolvane — 3 images$")
    ok("imported")

    sequence = os.path.join(BOARD, "board.tolvane")
    d.key("ctrl+shift+s")
    dialog_path("^Save sequence$", sequence)
    d.wait_no_window("^Save sequence$")
    d.wait_for("the sequence file", lambda: os.path.exists(sequence), 20)
    d.wait_window("^board\\.tolvane — Tolvane — 3 images$")
    saved = digest(sequence)
    ok("saved; the title names the file")

    d.focus(win)
    d.key("ctrl+a")
    d.key("w")
    d.wait_window("^● board\\.tolvane — Tolvane$")
    ok("changed; the title marks unsaved changes")

    d.key("ctrl+shift+s")
    dialog_path("^Save sequence$", os.path.join(BOARD, "board"))
    # The question comes in a window of its own beside the dialog.
    d.wait_for("a question before board.tolvane is replaced",
               lambda: len(d.find_windows("^Save sequence$")) >= 2 or d.find_windows("^Replace sequence\\?$"), 15)
    shot("1-question")
    ok("a question appears")
    time.sleep(0.4)
    d.key("alt+n")
    d.wait_for("the question to close",
               lambda: len(d.find_windows("^Save sequence$")) == 1 and not d.find_windows("^Replace sequence\\?$"),
               15)
    time.sleep(0.3)
    d.key("Escape")
    d.wait_no_window("^Save sequence$")
    time.sleep(1.0)
    if digest(sequence) != saved:
        raise d.Failure("board.tolvane changed although the answer was No")
    if os.path.exists(os.path.join(BOARD, "board")):
        raise d.Failure("a file named board was written")
    d.wait_window("^● board\\.tolvane — Tolvane$")
    ok("No keeps board.tolvane unchanged")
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
echo "PASS: Save as with a bare name asks before replacing; No keeps the file"
