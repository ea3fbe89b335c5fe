"""The scenario of xtest_handoff.sh: a board PDF and an MP4 with burn-ins, exported through the export menu
and checked in the files written.
Usage: /usr/bin/python3 handoff_scenario.py <tolvane binary> <work folder> <screenshot folder>
The work folder holds imgs/ and sky.txt as make_frames.sh writes them."""
import os
import re
import subprocess
import sys
import time

import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

# Export menu entries by the Down presses that reach them (separators are skipped).
VIDEO_ENTRY, BOARD_ENTRY = 6, 9
NOTE = "Plan large — Übergang"


def tool_output(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout.decode("utf-8")


def frame_levels(video, second, box, size):
    """Brightness values (0-255) of the rectangle box = (x, y, w, h) in the frame `second` seconds in."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", "%.3f" % second, "-i", video, "-frames:v", "1",
                          "-f", "rawvideo", "-pix_fmt", "gray", "-"], check=True, capture_output=True).stdout
    w, _ = size
    x, y, bw, bh = box
    return [raw[(y + j) * w + x + i] for j in range(bh) for i in range(bw)]


def mean(values):
    return sum(values) / len(values)


def main():
    a.configure(*sys.argv[1:4])
    with open(os.path.join(a.IMGS, "notes.txt"), "w", encoding="utf-8") as f:
        f.write("TOLVANE_DATA\n===================================\n\n"
                "FILE: %s\nNOTE: %s\n--------------------\n" % (a.FILES["02"], NOTE))
    out = os.path.join(a.WORK, "out")
    os.makedirs(out)

    a.start_program()
    a.import_folder(a.IMGS, 30)
    a.ok("imported 30 frames")

    # The board PDF with its default template (3 × 3 per page, text under the panels): four pages.
    a.menu_entry(a.EXPORT_BTN, BOARD_ENTRY)
    a.dialog_folder("Export Board PDF", out, before=[("key", "ctrl+a"), ("type", "Ep1")])
    pdf = os.path.join(out, "Ep1_board.pdf")
    d.wait_for("the board", lambda: os.path.exists(pdf), 60)
    text = tool_output("pdftotext", "-enc", "UTF-8", pdf, "-")
    for expected in ("Panel 1", "Panel 30", "Übergang", "Ep1"):
        if expected not in text:
            raise Failure("%r is not in the board's text:\n%s" % (expected, text))
    if not re.search(r"\b4 ?/ ?4\b", text):
        raise Failure("no page number 4 / 4 in the board's text:\n" + text)
    subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", pdf, os.path.join(a.SHOTS, "board-page")],
                   check=False)
    a.ok("board PDF: 4 pages with panel numbers, the note and n / N")

    # The video: 1280 × 720, named "film", burn-ins switched on (Tab from the folder passes the folder
    # button and the subtitles toggle).
    a.menu_entry(a.EXPORT_BTN, VIDEO_ENTRY)
    dialog = d.wait_window("^Export Animatic$")
    d.focus(dialog)
    d.wait_for("the dialog to be drawn", lambda: d.geometry(dialog)[3] > 200, 10)
    time.sleep(0.5)
    d.key("Tab", "Down", "Tab", "ctrl+a")
    d.type_text("film")
    d.key("Tab", "ctrl+a")
    d.type_text(out)
    d.key("Tab", "Tab", "Tab", "space")
    time.sleep(0.5)
    at = d.wait_for("Export to be enabled", lambda: a.export_button(dialog), 20)
    a.shot("video-dialog-burn-in")
    d.click(*at)
    d.wait_no_window("^Export Animatic$")
    film = os.path.join(out, "film.mp4")
    d.wait_for("the video", lambda: os.path.exists(film), 180)
    # The pictures (4:3) sit between black bars. The running timecode is white text in the top right
    # corner, inside the 5 % safe margin (on the bar, black without it), on the first frame and the last;
    # the panel's caption box darkens the bottom of the picture, inside the margin, at its right end (the
    # caption is on the left).
    for second in (0.02, 29.9):
        text_top = max(frame_levels(film, second, (1216 - 150, 40, 120, 26), (1280, 720)))
        if text_top < 150:
            raise Failure("no timecode text at %.2f s (brightest %d)" % (second, text_top))
        boxed = mean(frame_levels(film, second, (1090, 660, 20, 10), (1280, 720)))
        above = mean(frame_levels(film, second, (1090, 560, 20, 10), (1280, 720)))
        if not boxed < 0.6 * above:
            raise Failure("no caption box at %.2f s (%.0f in it, %.0f above it)" % (second, boxed, above))
    a.ok("film.mp4 carries its burn-ins")
    a.quit_program()
    a.ok("quit")


if __name__ == "__main__":
    a.run(main)
