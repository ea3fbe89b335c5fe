"""The scenario of xtest_animatic.sh: durations, lightbox playback and an MP4 export.
Usage: /usr/bin/python3 animatic_scenario.py <tolvane binary> <work folder> <screenshot folder>
The work folder holds imgs/ and sky.txt as make_frames.sh writes them."""
import os
import shutil
import subprocess
import sys
import time

import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

KEYS = ["01", "02", "03", "04"]
# Seconds each image is shown: 02 and 03 get 2 s through the durations dialog, the others keep 1 s.
SECONDS = {"01": 1.0, "02": 2.0, "03": 2.0, "04": 1.0}
TOLERANCE = 0.3


def shown_image():
    """The key of the frame whose sky fills most of the window (the lightbox's image), or None."""
    X, Y, W, H = a.geo
    s = d.Shot(X, Y, W, H)
    counts = {k: 0 for k in KEYS}
    for y in range(Y + 80, Y + H - 80, 24):
        for x in range(X + 80, X + W - 80, 24):
            rgb = s.rgb(x, y)
            for k in KEYS:
                if d.near(rgb, d.hex_rgb(a.SKY[k]), 8):
                    counts[k] += 1
    best = max(counts, key=counts.get)
    return best if counts[best] > 50 else None


def main():
    a.configure(*sys.argv[1:4])
    seq = os.path.join(a.WORK, "seq")
    os.makedirs(seq)
    for k in KEYS:
        shutil.copy(os.path.join(a.IMGS, a.FILES[k]), seq)
    out = os.path.join(a.WORK, "out")
    os.makedirs(out)

    a.start_program()
    a.import_folder(seq, len(KEYS))
    a.expect("imported", KEYS)

    # 2 s for the second and third image: select them, D, type the duration, Return.
    a.click_card("02")
    a.click_card("03", ctrl=True)
    d.focus(a.win)
    d.key("d")
    dialog = d.wait_window("^Durations$")
    d.focus(dialog)
    time.sleep(0.5)
    a.shot("durations-dialog")
    d.key("ctrl+a")
    d.type_text("2s")
    d.key("Return")
    d.wait_no_window("^Durations$")
    a.ok("durations set")

    # Play from the first image; read off the screen when each image appears.
    a.click_card("01")
    d.focus(a.win)
    d.key("space")
    d.wait_for("the lightbox on the first image", lambda: shown_image() == "01", 15)
    a.shot("lightbox")
    d.key("p")
    start = time.monotonic()
    seen = [("01", 0.0)]
    while time.monotonic() - start < sum(SECONDS.values()) + 1.0:
        # The time the screen is read, not when the reading ends: the reading takes a while.
        t = time.monotonic() - start
        k = shown_image()
        if k and k != seen[-1][0]:
            seen.append((k, t))
            a.shot("playing-" + k)
        time.sleep(0.04)
    expected, at = [], 0.0
    for k in KEYS:
        expected.append((k, at))
        at += SECONDS[k]
    if [k for k, _ in seen] != KEYS:
        raise Failure("playback showed %s, expected %s" % (seen, expected))
    for (k, t), (_, want) in zip(seen[1:], expected[1:]):
        if abs(t - want) > TOLERANCE:
            raise Failure("image %s appeared at %.2f s, expected at %.2f s (all: %s)" % (k, t, want, seen))
    a.ok("playback: " + ", ".join("%s at %.2f s" % s for s in seen))
    # It stopped at the last image; Escape closes the lightbox.
    d.key("Escape")
    time.sleep(0.5)

    # The export menu's "Export video…" (sixth entry): 1280 × 720, named "film", into out/.
    a.menu_entry(a.EXPORT_BTN, 6)
    dialog = d.wait_window("^Export Animatic$")
    d.focus(dialog)
    d.wait_for("the dialog to be drawn", lambda: d.geometry(dialog)[3] > 200, 10)
    time.sleep(0.5)
    d.key("Tab", "Down", "Tab", "ctrl+a")
    d.type_text("film")
    d.key("Tab", "ctrl+a")
    d.type_text(out)
    at = d.wait_for("Export to be enabled", lambda: a.export_button(dialog), 20)
    a.shot("export-dialog")
    d.click(*at)
    d.wait_no_window("^Export Animatic$")
    film = os.path.join(out, "film.mp4")
    d.wait_for("the video", lambda: os.path.exists(film), 120)
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames,width,height", "-of", "default=nw=1:nk=1", film],
                           capture_output=True, text=True).stdout.split()
    want = [str(1280), str(720), str(int(sum(SECONDS.values()) * 24))]
    if probe != want:
        raise Failure("the video reads %s (width, height, frames), expected %s" % (probe, want))
    if [n for n in os.listdir(out) if n != "film.mp4"]:
        raise Failure("left in the folder: %s" % os.listdir(out))
    a.ok("exported film.mp4: %s x %s, %s frames" % tuple(probe))
    a.quit_program()
    a.ok("quit")


if __name__ == "__main__":
    a.run(main)
