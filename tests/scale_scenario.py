"""The scenario of xtest_scale.sh: a person's work on a sequence of 5,000 images with the real program,
where each step must settle within STEP_LIMIT seconds: the folder imported through the import dialog,
Ctrl+A, a sort from the sort menu, End, Home, Ctrl+D and one card dragged to another place.
A step has settled when the program answers a ping (it has handled the keys and clicks sent so far), two
grabs of its window a moment apart are identical and the window shows what the step should bring.
Prints each step's settle time.
Usage: /usr/bin/python3 scale_scenario.py <tolvane binary> <work folder> <screenshot folder>"""
import os
import struct
import sys
import time
import zlib

import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

# Seconds a step may take until the window has settled: "a few seconds". Each step settles in under two
# seconds here (the import and the sort include loading the first screen's pictures); the rest is room for
# a busy machine. TOLVANE_SCALE_STEP_LIMIT gives a slower build of the program (the sanitizer build of
# scripts/sanitize.sh) a longer allowance.
STEP_LIMIT = float(os.environ.get("TOLVANE_SCALE_STEP_LIMIT") or 8.0)
COUNT = 5000
GREY = "#5a5a5a"
# Frames told apart by their colour: the last five come first after a Z-to-A sort, the first three last.
MARKERS = {
    "A": (5000, "#ff0000"), "B": (4999, "#00ff00"), "C": (4998, "#ffff00"), "D": (4997, "#ff00ff"),
    "E": (4996, "#00ffff"), "X": (3, "#ff8000"), "Y": (2, "#8000ff"), "Z": (1, "#ff0080"),
}
SELECTED_BORDER = "#2d6fab"
settle_times = []


