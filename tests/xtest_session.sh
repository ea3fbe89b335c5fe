#!/usr/bin/env bash
# User-level test of keeping the work, in the real program on a private X server:
#  1. five solid-colour images are imported (Ctrl+O, paths typed), moved (click, →), tagged (sidebar),
#     given a note (the card's note button, typed) and one is stashed (W); 2 s after the last change the
#     program is killed with SIGKILL; started again, it shows the same grid order, tag, note and stash
#     (the grid's pixels are compared with those before the kill);
#  2. the sequence is saved (Ctrl+Shift+S, name typed), its folder is moved elsewhere, and Open sequence
#     (Ctrl+L, path typed) shows every image again, read from the moved folder;
#  3. a continuous burst: a note is typed key by key, one key every 200 ms for seven seconds, and the
#     program is killed with SIGKILL right after the last key; the session file holds the keys typed up to
#     less than about 1.5 s before the kill, and the program starts again from it.
# Usage: xtest_session.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin session "${1:?usage: xtest_session.sh <path-to-tolvane>}" 1600x1000

board="$work/imgs/board"
mkdir -p "$board/shots"
convert -size 200x200 xc:'#ff0000' "$board/shots/1 red.png"
convert -size 200x200 xc:'#00ff00' "$board/shots/2 grün, hell.png"
convert -size 200x200 xc:'#ffff00' "$board/shots/3 yellow.png"
convert -size 200x200 xc:'#ff00ff' "$board/shots/4 magenta.png"
convert -size 200x200 xc:'#00ffff' "$board/5 cyan.png"
# Note buttons shown on the cards, as the settings menu would switch them on.
mkdir -p "$work/config/Tolvane"
printf '{\n  "show_notes": true\n}' >"$work/config/Tolvane/tolvane_settings.json"

cat >"$work/scenario.py" <<'PY'
import json, os, subprocess, sys, time
import xdrive as d

BIN, WORK, SHOTS, BOARD = sys.argv[1:5]
COLOURS = {"R": "#ff0000", "G": "#00ff00", "Y": "#ffff00", "M": "#ff00ff", "C": "#00ffff"}
BLUE, NOTE_BTN = "#2979FF", "#333333"
app, geo = None, None


def ok(step):
    print("ok:", step, flush=True)


def shot(name):
    d.save_screen(os.path.join(SHOTS, name + ".png"))


def start(title):
    global app, geo
    app = subprocess.Popen([BIN], cwd=WORK, stdout=open(os.path.join(WORK, "app.log"), "ab"),
                           stderr=subprocess.STDOUT)
    win = d.wait_window(title, timeout=60)
    geo = d.geometry(win)
    d.focus(win)
    time.sleep(0.5)
    return win


def park():
    X, Y, W, H = geo
    d.move(X + W - 3, Y + 3)
    time.sleep(0.3)


