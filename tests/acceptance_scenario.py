"""The whole-program scenario of xtest_acceptance.sh: a person's session with the real program, driven by
keys, clicks and drags only, checked on the screen and in the files it writes.
Usage: /usr/bin/python3 acceptance_scenario.py <tolvane binary> <work folder> <screenshot folder>
The work folder holds imgs/ (the generated images, named "NN title.ext") and sky.txt ("NN #rrggbb": the
solid sky colour of each image, by which a thumbnail is recognised on the screen)."""
import hashlib
import json
import os
import subprocess
import sys
import time

import xdrive as d
from xdrive import Failure

BIN = WORK = SHOTS = IMGS = SETTINGS = None
SKY = {}      # "17" -> "#5cb6cc"
FILES = {}    # "17" -> "17 Café, night.png"


def configure(binary, work, shots):
    global BIN, WORK, SHOTS, IMGS, SETTINGS
    BIN, WORK, SHOTS = binary, work, shots
    IMGS = os.path.join(WORK, "imgs")
    SETTINGS = os.path.join(WORK, "config", "Tolvane", "tolvane_settings.json")
    SKY.update(line.split() for line in open(os.path.join(WORK, "sky.txt")))
    FILES.update((name[:2], name) for name in os.listdir(IMGS))


# Toolbar and sidebar colours of the program's own look.
IMPORT_BTN, EXPORT_BTN, SORT_BTN, UTIL_BTN = "#1a6b3a", "#1a4a6b", "#3a2a5a", "#1e1e1e"
TOGGLE_ON, TOGGLE_OFF, NOTE_BTN = "#172d4e", "#2a2a2a", "#333333"
EXPORT_ENABLED, LIST_SELECTION = "#2d6fab", "#308cc6"
HOVER = {IMPORT_BTN: "#1f8348", EXPORT_BTN: "#1f5f8a", SORT_BTN: "#4e3a78", UTIL_BTN: "#2e2e2e"}
RED, BLUE, YELLOW = "#ff0000", "#2979FF", "#FFFF00"

app = None
app_log = None
win = None
geo = None   # X, Y, W, H of the main window


def ok(step):
    print("ok:", step, flush=True)


def shot(name):
    d.save_screen(os.path.join(SHOTS, name + ".png"))


# --- the program -------------------------------------------------------------------------------------

def start_program(size=(1590, 990), window_title="^Tolvane$"):
    global app, app_log, win, geo
    app_log = open(os.path.join(WORK, "app.log"), "ab")
    app = subprocess.Popen([BIN], cwd=WORK, stdout=app_log, stderr=subprocess.STDOUT)
    win = d.wait_window(window_title, timeout=60)
    # No window manager: the window is placed at the origin; make it large enough for 30 cards.
    d.xdo("windowsize", win, *size)
    d.wait_for("the window to take its new size", lambda: d.geometry(win)[2:] == tuple(size), 20)
    geo = d.geometry(win)
    d.wait_for("the toolbar to be drawn", lambda: toolbar_buttons(IMPORT_BTN), 30)
    d.focus(win)


def quit_program():
    global app
    d.close_window(win)
    try:
        code = app.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after the close request")
    if code != 0:
        raise Failure("the program ended with code %d" % code)
    app = None


def run(scenario):
    """Runs a scenario: a Failure is printed with a screenshot of the screen, the program is killed and the
    script exits with 1."""
    try:
        scenario()
    except Failure as e:
        shot("failure")
        print("FAIL:", e, flush=True)
        if app is not None:
            app.kill()
        sys.exit(1)


def title(count):
    return "^Tolvane — %d images$" % count


def wait_title(count, timeout=60):
    d.wait_window(title(count), timeout)


# --- reading the screen ------------------------------------------------------------------------------

def window_shot():
    X, Y, W, H = geo
    return d.Shot(X, Y, W, H)