def png(path, colour, w=64, h=48):
    """A solid-colour PNG written directly, without an image library."""
    r, g, b = d.hex_rgb(colour)
    raw = b"".join(b"\0" + bytes((r, g, b)) * w for _ in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def make_frames(folder):
    """COUNT frames named frame_0001.png …: one grey picture under most names (hard links), the markers
    in their own colours."""
    start = time.monotonic()
    os.makedirs(folder)
    grey = os.path.join(a.WORK, "grey.png")
    png(grey, GREY)
    by_number = {n: colour for n, colour in MARKERS.values()}
    for n in range(1, COUNT + 1):
        path = os.path.join(folder, "frame_%04d.png" % n)
        if n in by_number:
            png(path, by_number[n])
        else:
            os.link(grey, path)
    a.ok("%d frames written in %.1f s" % (COUNT, time.monotonic() - start))


def markers_on_screen(s):
    """The marker letters on the screen in grid order, and their boxes."""
    X, Y, W, H = a.geo
    found = d.blobs(s, {k: c for k, (_, c) in MARKERS.items()}, tol=8, step=3, min_hits=30,
                    box=(X, Y + 45, X + W, Y + H))
    order = sorted(found, key=lambda k: (found[k][1] // 40, found[k][0]))
    return "".join(order), found


def selected(box, s):
    """Whether the card around a thumbnail box wears the selection border."""
    x0, y0, x1, y1 = box[0] - 16, box[1] - 12, box[2] + 16, box[3] + 12
    return bool(d.blobs(s, {"sel": SELECTED_BORDER}, tol=3, step=1, min_hits=20, box=(x0, y0, x1, y1)))


def settle(step, t0, check):
    """Waits until the step has settled (see the module's comment) and check(shot) holds; prints and
    gives the seconds from t0 until the settled picture was first seen. Fails after STEP_LIMIT."""
    previous, seen_at = None, None
    why = "no answer to a ping"
    while True:
        left = STEP_LIMIT - (time.monotonic() - t0)
        if left <= 0:
            a.shot("fail-" + step.replace(" ", "-"))
            raise Failure("%s did not settle within %.0f s (%s)" % (step, STEP_LIMIT, why))
        d.ping(a.win, timeout=left)
        s = a.window_shot()
        now = time.monotonic()
        verdict = check(s)
        if verdict is True and previous is not None and s.data == previous:
            took = seen_at - t0
            settle_times.append((step, took))
            print("settled: %-24s %6.2f s" % (step, took), flush=True)
            a.shot(step.replace(" ", "-"))
            return took
        why = "the window still changes" if verdict is True else str(verdict)
        if s.data != previous:
            previous, seen_at = s.data, now
        time.sleep(0.25)


def expect_markers(order, all_selected=None):
    """A check: the markers on screen read `order`; all (or none) of them selected when asked."""
    def check(s):
        got, found = markers_on_screen(s)
        if got != order:
            return "the markers read %r, expected %r" % (got, order)
        if all_selected is not None:
            wrong = [k for k in got if selected(found[k], s) != all_selected]
            if wrong:
                return "cards %s are %sselected" % (wrong, "not " if all_selected else "")
        return True
    return check


def with_title(count, check):
    def both(s):
        if not d.find_windows(a.title(count)):
            return "the title does not say %d images" % count
        return check(s)
    return both


def import_folder(folder):
    """Ctrl+O, the folder typed into the name field, every file of the list selected with Ctrl+A once the
    list has stopped growing, then Return. Gives the time Return was pressed."""
    dialog = a.open_import(folder)
    time.sleep(1.0)
    d.key("shift+Tab")
    dx, dy, dw, dh = d.geometry(dialog)
    seen = []

    def selection_settled():
        d.key("ctrl+a")
        time.sleep(0.4)
        s = d.Shot(dx, dy, dw, dh)
        rows = sum(b - a_ + 1 for a_, b in d.column_runs(s, dx + dw * 2 // 3, dy, dy + dh, a.LIST_SELECTION, tol=3))
        seen.append(rows)
        return rows > 0 and seen[-3:] == [rows] * 3
    d.wait_for("the files of %s to be listed and selected" % folder, selection_settled, 120, step=0.2)
    a.shot("import-dialog")
    d.key("Return")
    return time.monotonic()


def main():
    a.BIN, a.WORK, a.SHOTS = sys.argv[1:4]
    frames = os.path.join(a.WORK, "imgs", "frames")
    make_frames(frames)

    a.start_program()
    t0 = import_folder(frames)
    d.wait_no_window("^Importieren$", timeout=STEP_LIMIT)
    print("the import dialog closed after %.2f s" % (time.monotonic() - t0), flush=True)
    # Frames 1, 2, 3 lead the grid.
    settle("import", t0, with_title(COUNT, expect_markers("ZYX")))

    a.park_mouse()
    d.focus(a.win)
    d.key("ctrl+a")
    settle("ctrl+a", time.monotonic(), expect_markers("ZYX", all_selected=True))

    a.menu_entry(a.SORT_BTN, 4)   # Sort Z → A
    t0 = time.monotonic()
    a.park_mouse()
    settle("sort z-a", t0, expect_markers("ABCDE", all_selected=True))

    d.key("End")
    # The last screen: frames 3, 2, 1 end the grid, still selected (Ctrl+A reached every card).
    settle("end", time.monotonic(), expect_markers("XYZ", all_selected=True))

    d.key("Home")
    settle("home", time.monotonic(), expect_markers("ABCDE", all_selected=True))

    d.key("ctrl+d")
    settle("ctrl+d", time.monotonic(), expect_markers("ABCDE", all_selected=False))

    # Frame 5000 dragged onto the right part of frame 4997: it lands right after it, fourth in the grid.
    _, found = markers_on_screen(a.window_shot())
    src, dst = found["A"], found["D"]
    d.drag((src[0] + src[2]) // 2, (src[1] + src[3]) // 2, dst[2] - (dst[2] - dst[0]) // 5, (dst[1] + dst[3]) // 2)
    t0 = time.monotonic()
    a.park_mouse()
    settle("drag", t0, with_title(COUNT, expect_markers("BCDAE")))

    total = sum(t for _, t in settle_times)
    print("settle times: " + ", ".join("%s %.2f s" % st for st in settle_times) + "; sum %.2f s" % total, flush=True)
    a.quit_program()
    a.ok("quit")


if __name__ == "__main__":
    a.run(main)
