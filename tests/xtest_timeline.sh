#!/usr/bin/env bash
# The timeline strip as a user meets it, on a private X server:
#  1. three frames imported, a generated tone added through "♪ Audio tracks…" of the sequence menu;
#  2. T shows the strip between the grid and the stash, with a block per image and the tone's waveform;
#  3. the first block's right edge dragged half a second to the right: the image lasts 1.5 s (the status
#     line says so and the session file holds 1500 ms), the blocks after it move along;
#  4. an MP4 exported through the export menu: its length follows the new duration and it has a sound
#     stream, read back with ffprobe.
# Usage: xtest_timeline.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
    echo "SKIP: ffmpeg is not installed"
    exit 0
fi
xserver_begin timeline "${1:?usage: xtest_timeline.sh <path-to-tolvane>}" 1600x1000

# Solid 16:9 frames told apart by colour, and four seconds of a tone with a name that needs care.
mkdir -p "$work/imgs" "$work/seq" "$work/out" "$work/sound"
: >"$work/sky.txt"
n=0
for c in cc5c5c 5ccc72 5c72cc; do
    n=$((n + 1))
    convert -size 640x360 "xc:#$c" "$work/seq/0$n frame.png" || fail "could not write the frames"
    cp "$work/seq/0$n frame.png" "$work/imgs/"
    echo "0$n #$c" >>"$work/sky.txt"
done
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=4" -af "volume=6" \
    -ac 2 "$work/sound/tone, take 1.wav" || fail "could not make the tone"

cat >"$work/scenario.py" <<'PY'
import json, os, subprocess, sys, time
import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

SEQUENCE_BTN = "#2a4a3a"
a.HOVER[SEQUENCE_BTN] = "#36604b"
PLAYHEAD, WAVE, BLOCK_BORDER = "#e8872a", "#4d8fcc", "#3a3a3a"
TIME_LEFT, RULER_H, BLOCKS_H = 136, 22, 70


