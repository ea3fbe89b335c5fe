#!/usr/bin/env bash
# Cutting in the timeline strip as an editor does, on a private X server:
#  1. a board of four coloured frames with a sound track, put back from the last session, the strip shown;
#  2. a click on the ruler gives the strip the keys; Space plays, one second later K stops: the playhead
#     moved about one second and the preview shows the panel under it;
#  3. Right steps one frame; M adds a marker (named in its dialog), kept in the session file;
#  4. B splits the panel under the playhead (five panels, the running time the same), Ctrl+Z undoes it.
# Usage: xtest_strip_cutting.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
if ! command -v ffmpeg >/dev/null; then
    echo "SKIP: ffmpeg is not installed"
    exit 0
fi
xserver_begin strip_cutting "${1:?usage: xtest_strip_cutting.sh <path-to-tolvane>}" 1600x1000

mkdir -p "$work/imgs" "$work/seq" "$work/sound" "$work/config/Tolvane"
: >"$work/sky.txt"
n=0
for c in cc5c5c 5ccc72 5c72cc cccc5c; do
    n=$((n + 1))
    convert -size 640x360 "xc:#$c" "$work/seq/0$n frame.png" || fail "could not write the frames"
    cp "$work/seq/0$n frame.png" "$work/imgs/"
    echo "0$n #$c" >>"$work/sky.txt"
done
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=4" -ac 2 \
    "$work/sound/tone.wav" || fail "could not make the tone"
# The last session: the four frames, the tone, the strip shown at 240 pixels a second (10 a frame).
cat >"$work/config/Tolvane/tolvane_session.json" <<JSON
{ "format": "tolvane-sequence", "version": 1, "folder": "$work/seq",
  "grid": [ {"path": "01 frame.png"}, {"path": "02 frame.png"}, {"path": "03 frame.png"}, {"path": "04 frame.png"} ],
  "stash": [],
  "audio_tracks": [ {"path": "$work/sound/tone.wav"} ],
  "session": { "timeline": { "shown": true, "zoom": 240 } } }
JSON

cat >"$work/scenario.py" <<'PY'
import json, os, sys, time
import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

PLAYHEAD = "#e8872a"
TIME_LEFT, RULER_H = 136, 22
PX_PER_S = 240
COLOURS = ["#cc5c5c", "#5ccc72", "#5c72cc", "#cccc5c"]


def playhead_line():
    X, Y, W, H = a.geo
    s = a.window_shot()
    best = None
    for x in range(X + TIME_LEFT, X + W * 3 // 4):
        for top, bottom in d.column_runs(s, x, Y + 60, Y + H, PLAYHEAD, tol=6, min_len=60):
            if best is None or bottom - top > best[2] - best[1]:
                best = (x, top, bottom)
    return best


def session():
    path = os.path.join(a.WORK, "config", "Tolvane", "tolvane_session.json")
    try:
        return json.load(open(path, encoding="utf-8"))
    except (OSError, ValueError):
        return {}


def main():
    a.configure(*sys.argv[1:4])
    a.start_program(size=(1400, 900), window_title="^Tolvane")
    line = d.wait_for("the strip's playhead", playhead_line, 30)
    x0, top, _ = line
    strip_top = top - 1
    strip_left = x0 - TIME_LEFT
    a.shot("strip")
    a.ok("strip shown, playhead at x=%d" % x0)

    # A click on the ruler at the start: the strip has the keys. (There is no window manager to give the
    # window the keyboard on a click, and a window that comes and goes at the start may have taken it.)
    d.focus(a.win)
    d.click(x0 + 1, strip_top + RULER_H // 2)
    time.sleep(0.5)
    x_start = playhead_line()[0]
    d.key("space")
    time.sleep(1.0)
    d.key("k")
    time.sleep(0.5)
    x_stop = playhead_line()[0]
    moved_s = (x_stop - x_start) / PX_PER_S
    if not 0.7 <= moved_s <= 1.6:
        raise Failure("the playhead moved %.2f s in about one second of playing" % moved_s)
    panel = int((x_stop - x0) // PX_PER_S)
    s = a.window_shot()
    X, Y, W, H = a.geo
    shown = s.rgb(strip_left - X + 8 + 60, strip_top - Y + 8 + 33)
    if not d.near(shown, d.hex_rgb(COLOURS[panel]), 40):
        raise Failure("the preview shows %s, not panel %d's %s" % (shown, panel + 1, COLOURS[panel]))
    a.shot("played")
    a.ok("played %.2f s; the preview shows panel %d" % (moved_s, panel + 1))

    d.key("Right")
    time.sleep(0.4)
    x_step = playhead_line()[0]
    if not 8 <= x_step - x_stop <= 12:
        raise Failure("Right moved the playhead %d px, not one frame (10 px)" % (x_step - x_stop))
    a.ok("Right steps one frame")

    d.key("m")
    dialog = d.wait_window("^Add marker$")
    d.focus(dialog)
    time.sleep(0.5)
    d.type_text("Beat")
    d.key("Return")
    d.wait_no_window("^Add marker$")
    d.focus(a.win)
    marks = d.wait_for("the marker in the session",
                       lambda: session().get("markers"), 20, step=0.3)
    if marks[0].get("name") != "Beat":
        raise Failure("the session holds the markers %s" % marks)
    a.shot("marker")
    a.ok("marker added: %s" % marks)

    # A click on the panel in the strip (the dialog took the keys), then the razor.
    d.click(x_step, strip_top + RULER_H + 30)
    time.sleep(0.4)
    d.key("b")
    d.wait_for("five panels in the session", lambda: len(session().get("grid", [])) == 5, 20, step=0.3)
    a.shot("split")
    d.key("ctrl+z")
    d.wait_for("four panels again", lambda: len(session().get("grid", [])) == 4, 20, step=0.3)
    a.ok("split and undone")
    a.quit_program()
    print("PASS", flush=True)


a.run(main)
PY

PYTHONPATH="$here" "$py" -u "$work/scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
echo "PASS: the strip plays, steps, marks and splits"
