"""The scenario of xtest_shots_handoff.sh: six frames, two shots made with G, Dialogue typed into the panel
text editor (E), a board PDF and an MP4 with burn-ins exported through the export menu, checked in the
files written.
Usage: /usr/bin/python3 shots_handoff_scenario.py <tolvane binary> <work folder> <screenshot folder>
The work folder holds imgs/ and sky.txt as make_frames.sh writes them."""
import os
import shutil
import subprocess
import sys
import time

import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

# Export menu entries by the Down presses that reach them (separators are skipped).
VIDEO_ENTRY, BOARD_ENTRY = 6, 9
FRAMES = ["01", "02", "03", "04", "05", "06"]
SHOTS = ["SC001_SH0010", "SC001_SH0020"]
DIALOGUE = {"01": "Wer ist da? — Ça va, Øystein…", "04": "Lauf, Ñandú! Ça suffit"}
FPS = 24


def tool_output(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout.decode("utf-8")


def select(keys):
    a.click_card(keys[0])
    for k in keys[1:]:
        a.click_card(k, ctrl=True)


def dialogue_box():
    """Centre of the panel text editor's first box (the Dialogue box), or None while the editor is hidden:
    the editor stands at the window's right edge, its boxes lighter than its background."""
    X, Y, W, H = a.geo
    x = X + W - 130
    s = d.Shot(x, Y + 40, 1, H - 40)
    # A box is 90 pixels high, its border aside.
    boxes = [r for r in d.column_runs(s, x, Y + 40, Y + H - 1, "#1e1e1e", tol=2, min_len=80) if r[1] - r[0] < 92]
    return (x, (boxes[0][0] + boxes[0][1]) // 2) if boxes else None


def type_dialogue(k):
    """Selects card k alone and types its Dialogue into the panel text editor's first box."""
    a.click_card(k)
    time.sleep(0.5)              # the editor follows the selection within 200 ms
    x, y = d.wait_for("the Dialogue box", dialogue_box, 10)
    d.click(x, y)
    time.sleep(0.3)
    d.type_text(DIALOGUE[k])
    time.sleep(0.5)


def main():
    a.configure(*sys.argv[1:4])
    six = os.path.join(a.WORK, "six")
    os.makedirs(six)
    for k in FRAMES:
        shutil.copy(os.path.join(a.IMGS, a.FILES[k]), six)
    out = os.path.join(a.WORK, "out")
    os.makedirs(out)

    a.start_program()
    a.import_folder(six, len(FRAMES))
    a.expect("imported six frames", FRAMES)

    select(["01", "02"])
    d.key("g")
    select(["03", "04", "05"])
    d.key("g")
    time.sleep(0.5)
    a.shot("two-shots")
    a.ok("two shots made with G")

    a.click_card("01")
    d.key("e")
    d.wait_for("the panel text editor", dialogue_box, 10)
    time.sleep(0.5)
    a.shot("panel-editor")
    for k in DIALOGUE:
        type_dialogue(k)
    a.shot("dialogue-typed")
    a.ok("Dialogue typed for %s" % " ".join(DIALOGUE))
    a.click_card("06")

    # The board PDF with its default template (shot names and Dialogue shown).
    a.menu_entry(a.EXPORT_BTN, BOARD_ENTRY)
    a.dialog_folder("Export Board PDF", out, before=[("key", "ctrl+a"), ("type", "Ep2")])
    pdf = os.path.join(out, "Ep2_board.pdf")
    d.wait_for("the board", lambda: os.path.exists(pdf), 60)
    text = tool_output("pdftotext", "-enc", "UTF-8", pdf, "-")
    flat = " ".join(text.split())
    for expected in SHOTS + list(DIALOGUE.values()) + ["Panel 1", "Panel 6"]:
        if " ".join(expected.split()) not in flat:
            raise Failure("%r is not in the board's text:\n%s" % (expected, text))
    subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", pdf, os.path.join(a.SHOTS, "board-page")],
                   check=False)
    a.ok("board PDF: both shot names and the Dialogue")

    # The video: named "shots", burn-ins switched on in the dialog's hand-off section.
    a.menu_entry(a.EXPORT_BTN, VIDEO_ENTRY)
    dialog = d.wait_window("^Export Animatic$")
    d.focus(dialog)
    d.wait_for("the dialog to be drawn", lambda: d.geometry(dialog)[3] > 200, 10)
    time.sleep(0.5)
    d.key("Tab", "Down", "Tab", "ctrl+a")
    d.type_text("shots")
    d.key("Tab", "ctrl+a")
    d.type_text(out)
    d.key("Tab", "Tab", "Tab", "space")
    time.sleep(0.5)
    at = d.wait_for("Export to be enabled", lambda: a.export_button(dialog), 20)
    a.shot("video-dialog")
    d.click(*at)
    d.wait_no_window("^Export Animatic$")
    film = os.path.join(out, "shots.mp4")
    d.wait_for("the video", lambda: os.path.exists(film) and os.path.getsize(film) > 0, 180)
    # The file appears when the encoder starts; it is complete when its frame count stops growing.
    count = [None]

    def frames_settled():
        try:
            n = int(tool_output("ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", film).strip())
        except (subprocess.CalledProcessError, ValueError):
            return False
        settled = n == count[0]
        count[0] = n
        return settled
    d.wait_for("the video to be complete", frames_settled, 120, step=1.0)
    expected = len(FRAMES) * FPS     # each frame 1 s at 24 fps
    if count[0] != expected:
        raise Failure("shots.mp4 has %s frames, expected %d" % (count[0], expected))
    a.ok("shots.mp4: %d frames" % count[0])
    a.quit_program()
    a.ok("quit")


if __name__ == "__main__":
    a.run(main)