def playhead_line():
    """The strip's playhead on the screen: (x, top, bottom) of its longest vertical run, or None."""
    X, Y, W, H = a.geo
    s = a.window_shot()
    best = None
    for x in range(X, X + W // 2):
        for top, bottom in d.column_runs(s, x, Y + 60, Y + H, PLAYHEAD, tol=6, min_len=60):
            if best is None or bottom - top > best[2] - best[1]:
                best = (x, top, bottom)
    return best


def session_durations():
    """File name → duration in ms, as the session file holds them (only those not the default)."""
    path = os.path.join(a.WORK, "config", "Tolvane", "tolvane_session.json")
    if not os.path.exists(path):
        return {}
    try:
        data = json.load(open(path, encoding="utf-8"))
    except ValueError:
        return {}
    out = {}
    for item in data.get("grid", []):
        if isinstance(item, dict) and "duration_ms" in item:
            out[os.path.basename(item.get("path", ""))] = item["duration_ms"]
    return out


def main():
    a.configure(*sys.argv[1:4])
    a.start_program(size=(1400, 900))
    a.import_folder(os.path.join(a.WORK, "seq"), 3)
    a.expect("imported", ["01", "02", "03"])

    # Sequence ▾ → ♪ Audio tracks… (seventh entry) → + Add sound… (after the list) → the tone's path.
    a.click_toolbar(SEQUENCE_BTN)
    time.sleep(0.6)
    d.key(*(["Down"] * 7), "Return")
    dialog = d.wait_window("^Audio tracks$")
    d.focus(dialog)
    d.wait_for("the dialog to be drawn", lambda: d.geometry(dialog)[3] > 200, 10)
    time.sleep(0.5)
    d.key("Tab", "space")
    chooser = d.wait_window("^Add sound$")
    d.focus(chooser)
    time.sleep(0.5)
    d.type_text('"%s"' % os.path.join(a.WORK, "sound", "tone, take 1.wav"))
    d.key("Return")
    d.wait_no_window("^Add sound$")
    d.focus(dialog)
    time.sleep(2.0)   # ffprobe checks the file in the background
    a.shot("audio-tracks")
    at = d.wait_for("Apply", lambda: a.export_button(dialog), 20)
    d.click(*at)
    d.wait_no_window("^Audio tracks$")
    a.ok("tone added")

    # T shows the strip.
    a.park_mouse()
    d.focus(a.win)
    d.key("t")
    line = d.wait_for("the strip's playhead", playhead_line, 20)
    x0, top, bottom = line
    strip_top = top - 1   # the playhead's head starts a pixel below the strip's top
    blocks_y = strip_top + RULER_H + BLOCKS_H // 2
    lane_y = strip_top + RULER_H + BLOCKS_H + 22   # the middle of the waveform, under the name
    X, Y, W, H = a.geo

    def waveform():
        s = a.window_shot()
        return len(d.runs(s, lane_y, x0, x0 + 300, WAVE, tol=20, min_len=1)) > 20 or \
            len(d.column_runs(s, x0 + 30, lane_y - 12, lane_y + 12, WAVE, tol=20, min_len=3)) > 0
    d.wait_for("the tone's waveform", waveform, 30, step=0.3)
    a.shot("strip-shown")
    if not (Y + H - 200 < bottom < Y + H):
        raise Failure("the strip is not above the stash at the bottom: playhead %s in a window %s" % (line, a.geo))
    a.ok("strip shown, playhead at x=%d from y=%d to %d, waveform drawn" % line)

    # The first block's right edge (1 s at 60 px a second) half a second to the right.
    edge = x0 + 60
    d.move(edge - 1, blocks_y)
    time.sleep(0.3)
    d.drag(edge - 1, blocks_y, edge + 29, blocks_y, steps=15, hold=0.3)
    time.sleep(0.5)
    a.shot("retimed")
    d.wait_for("the session to hold 1.5 s for the first image",
               lambda: session_durations().get("01 frame.png") == 1500, 20, step=0.3)
    rest = {k: v for k, v in session_durations().items() if k != "01 frame.png"}
    if rest:
        raise Failure("other images changed too: %s" % rest)
    a.ok("first image retimed to 1.5 s by its edge")

    # Export video… (sixth entry of the export menu): 1280 × 720, named "film", into out/.
    a.menu_entry(a.EXPORT_BTN, 6)
    dialog = d.wait_window("^Export Animatic$")
    d.focus(dialog)
    d.wait_for("the dialog to be drawn", lambda: d.geometry(dialog)[3] > 200, 10)
    time.sleep(0.5)
    d.key("Tab", "Down", "Tab", "ctrl+a")
    d.type_text("film")
    d.key("Tab", "ctrl+a")
    d.type_text(os.path.join(a.WORK, "out"))
    at = d.wait_for("Export to be enabled", lambda: a.export_button(dialog), 20)
    d.click(*at)
    d.wait_no_window("^Export Animatic$")
    film = os.path.join(a.WORK, "out", "film.mp4")
    d.wait_for("the video", lambda: os.path.exists(film) and os.path.getsize(film) > 0, 120)
    # The file appears when the encode ends (written under another name, then renamed).
    time.sleep(0.5)
    probe = lambda entries, stream: subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries, "-of",
         "default=nw=1:nk=1", film], capture_output=True, text=True).stdout.split()
    audio = probe("stream=codec_type,sample_rate,channels", "a:0")
    if audio[:1] != ["audio"] or "48000" not in audio:
        raise Failure("the video's sound stream reads %s" % audio)
    frames = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=nb_read_frames", "-of", "default=nw=1:nk=1", film],
                            capture_output=True, text=True).stdout.split()
    # 1.5 s + 1 s + 1 s at 24 frames a second.
    if frames != ["84"]:
        raise Failure("the video has %s frames, expected 84" % frames)
    a.ok("exported film.mp4 with sound %s and %s frames" % (audio, frames[0]))
    a.quit_program()
    print("PASS", flush=True)


a.run(main)
PY

PYTHONPATH="$here" "$py" -u "$work/scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
echo "PASS: the timeline strip retimes an image by its edge; the video follows, with the added sound"
