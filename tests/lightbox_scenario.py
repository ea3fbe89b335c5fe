"""The scenario of xtest_lightbox.sh: the lightbox's file name, a pause inside a 3 s image, the message
history of the status line.
Usage: /usr/bin/python3 lightbox_scenario.py <tolvane binary> <work folder> <screenshot folder>
The work folder holds imgs/ and sky.txt as make_frames.sh writes them."""
import os
import shutil
import sys
import time

import acceptance_scenario as a
import animatic_scenario as an
import xdrive as d
from xdrive import Failure

# Copies of three frames under names of very different lengths: the info line's width tells them apart.
NAMES = {"01": "01 harbour at dawn, the long opening shot of the film.png", "02": "02 boats.png",
         "03": "03 quay.png"}
FIRST_SECONDS = 3.0
TOLERANCE = 0.45


def info_line_width():
    """Width in pixels of the text at the bottom of the lightbox (its info line), 0 without text."""
    X, Y, W, H = a.geo
    s = d.Shot(X, Y + H - 40, W, 36)
    xs = [x for y in range(Y + H - 40, Y + H - 4) for x in range(X + 45, X + W - 45)
          if min(s.rgb(x, y)) > 140]
    return max(xs) - min(xs) if xs else 0


def status_text_x():
    """Left end of the status line's text (its blue) in the toolbar, or None while it is empty."""
    X, Y, W, H = a.geo
    s = d.Shot(X, Y, W, 50)
    xs = [x for y in range(Y + 8, Y + 40) for x in range(X + 300, X + W - 60)
          if d.near(s.rgb(x, y), d.hex_rgb("#4d8fcc"), 30)]
    return min(xs) if len(xs) > 20 else None


def main():
    a.configure(*sys.argv[1:4])
    seq = os.path.join(a.WORK, "seq")
    os.makedirs(seq)
    for k, name in NAMES.items():
        shutil.copy(os.path.join(a.IMGS, a.FILES[k]), os.path.join(seq, name))

    a.start_program()
    a.import_folder(seq, len(NAMES))
    a.expect("imported", list(NAMES))

    # 3 s for the first image: select it, D, type the duration, Return.
    a.click_card("01")
    d.focus(a.win)
    d.key("d")
    dialog = d.wait_window("^Durations$")
    d.focus(dialog)
    time.sleep(0.5)
    d.key("ctrl+a")
    d.type_text("3s")
    d.key("Return")
    d.wait_no_window("^Durations$")
    a.ok("3 s for the first image")

    a.click_card("01")
    d.focus(a.win)
    d.key("space")
    d.wait_for("the lightbox on the first image", lambda: an.shown_image() == "01", 15)
    time.sleep(0.3)
    a.shot("lightbox-first")
    long_width = info_line_width()
    d.key("Right")
    d.wait_for("the second image", lambda: an.shown_image() == "02", 10)
    time.sleep(0.3)
    short_width = info_line_width()
    # "1 / 3" and "2 / 3" are as wide as each other; the names differ by more than forty characters.
    if not (long_width > short_width + 150 and short_width > 40):
        raise Failure("info line %d px wide on the long name, %d px on the short one: no file name shown"
                      % (long_width, short_width))
    a.ok("the file name beside n / N (%d px against %d px)" % (long_width, short_width))
    d.key("Left")
    d.wait_for("the first image again", lambda: an.shown_image() == "01", 10)

    # Play; pause half way through the 3 s image; wait longer than its rest; play on.
    d.key("p")
    start = time.monotonic()
    time.sleep(1.5)
    d.key("p")
    paused = time.monotonic()
    a.shot("lightbox-paused")
    while time.monotonic() - paused < 2.5:
        if an.shown_image() != "01":
            raise Failure("the image changed during the pause")
        time.sleep(0.1)
    a.ok("paused at %.2f s into the image: it stays" % (paused - start))
    d.key("p")
    resumed = time.monotonic()
    seen = d.wait_for("the second image after the resume", lambda: an.shown_image() == "02" and time.monotonic(), 8,
                      step=0.03)
    rest = FIRST_SECONDS - (paused - start)
    took = seen - resumed
    if abs(took - rest) > TOLERANCE:
        raise Failure("the second image came %.2f s after the resume, expected after the rest of %.2f s" % (took, rest))
    a.shot("lightbox-resumed")
    a.ok("resumed: the second image came after %.2f s (the rest was %.2f s)" % (took, rest))
    d.key("Escape")
    time.sleep(0.5)

    # The same files again: a warning, which stays in the status line past the five seconds of a success.
    a.import_folder(seq, len(NAMES))
    at = d.wait_for("the warning in the status line", status_text_x, 10)
    time.sleep(5.5)
    if not status_text_x():
        raise Failure("the warning left the status line after 5 s")
    a.ok("the warning stays past 5 s")
    # A click on the status line lists the last messages.
    d.click(at + 4, a.geo[1] + 22)
    time.sleep(0.8)
    a.shot("message-history")
    d.key("Escape")
    a.ok("message history opened")
    a.quit_program()
    a.ok("quit")


if __name__ == "__main__":
    a.run(main)
