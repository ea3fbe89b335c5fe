"""The scenario of xtest_deliverables.sh: a PDF of the boards and a shot list of the selected frames,
exported through the export menu and checked in the files written.
Usage: /usr/bin/python3 deliverables_scenario.py <tolvane binary> <work folder> <screenshot folder>
The work folder holds imgs/ and sky.txt as make_frames.sh writes them."""
import csv
import os
import re
import subprocess
import sys
import time

import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

# Export menu: images, contact sheet, (separator), open last folder, (separator), PDF, shot list.
PDF_ENTRY, SHOT_LIST_ENTRY = 4, 5
NOTE = "Pan left — Übergang, slow"


def tool_output(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout.decode("utf-8")


def main():
    a.configure(*sys.argv[1:4])
    # Notes and tags come in with the frames, from a summary file in their folder.
    with open(os.path.join(a.IMGS, "notes.txt"), "w", encoding="utf-8") as f:
        f.write("TOLVANE_DATA\n===================================\n\n"
                "FILE: %s\nNOTE: %s\n--------------------\n"
                "FILE: %s\nCOLOR: #FF9100\nNOTE: two lines,\n\"quoted\"\n--------------------\n"
                % (a.FILES["03"], NOTE, a.FILES["06"]))
    out = os.path.join(a.WORK, "out")
    os.makedirs(out)

    a.start_program()
    a.import_folder(a.IMGS, 30)
    a.ok("imported 30 frames with their notes")

    # The PDF of all frames, with the default choices: 12 per page, so three pages.
    a.menu_entry(a.EXPORT_BTN, PDF_ENTRY)
    a.dialog_folder("Export PDF", out, before=[("key", "ctrl+a"), ("type", "Boards")])
    pdf = os.path.join(out, "Boards_grid.pdf")
    d.wait_for("the PDF", lambda: os.path.exists(pdf), 60)
    info = tool_output("pdfinfo", pdf)
    if not re.search(r"Pages:\s+3\n", info) or "(A4)" not in info:
        raise Failure("pdfinfo says:\n" + info)
    text = tool_output("pdftotext", "-enc", "UTF-8", pdf, "-")
    for expected in ("Übergang", "Boards", "30. 30"):
        if expected not in text:
            raise Failure("%r is not in the PDF's text:\n%s" % (expected, text))
    if not re.search(r"\b3 ?/ ?3\b", text):
        raise Failure("no page number 3 / 3 in the PDF's text:\n" + text)
    a.shot("after-pdf")
    # The first page as a picture beside the screenshots, to look at after a failure.
    subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", pdf, os.path.join(a.SHOTS, "pdf-page")],
                   check=False)
    a.ok("PDF: 3 A4 pages with notes, header and footer")

    # The shot list of two selected frames: the "Images:" box below the prefix, one step down.
    a.click_card("06")
    a.click_card("03", ctrl=True)
    a.menu_entry(a.EXPORT_BTN, SHOT_LIST_ENTRY)
    a.dialog_folder("Export Shot List", out,
                    before=[("key", "ctrl+a"), ("type", "Ep1_"), ("key", "Tab", "Down", "shift+Tab")])
    shots = os.path.join(out, "Ep1_shot_list.csv")
    d.wait_for("the shot list", lambda: os.path.exists(shots), 30)
    with open(shots, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f, strict=True))
    expected = [["Number", "File", "Source", "Colour", "Note"],
                ["1", "Ep1_1.png", os.path.join(a.IMGS, a.FILES["03"]), "", NOTE],
                ["2", "Ep1_2.png", os.path.join(a.IMGS, a.FILES["06"]), "#FF9100", "two lines,\n\"quoted\""]]
    # The production's columns follow the first five: scene, shot, panel, timing and the colour's name.
    if [row[:5] for row in rows] != expected or rows[0][5:13] != [
            "Scene", "Shot", "Panel", "Frames", "Duration (s)", "Timecode In", "Timecode Out", "Colour Name"]:
        raise Failure("the shot list reads %r" % rows)
    a.ok("shot list of the two selected frames, numbered 1 and 2")
    a.quit_program()
    a.ok("quit")


if __name__ == "__main__":
    a.run(main)