def read(stash_open):
    """Grid letters in order, stash letters in order, {letter: box}."""
    X, Y, W, H = geo
    s = d.Shot(X, Y, W, H)
    found = d.blobs(s, COLOURS, tol=4, step=3, min_hits=200, box=(X, Y + 45, X + W, Y + H))
    limit = Y + H - 130 if stash_open else Y + H
    grid = sorted((k for k in found if found[k][1] < limit), key=lambda k: (found[k][1] // 40, found[k][0]))
    stash = sorted((k for k in found if found[k][1] >= limit), key=lambda k: found[k][0])
    return "".join(grid), "".join(stash), found, s


def expect(step, grid, stash, stash_open=True):
    park()
    got = [None]

    def check():
        got[0] = read(stash_open)
        return got[0][0] == grid and got[0][1] == stash
    try:
        d.wait_for(step, check, 30, step=0.3)
    except d.Failure:
        shot("fail-" + step.replace(" ", "-"))
        raise d.Failure("after %s the grid reads %r and the stash %r, expected %r and %r"
                        % (step, got[0][0], got[0][1], grid, stash))
    ok("%s: grid %s, stash %s" % (step, grid, stash))
    return got[0][2]


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def tagged(box, s):
    """Whether the colour bar under a thumbnail is blue."""
    x = (box[0] + box[2]) // 2
    return any(d.near(s.rgb(x, y), d.hex_rgb(BLUE), 6) for y in range(box[3] + 1, min(box[3] + 30, s.y + s.h)))


def note_button(box):
    X, Y, W, H = geo
    s = d.Shot(X, Y, W, H)
    x = box[2] - 3
    found = d.column_runs(s, x, box[3], min(box[3] + 260, Y + H - 1), NOTE_BTN, tol=2, min_len=20)
    if not found:
        raise d.Failure("no note button under the card at %s" % (box,))
    return x, (found[0][0] + found[0][1]) // 2


def dialog_path(title, path):
    dialog = d.wait_window(title)
    d.focus(dialog)
    time.sleep(0.4)
    d.type_text(path)
    time.sleep(0.2)
    d.key("Return")
    d.wait_no_window(title)


def main():
    global app
    win = start("^Tolvane$")
    d.key("ctrl+o")
    shots = os.path.join(BOARD, "shots")
    dialog_path("^Importieren$", " ".join('"%s"' % p for p in [
        os.path.join(shots, "1 red.png"), os.path.join(shots, "2 grün, hell.png"),
        os.path.join(shots, "3 yellow.png"), os.path.join(shots, "4 magenta.png"),
        os.path.join(BOARD, "5 cyan.png")]))
    d.wait_window("^Tolvane — 5 images$")
    found = expect("imported", "RGYMC", "", stash_open=False)

    # Move: red one step to the right.
    d.click(*centre(found["R"]))
    d.key("Right")
    found = expect("red moved right", "GRYMC", "", stash_open=False)

    # Tag: yellow blue, from the colour sidebar (B shows it, B hides it again).
    d.click(*centre(found["Y"]))
    d.key("b")
    time.sleep(0.5)
    X, Y, W, H = geo
    s = d.Shot(X, Y, W, H)
    palette = d.blobs(s, {"blue": BLUE}, tol=2, step=2, min_hits=20, box=(X, Y + 40, X + 70, Y + H))
    if "blue" not in palette:
        raise d.Failure("no blue button in the colour sidebar")
    d.click(*centre(palette["blue"]))
    d.key("b")
    found = expect("yellow tagged", "GRYMC", "", stash_open=False)

    # Stash: magenta with W.
    d.click(*centre(found["M"]))
    d.key("w")
    found = expect("magenta stashed", "GRYC", "M")

    # Note on green: its note button opens the editor, the text is typed, the button leads back.
    bx, by = note_button(found["G"])
    d.click(bx, by)
    time.sleep(0.4)
    d.type_text("Rain, night")
    d.key("Return")
    d.type_text("second line")
    time.sleep(0.3)
    d.click(bx, by)
    d.key("ctrl+d")
    found = expect("note written", "GRYC", "M")
    _, _, found, s = read(True)
    if not tagged(found["Y"], s) or tagged(found["G"], s):
        raise d.Failure("the blue tag is not under yellow alone")
    cards = [b for k, b in found.items() if k != "M"]
    left, right = min(b[0] for b in cards) - 12, max(b[2] for b in cards) + 12
    top, bottom = min(b[1] for b in cards) - 8, max(b[3] for b in cards)
    # The thumbnails with their colour bars, and the names with the note buttons. The number row between
    # them is left out: its note counter looks different after typing than after loading a note.
    regions = [(left, top, right - left, bottom + 10 - top), (left, bottom + 26, right - left, 62)]
    before = [d.Shot(*r).data for r in regions]
    shot("1-before-kill")

    # Killed 2 s after the last change.
    time.sleep(2)
    app.kill()
    app.wait()
    ok("killed with SIGKILL")

    win = start("^Tolvane — 4 images$")
    # The stash strip comes back open, as it was when the program was killed.
    found = expect("restarted", "GRYC", "M")
    park()
    try:
        d.wait_for("the same grid on screen", lambda: [d.Shot(*r).data for r in regions] == before, 30)
    except d.Failure:
        shot("fail-restarted")
        for region, was in zip(regions, before):
            now = d.Shot(*region).data
            diff = [i // 4 for i in range(0, len(was), 4) if was[i:i + 3] != now[i:i + 3]]
            if diff:
                raise d.Failure("%d pixels differ from before the kill, the first at (%d, %d)"
                                % (len(diff), region[0] + diff[0] % region[2], region[1] + diff[0] // region[2]))
        raise
    ok("grid pixels (order, tag, note) as before the kill")
    shot("2-restored")

    # Save the sequence, move its folder away, open it from there.
    d.key("ctrl+shift+s")
    sequence = os.path.join(BOARD, "board.tolvane")
    dialog_path("^Save sequence$", sequence)
    d.wait_for("the sequence file", lambda: os.path.exists(sequence), 20)
    ok("sequence saved")
    moved = os.path.join(WORK, "elsewhere", "board")
    os.makedirs(os.path.dirname(moved))
    os.rename(BOARD, moved)
    d.focus(win)
    d.key("ctrl+l")
    dialog_path("^Open sequence$", os.path.join(moved, "board.tolvane"))
    found = expect("opened from the moved folder", "GRYC", "M")
    shot("3-opened-moved")

    # A continuous burst: yellow's note typed key by key, one key every 200 ms, killed after the last.
    bx, by = note_button(found["Y"])
    d.click(bx, by)
    time.sleep(0.5)
    typed = "abcdefghijklmnopqrstuvwxyz0123456789"
    pressed = []
    begin = time.monotonic()
    for i, ch in enumerate(typed):
        time.sleep(max(0.0, begin + 0.2 * i - time.monotonic()))
        d.type_text(ch)
        pressed.append(time.monotonic())
    app.kill()
    killed = time.monotonic()
    app.wait()
    ok("killed with SIGKILL %.1f s into the burst" % (killed - begin))
    with open(os.path.join(WORK, "config", "Tolvane", "tolvane_session.json"), encoding="utf-8") as f:
        session = json.load(f)
    notes = [item.get("note", "") for item in session["grid"] if item["path"].endswith("3 yellow.png")]
    if len(notes) != 1:
        raise d.Failure("the session holds %d yellow images" % len(notes))
    kept = notes[0]
    if not typed.startswith(kept) or not kept:
        raise d.Failure("the session holds the note %r, not a beginning of the typed %r" % (kept, typed))
    age = killed - pressed[len(kept) - 1]
    if age > 1.5 and len(kept) < len(typed):
        raise d.Failure("the session holds %d of %d keys: its newest is %.1f s older than the kill"
                        % (len(kept), len(typed), age))
    ok("the session holds %d of %d keys, the newest typed %.1f s before the kill" % (len(kept), len(typed), age))
    # The sequence opened before names the window now: "[● ]name.tolvane — Tolvane — 4 images".
    start("^(.+ — )?Tolvane — 4 images$")
    expect("restarted after the burst", "GRYC", "M")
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
echo "PASS: arrangement kept through SIGKILL; a moved sequence folder opens whole"
