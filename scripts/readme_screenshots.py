"""Takes the README's pictures from the real program on a private X server, driven like a person: the main
window with frames, colour tags and notes, the lightbox, and a contact sheet page the program renders.
Usage (from readme_screenshots.sh): /usr/bin/python3 readme_screenshots.py <tolvane> <work> <out dir>"""
import os
import shutil
import subprocess
import sys
import time

import acceptance_scenario as s
import xdrive as d

NOTES = {
    "03": "Wide: the quay at first light. Hold 3 s, gulls off screen.",
    "06": "Push in on the bakery window; steam on the glass.",
    "09": "Mill wheel turns: match cut to the clock.",
}


def crop_window(path):
    X, Y, W, H = s.geo
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (W, H, X, Y), "+repage",
                    "-define", "png:compression-level=9", path], check=True)


def write_note(k, text):
    button = d.wait_for("the note button of " + k, lambda: s.note_button_of(k), 20)
    top = s.box_of(k)[1]
    d.click(*button)
    time.sleep(0.4)
    d.type_text(text)
    s.park_mouse()
    d.click(*d.wait_for("the note button below the editor", lambda: s.note_button_below(button[0], top), 10))
    s.park_mouse()


def main():
    binary, work, out = sys.argv[1:4]
    s.configure(binary, work, os.path.join(work, "shots"))
    os.makedirs(s.SHOTS, exist_ok=True)
    try:
        s.start_program(size=(1400, 860))
        d.key("minus")                               # 75 %: three rows of cards in view
        s.import_folder(s.IMGS, 30)
        d.wait_for("the thumbnails", lambda: len(s.read_cards()[0]) >= 16, 30)

        d.key("b")
        d.wait_for("the colour sidebar", lambda: s.palette_button_or_none(s.RED), 20)
        s.tag(["02"], s.RED)
        s.tag(["05", "06"], s.BLUE)
        s.tag(["11"], s.YELLOW)

        bx, by = s.open_settings_menu()
        toggles = s.menu_toggles(bx + 160, by + 16)
        if toggles[3][2] == s.TOGGLE_OFF:
            d.click(bx + 160, (toggles[3][0] + toggles[3][1]) // 2)
            time.sleep(0.5)
        d.key("Escape")
        time.sleep(0.5)
        for k, text in NOTES.items():
            write_note(k, text)

        s.click_card("08")
        s.park_mouse()
        time.sleep(1.0)
        crop_window(os.path.join(out, "main_window.png"))

        s.click_card("06")
        d.key("space")
        d.wait_for("the lightbox", lambda: not s.toolbar_buttons(s.IMPORT_BTN), 20)
        time.sleep(1.0)
        crop_window(os.path.join(out, "lightbox.png"))
        d.key("Escape")
        d.wait_for("the lightbox to close", lambda: s.toolbar_buttons(s.IMPORT_BTN), 20)

        sheets = os.path.join(work, "sheets")
        os.makedirs(sheets, exist_ok=True)
        s.menu_entry(s.EXPORT_BTN, 2)
        s.dialog_folder("Export Contact Sheet", sheets, before=[("key", "ctrl+a"), ("type", "board")])
        page = os.path.join(sheets, "board_grid_01.png")
        d.wait_for("the first sheet page", lambda: os.path.exists(page), 60)
        time.sleep(0.5)
        shutil.copy(page, os.path.join(out, "contact_sheet.png"))
        s.quit_program()
    except d.Failure as e:
        s.shot("failure")
        print("FAIL:", e, "(screen in %s)" % s.SHOTS)
        return 1
    finally:
        if s.app is not None:
            s.app.kill()
            s.app.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
