"""The scenario of xtest_export_report.sh: exports whose outcome the user must be able to trust.
Usage: /usr/bin/python3 export_report_scenario.py <tolvane binary> <work folder> <screenshot folder>
The work folder holds imgs/ and sky.txt as make_frames.sh writes them."""
import os
import shutil
import sys
import time

import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

STATUS_BLUE = "#4d8fcc"


def status_text_width():
    """Width in pixels of the status line's text (its own blue, bold) in the toolbar, or 0."""
    X, Y, W, H = a.geo
    s = d.Shot(X, Y, W, 44)
    left, right = None, None
    for row in range(Y + 10, Y + 32):
        for start, end in d.runs(s, row, X, X + W, STATUS_BLUE, tol=40, min_len=1):
            left = start if left is None else min(left, start)
            right = end if right is None else max(right, end)
    return 0 if left is None else right - left + 1


def open_image_export():
    a.menu_entry(a.EXPORT_BTN, 1)
    dialog = d.wait_window("^Export Images$")
    d.focus(dialog)
    d.wait_for("the dialog to be drawn", lambda: d.geometry(dialog)[3] > 200, 10)
    time.sleep(0.6)
    return dialog


def main():
    a.configure(*sys.argv[1:4])
    seq = os.path.join(a.WORK, "seq")
    os.makedirs(seq)
    # Two frames already named as the export will name them, and an unreadable image between them.
    shutil.copy(os.path.join(a.IMGS, a.FILES["01"]), os.path.join(seq, "image_1.png"))
    with open(os.path.join(seq, "image_2.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n truncated")
    shutil.copy(os.path.join(a.IMGS, a.FILES["03"]), os.path.join(seq, "image_3.png"))
    before = {n: a.sha(os.path.join(seq, n)) for n in os.listdir(seq)}

    a.start_program()
    width = a.geo[2]
    a.import_folder(seq, 3)
    if d.geometry(a.win)[2] != width:
        raise Failure("the window widened from %d to %d px during the import" % (width, d.geometry(a.win)[2]))
    a.ok("imported, window still %d px wide" % width)

    # Exported into their own folder under their own names: nothing is an error, the unreadable image is
    # counted, and the whole message is on the screen (not cut at 150 px).
    open_image_export()
    a.dialog_folder("Export Images", seq, before=[("key", "ctrl+a"), ("type", "image_"), ("key", "Tab", "space", "shift+Tab")])
    mapping = os.path.join(seq, "image_name_mapping.txt")
    d.wait_for("the mapping file", lambda: os.path.exists(mapping), 30)
    text_width = d.wait_for("the status message", status_text_width, 10)
    a.shot("status-after-export")
    if text_width < 330:
        raise Failure("the status message is %d px wide: cut short" % text_width)
    lines = open(mapping, encoding="utf-8").read().splitlines()[3:]
    if lines != ["image_1.png -> image_1.png", "image_3.png -> image_3.png"]:
        raise Failure("the mapping lists %s" % lines)
    log = open(os.path.join(a.WORK, "app.log"), encoding="utf-8", errors="replace").read()
    if "Error exporting" in log:
        raise Failure("an image exported onto itself was reported as an error:\n" + log)
    for name, digest in before.items():
        if a.sha(os.path.join(seq, name)) != digest:
            raise Failure("%s changed" % name)
    if d.geometry(a.win)[2] != width:
        raise Failure("the window widened to %d px during the export" % d.geometry(a.win)[2])
    a.ok("in-place export: counted, mapped, whole message %d px wide" % text_width)

    # A folder made while the dialog is open (as inside the folder picker): once the picker returns with
    # the same text, Export is enabled without another keystroke.
    made = os.path.join(a.WORK, "made in picker")
    dialog = open_image_export()
    d.key(*(["shift+Tab"] * 4))
    d.key("ctrl+a")
    d.type_text(made)
    time.sleep(1.0)
    if a.export_button(dialog) is not None:
        raise Failure("Export is enabled for a folder that does not exist")
    os.makedirs(made)
    d.key("Tab", "space")   # Choose Folder
    picker = d.wait_window("^Select Export Folder$")
    time.sleep(0.5)
    a.shot("picker")
    d.focus(picker)
    d.key("Escape")
    d.wait_no_window("^Select Export Folder$")
    at = d.wait_for("Export to be enabled after the picker returned", lambda: a.export_button(dialog), 1.5)
    a.shot("enabled-after-picker")
    d.click(*at)
    d.wait_no_window("^Export Images$")
    d.wait_for("the copies in the new folder",
               lambda: sorted(os.listdir(made)) == ["image_1.png", "image_3.png", "image_name_mapping.txt"], 30)
    a.ok("picker return enables Export")
    a.quit_program()
    a.ok("quit")


if __name__ == "__main__":
    a.run(main)