def toolbar_buttons(colour, s=None):
    """Centres of the toolbar buttons of one background colour (or its hover colour: a button left under
    a modal dialog keeps its hover look until the pointer passes it again), left to right."""
    X, Y, W, H = geo
    s = s or d.Shot(X, Y, W, 60)
    found = []
    for c in (colour, HOVER[colour]):
        found += d.runs(s, Y + 20, X, X + W, c, tol=3, min_len=12)
    return [((a + b) // 2, Y + 20) for a, b in sorted(found)]


def stash_top():
    return geo[1] + geo[3] - 130


def read_cards(s=None):
    """The thumbnails on screen: (grid keys in order, stash keys in order, {key: box})."""
    X, Y, W, H = geo
    s = s or window_shot()
    found = d.blobs(s, SKY, tol=8, step=3, min_hits=30, box=(X, Y + 45, X + W, Y + H))
    grid = [k for k in found if found[k][1] < stash_top()]
    stash = [k for k in found if found[k][1] >= stash_top()]
    order = lambda keys: sorted(keys, key=lambda k: (found[k][1] // 40, found[k][0]))
    return order(grid), order(stash), found


def expect(step, grid, stash=(), timeout=30):
    """Waits until the grid and the stash show these keys in this order."""
    got = [None, None]

    def check():
        g, st, _ = read_cards()
        got[:] = g, st
        return g == list(grid) and st == list(stash)
    try:
        d.wait_for(step, check, timeout, step=0.3)
    except Failure:
        shot("fail-" + step.replace(" ", "-"))
        raise Failure("after %s the grid reads %s and the stash %s;\n expected %s and %s"
                      % (step, got[0], got[1], list(grid), list(stash)))
    shot(step.replace(" ", "-"))
    ok("%s: %s | stash %s" % (step, " ".join(grid), " ".join(stash)))


def box_of(k):
    _, _, found = read_cards()
    if k not in found:
        raise Failure("card %s is not on the screen" % k)
    return found[k]


def centre(k):
    b = box_of(k)
    return (b[0] + b[2]) // 2, (b[1] + b[3]) // 2


def colour_bar(b, s):
    """Which palette colour the colour bar shows below the thumbnail at box b, or None."""
    for name, c in (("red", RED), ("blue", BLUE), ("yellow", YELLOW)):
        if d.blobs(s, {name: c}, tol=3, step=1, min_hits=40, box=(b[0], b[3], b[2] + 1, b[3] + 90)):
            return name
    return None


def expect_colours(step, tags):
    """tags: {key: "red" | "blue" | "yellow" | None}"""
    got = {}

    def check():
        s = window_shot()
        _, _, found = read_cards(s)
        got.clear()
        got.update({k: colour_bar(found[k], s) if k in found else "missing" for k in tags})
        return got == tags
    try:
        d.wait_for(step, check, 20, step=0.3)
    except Failure:
        shot("fail-" + step.replace(" ", "-"))
        raise Failure("after %s the colour bars read %s, expected %s" % (step, got, tags))
    ok("%s: %s" % (step, got))


def park_mouse():
    X, Y, W, H = geo
    d.move(X + W - 3, Y + 3)
    time.sleep(0.2)


# --- acting --------------------------------------------------------------------------------------------

def click_card(k, ctrl=False):
    x, y = centre(k)
    if ctrl:
        d.xdo("keydown", "ctrl")
        d.click(x, y)
        d.xdo("keyup", "ctrl")
    else:
        d.click(x, y)
    time.sleep(0.2)


def click_toolbar(colour, n=0):
    park_mouse()
    d.wait_for("toolbar button %s" % colour, lambda: len(toolbar_buttons(colour)) > n, 10)
    x, y = toolbar_buttons(colour)[n]
    d.click(x, y)
    return x, y


def palette_button(colour):
    """Centre of the colour sidebar's button of this colour (the sidebar is open)."""
    X, Y, W, H = geo
    s = window_shot()
    found = d.blobs(s, {"c": colour}, tol=2, step=2, min_hits=20, box=(X, Y + 40, X + 70, Y + H))
    if "c" not in found:
        raise Failure("no %s button in the colour sidebar" % colour)
    b = found["c"]
    return (b[0] + b[2]) // 2, (b[1] + b[3]) // 2


def tag(keys, colour):
    click_card(keys[0])
    for k in keys[1:]:
        click_card(k, ctrl=True)
    x, y = palette_button(colour)
    d.click(x, y)
    park_mouse()


def open_import(folder):
    """Ctrl+O and the folder typed into the import dialog's file name field; gives the dialog."""
    d.focus(win)
    d.key("ctrl+o")
    dialog = d.wait_window("^Importieren$")
    d.focus(dialog)
    time.sleep(0.3)
    d.type_text(folder.rstrip("/") + "/")
    d.key("Return")
    return dialog


def import_folder(folder, count):
    """Ctrl+O, the folder typed into the file name field, every file of it selected with Ctrl+A."""
    dialog = open_import(folder)
    # The list fills in the background: select all (in the list, reached backwards from the name field)
    # until the selection stops growing.
    d.key("shift+Tab")
    dx, dy, dw, dh = d.geometry(dialog)
    last = [-1]

    def selection_settled():
        d.key("ctrl+a")
        time.sleep(0.3)
        s = d.Shot(dx, dy, dw, dh)
        rows = sum(b - a + 1 for a, b in d.column_runs(s, dx + dw * 2 // 3, dy, dy + dh, LIST_SELECTION, tol=3))
        settled = rows > 0 and rows == last[0]
        last[0] = rows
        return settled
    d.wait_for("the files of %s to be listed and selected" % folder, selection_settled, 60, step=0.2)
    shot("import-" + os.path.basename(folder))
    d.key("Return")
    wait_title(count)
    d.wait_no_window("^Importieren$")


def menu_entry(button_colour, downs):
    click_toolbar(button_colour)
    time.sleep(0.6)
    d.key(*(["Down"] * downs), "Return")


def export_button(dialog):
    """Centre of an export dialog's Export button while it is enabled (its accent colour), else None."""
    x, y, w, h = d.geometry(dialog)
    s = d.Shot(x, y + h - 70, w, 70)
    for row in range(y + h - 70, y + h, 3):
        found = d.runs(s, row, x, x + w, EXPORT_ENABLED, tol=3, min_len=30)
        if found:
            return (found[0][0] + found[0][1]) // 2, row
    return None


def dialog_folder(dialog_title, folder, before=()):
    """In an export dialog: the keys `before` from the prefix field, then the folder typed into the folder
    field (reached backwards from the prefix field), and a click on Export once the dialog enables it."""
    dialog = d.wait_window("^%s$" % dialog_title)
    d.focus(dialog)
    d.wait_for("the dialog to be drawn", lambda: d.geometry(dialog)[3] > 200, 10)
    time.sleep(0.5)
    enabled = export_button(dialog) is not None
    for keys in before:
        if keys[0] == "key":
            d.key(*keys[1:])
        else:
            d.type_text(keys[1])
    # Backwards from the prefix field: [Export if enabled], Cancel, Choose Folder, folder field.
    d.key(*(["shift+Tab"] * (4 if enabled else 3)))
    d.key("ctrl+a")
    d.type_text(folder)
    time.sleep(0.6)          # the dialog checks the folder 400 ms after the last key
    at = d.wait_for("Export to be enabled in " + dialog_title, lambda: export_button(dialog), 20)
    shot("dialog-" + dialog_title.replace(" ", "-"))
    d.click(*at)
    d.wait_no_window("^%s$" % dialog_title)


def open_settings_menu():
    """Clicks the gear button (the first of its colour) and gives its position."""
    at = click_toolbar(UTIL_BTN, 0)
    time.sleep(0.6)
    return at


def menu_toggles(x, y0):
    """Toggle buttons of the open settings menu below (x, y0): [(top, bottom, colour)]."""
    s = window_shot()
    out = []
    for colour in (TOGGLE_ON, TOGGLE_OFF):
        out += [(a, b, colour) for a, b in d.column_runs(s, x, y0, min(y0 + 500, geo[1] + geo[3]), colour,
                                                         tol=2, min_len=16)]
    return sorted(out)


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# --- model of the sequence -----------------------------------------------------------------------------

def moved(order, k, delta):
    order = list(order)
    i = order.index(k)
    order.insert(max(0, min(len(order) - 1, i + delta)), order.pop(i))
    return order


def to_end(order, k):
    return [o for o in order if o != k] + [k]


def after(order, k, target):
    order = [o for o in order if o != k]
    order.insert(order.index(target) + 1, k)
    return order


# --- the scenario ---------------------------------------------------------------------------------------

NOTE = "Night exterior, rain. The sign flickers; she waits by the door."


def first_session():
    start_program()
    shot("00-start")

    # Zoom out twice with the minus key, so that all thirty cards fit on the screen.
    d.key("minus", "minus")
    import_folder(IMGS, 30)
    order = sorted(SKY)
    expect("imported", order)

    # Sort Z to A from the sort menu (fourth entry).
    menu_entry(SORT_BTN, 4)
    order = order[::-1]
    expect("sorted Z-A", order)

    # Drag "05" onto the right half of "25": it lands right after it.
    park_mouse()
    sx, sy = centre("05")
    b = box_of("25")
    d.drag(sx, sy, b[2] - (b[2] - b[0]) // 5, (b[1] + b[3]) // 2)
    order = after(order, "05", "25")
    expect("dragged 05 after 25", order)

    # Keys: "10" two steps back with Left, "28" to the end with Ctrl+Right.
    click_card("10")
    d.key("Left", "Left")
    order = moved(order, "10", -2)
    expect("10 moved back twice", order)
    click_card("28")
    d.key("ctrl+Right")
    order = to_end(order, "28")
    expect("28 moved to the end", order)

    # Colour tags from the sidebar (opened with B); C clears the selection's tags.
    park_mouse()
    d.key("b")
    d.wait_for("the colour sidebar", lambda: palette_button_or_none(RED), 20)
    tag(["29"], RED)
    tag(["17", "12"], BLUE)
    tag(["01"], YELLOW)
    expect_colours("tagged", {"29": "red", "17": "blue", "12": "blue", "01": "yellow", "20": None})
    click_card("01")
    d.key("c")
    park_mouse()
    expect_colours("C cleared 01", {"29": "red", "17": "blue", "12": "blue", "01": None})

    # A note on "17": the settings menu turns the note buttons on, then the card's button opens its editor.
    bx, by = open_settings_menu()
    toggles = menu_toggles(bx + 160, by + 16)
    if len(toggles) < 4:
        raise Failure("settings menu shows %d toggles: %s" % (len(toggles), toggles))
    # Auto-reload, Show Index, Show Filename, Show Notes (anything further down is outside the menu).
    top, bottom, colour = toggles[3]
    if colour != TOGGLE_OFF:
        raise Failure("\"Show Notes\" is already on")
    d.click(bx + 160, (top + bottom) // 2)
    d.wait_for("Show Notes to turn on", lambda: menu_toggles(bx + 160, by + 16)[3][2] == TOGGLE_ON, 10)
    shot("settings-menu")
    d.key("Escape")
    time.sleep(0.5)
    note_button = d.wait_for("the note button of 17", lambda: note_button_of("17"), 20)
    note_top = box_of("17")[1]
    d.click(*note_button)
    time.sleep(0.5)
    d.type_text(NOTE)
    time.sleep(0.3)
    shot("note-typed")
    park_mouse()
    below = d.wait_for("the note button below the editor", lambda: note_button_below(note_button[0], note_top), 10)
    d.click(*below)
    park_mouse()
    expect("note written", order)

    # Stash: W moves the selected "22" to the stash; a double click on it there brings it back at the end.
    click_card("22")
    d.key("w")
    order_without = [o for o in order if o != "22"]
    expect("22 stashed", order_without, ["22"])
    x, y = centre("22")
    d.click(x, y, repeat=2)
    order = to_end(order, "22")
    park_mouse()
    expect("22 returned", order, [])
    d.key("Tab")             # close the stash strip again
    time.sleep(0.5)

    # Lightbox: Space opens it on the selected card; Right steps on, Delete removes that image.
    click_card("15")
    d.key("space")
    d.wait_for("the lightbox to cover the window", lambda: not toolbar_buttons(IMPORT_BTN), 20)
    shot("lightbox")
    gone = order[order.index("15") + 1]
    d.key("Right")
    time.sleep(0.3)
    d.key("Delete")
    wait_title(29)
    time.sleep(0.6)
    d.key("Escape")
    d.wait_for("the lightbox to close", lambda: toolbar_buttons(IMPORT_BTN), 20)
    removed = [o for o in order if o != gone]
    park_mouse()
    expect("lightbox removed %s" % gone, removed)

    # Undo brings it back at its place, redo removes it again.
    d.key("ctrl+z")
    wait_title(30)
    expect("undo", order)
    d.key("ctrl+y")
    wait_title(29)
    expect("redo", removed)
    order = removed

    # Export images with the name mapping into export/.
    export_dir = os.path.join(WORK, "export")
    sheets_dir = os.path.join(WORK, "sheets")
    os.makedirs(export_dir)
    os.makedirs(sheets_dir)
    menu_entry(EXPORT_BTN, 1)
    dialog_folder("Export Images", export_dir,
                  before=[("key", "ctrl+a"), ("type", "shot_"), ("key", "Tab", "space", "shift+Tab")])
    summary = os.path.join(export_dir, "shot_tolvane_data.txt")
    d.wait_for("the summary file", lambda: os.path.exists(summary) and os.path.exists(
        os.path.join(export_dir, "shot_name_mapping.txt")), 60)
    ok("images exported")

    # A grid sheet and a list sheet into sheets/.
    menu_entry(EXPORT_BTN, 2)
    dialog_folder("Export Contact Sheet", sheets_dir, before=[("key", "ctrl+a"), ("type", "board")])
    d.wait_for("two grid pages", lambda: all(os.path.exists(os.path.join(sheets_dir, "board_grid_%02d.png" % p))
                                              for p in (1, 2)), 60)
    menu_entry(EXPORT_BTN, 2)
    dialog_folder("Export Contact Sheet", sheets_dir, before=[("key", "Tab", "Down", "shift+Tab")])
    d.wait_for("three list pages", lambda: all(os.path.exists(os.path.join(sheets_dir, "board_list_%02d.png" % p))
                                                for p in (1, 2, 3)), 60)
    ok("sheets exported")
    shot("first-session-end")
    quit_program()
    ok("quit")
    return order


def palette_button_or_none(colour):
    try:
        return palette_button(colour)
    except Failure:
        return None


def note_button_of(k):
    """Centre of the note button under card k's thumbnail, found by its background right of its text."""
    b = box_of(k)
    x = b[2] - 3
    s = window_shot()
    found = d.column_runs(s, x, b[3], b[3] + 260, NOTE_BTN, tol=2, min_len=20)
    return (x, (found[0][0] + found[0][1]) // 2) if found else None


def note_button_below(x, top):
    """In note mode the editor hides the thumbnail: the button is the first of its colour below the top."""
    s = window_shot()
    found = d.column_runs(s, x, top, top + 260, NOTE_BTN, tol=2, min_len=20)
    return (x, (found[0][0] + found[0][1]) // 2) if found else None


def check_files(order):
    export_dir = os.path.join(WORK, "export")
    names = ["shot_%02d%s" % (i + 1, os.path.splitext(FILES[k])[1]) for i, k in enumerate(order)]
    expected = set(names) | {"shot_tolvane_data.txt", "shot_name_mapping.txt"}
    got = set(os.listdir(export_dir))
    if got != expected:
        raise Failure("export folder holds %s, expected %s" % (sorted(got ^ expected), "the difference"))
    for name, k in zip(names, order):
        if sha(os.path.join(export_dir, name)) != sha(os.path.join(IMGS, FILES[k])):
            raise Failure("%s is not a byte copy of %s" % (name, FILES[k]))
    ok("29 copies named in order, each a byte copy of its source")

    mapping = open(os.path.join(export_dir, "shot_name_mapping.txt"), encoding="utf-8").read()
    want = "FILENAME MAPPING (EXPORT <-> ORIGINAL)\n" + "=" * 40 + "\n\n" + "".join(
        "%s -> %s\n" % (n, FILES[k]) for n, k in zip(names, order))
    if mapping != want:
        raise Failure("mapping file differs:\n%s\nexpected:\n%s" % (mapping, want))
    ok("mapping file")

    tags = {"29": "#ff0000", "17": "#2979FF", "12": "#2979FF"}
    notes = {"17": NOTE}
    body = ""
    for n, k in zip(names, order):
        if k in tags or k in notes:
            body += "FILE: %s\n" % n
            body += "COLOR: %s\n" % tags[k] if k in tags else ""
            body += "NOTE: %s\n" % notes[k] if k in notes else ""
            body += "-" * 20 + "\n"
    want = "TOLVANE_DATA\n" + "=" * 35 + "\n\n" + body
    summary = open(os.path.join(export_dir, "shot_tolvane_data.txt"), encoding="utf-8").read()
    if summary != want:
        raise Failure("summary file differs:\n%s\nexpected:\n%s" % (summary, want))
    ok("summary file")

    sheets = os.path.join(WORK, "sheets")
    got = sorted(os.listdir(sheets))
    want = ["board_grid_01.png", "board_grid_02.png", "board_list_01.png", "board_list_02.png", "board_list_03.png"]
    if got != want:
        raise Failure("sheet folder holds %s, expected %s" % (got, want))
    for name in got:
        info = subprocess.run(["identify", "-format", "%m %w %h", os.path.join(sheets, name)],
                              capture_output=True, text=True).stdout.split()
        if len(info) != 3 or info[0] != "PNG" or int(info[1]) < 300 or int(info[2]) < 150:
            raise Failure("%s is not a plausible sheet page: %s" % (name, info))
    ok("sheet pages " + " ".join(got))

    settings = json.load(open(SETTINGS, encoding="utf-8"))
    want = {"zoom_pct": 50, "show_notes": True, "sidebar_visible": True, "export_prefix": "shot_",
            "export_mapping_enabled": True, "contact_export_prefix": "board", "contact_mode": "list",
            "last_export_dir": sheets}
    wrong = {k: settings.get(k) for k in want if settings.get(k) != want[k]}
    if wrong:
        raise Failure("settings file holds %s, expected %s" % (wrong, {k: want[k] for k in wrong}))
    ok("settings file")
    return names


def second_session(order, names):
    # The last session comes back with the window: the same images in the same order.
    start_program(window_title=title(len(order)))
    # Kept settings show at once: the sidebar is open.
    d.wait_for("the colour sidebar of the last session", lambda: palette_button_or_none(RED), 20)
    shot("restart")
    ok("restarted with the sidebar open")
    expect("last session restored", order)
    # The export folder is to be loaded alone: the restored images leave the grid first.
    d.focus(win)
    d.key("ctrl+a", "Delete")
    d.wait_window("^Tolvane$")
    ok("restored images removed")
    export_dir = os.path.join(WORK, "export")
    import_folder(export_dir, 29)
    # The copies come in by name, which is the exported order; their thumbnails are small (50 % zoom kept).
    expect("export folder loaded", order)
    b = box_of(order[0])
    if not 80 <= b[2] - b[0] <= 110:
        raise Failure("thumbnails are %d pixels wide after the restart, not the 50 %% zoom" % (b[2] - b[0]))
    expect_colours("colours back", {"29": "red", "17": "blue", "12": "blue", "01": None})
    if not note_button_of("17"):
        raise Failure("no note button under 17 after the restart (show_notes not kept)")
    shot("reloaded")

    # Exporting the loaded copies again with the kept prefix writes the same summary: the notes came back.
    again = os.path.join(WORK, "export2")
    os.makedirs(again)
    menu_entry(EXPORT_BTN, 1)
    dialog_folder("Export Images", again)
    d.wait_for("the second summary file", lambda: os.path.exists(os.path.join(again, "shot_tolvane_data.txt")), 60)
    first = open(os.path.join(export_dir, "shot_tolvane_data.txt"), "rb").read()
    second = open(os.path.join(again, "shot_tolvane_data.txt"), "rb").read()
    if first != second:
        raise Failure("the summary of the reloaded copies differs:\n%s" % second.decode("utf-8", "replace"))
    for n in names:
        if sha(os.path.join(again, n)) != sha(os.path.join(export_dir, n)):
            raise Failure("second export of %s differs" % n)
    ok("notes and colours came back (second export writes the same summary)")
    quit_program()
    ok("quit again")


def main():
    configure(*sys.argv[1:4])
    try:
        order = first_session()
        names = check_files(order)
        second_session(order, names)
    except Failure as e:
        shot("failure")
        print("FAIL:", e, flush=True)
        return 1
    finally:
        if app is not None:
            app.kill()
            app.wait()
    print("PASS", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
