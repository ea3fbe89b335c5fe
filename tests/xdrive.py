"""Drives a program on an X server as a person would: keys, clicks and drags through xdotool, the screen
read back through python3-xlib. Used by the user-level acceptance test and the README picture script.
Run with /usr/bin/python3 (the system interpreter that has python3-xlib).

Windows come and go while they are looked for (a dialog closing, a menu opening): every helper that lists
windows and then reads them takes one that has gone in between as not there, never as an error, and polled
checks (wait_for) take such a window as "not yet". As a program, for shell scripts:
    python3 xdrive.py wait-window [--visible] REGEX [SECONDS]    prints the first matching window's id
    python3 xdrive.py wait-no-window REGEX [SECONDS]"""
import re
import subprocess
import sys
import time

from Xlib import X, display, error, protocol

_dpy = None


def dpy():
    global _dpy
    if _dpy is None:
        _dpy = display.Display()
    return _dpy


class Failure(Exception):
    pass


# What the server answers about a window that went away after it was listed.
GONE = (error.BadWindow, error.BadDrawable, error.BadMatch)


def wait_for(what, check, timeout=30.0, step=0.1):
    """Polls check() until it gives a true value and returns it; raises Failure(what) on timeout."""
    end = time.monotonic() + timeout
    while True:
        try:
            value = check()
        except GONE:
            value = None   # a window it reads went away meanwhile: look again
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


# --- input -------------------------------------------------------------------------------------------

def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def key(*keys, delay=60):
    xdo("key", "--delay", delay, *keys)


_mapped = set()


def _map_keysyms(text):
    """Gives every character of text that the keyboard map lacks a keycode of its own, once. Otherwise
    xdotool maps a spare keycode for each such character and takes it back at once; a program that is
    slow to read the key event then reads it through the restored map and gets another character."""
    need = sorted({c for c in text if ord(c) > 126} - _mapped)
    if not need:
        return
    d = dpy()
    first = d.display.info.min_keycode
    table = d.get_keyboard_mapping(first, d.display.info.max_keycode - first + 1)
    present = {sym for syms in table for sym in syms}
    free = [first + i for i, syms in enumerate(table) if not any(syms)]
    for c in need:
        sym = ord(c) if ord(c) < 256 else 0x01000000 | ord(c)
        if sym not in present and free:
            d.change_keyboard_mapping(free.pop(), [(sym, sym)])
        _mapped.add(c)
    d.sync()
    time.sleep(0.2)


def type_text(text, delay=8):
    _map_keysyms(text)
    xdo("type", "--delay", delay, text)


def move(x, y):
    xdo("mousemove", int(x), int(y))


def click(x, y, button=1, repeat=1):
    move(x, y)
    time.sleep(0.05)
    xdo("click", "--repeat", repeat, button)


def drag(x0, y0, x1, y1, steps=25, hold=0.4):
    """Press, move in steps and release, slowly enough for a drag to start and a drop mark to follow."""
    move(x0, y0)
    time.sleep(0.2)
    xdo("mousedown", 1)
    time.sleep(0.2)
    for i in range(1, steps + 1):
        move(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        time.sleep(0.04)
    move(x1 + 1, y1)
    time.sleep(hold)
    xdo("mouseup", 1)


# --- windows -----------------------------------------------------------------------------------------

def _windows_below(window):
    """Every window below `window`, depth first in stacking order (as xdotool lists them); one that goes
    away while it is read is left out with its children."""
    try:
        children = window.query_tree().children
    except GONE:
        return
    for child in children:
        yield child
        yield from _windows_below(child)


def _title(window):
    """The window's title (_NET_WM_NAME in UTF-8, else WM_NAME), or None when it has none or is gone."""
    d = dpy()
    try:
        prop = window.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
        if prop is not None and prop.value:
            value = prop.value
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
        name = window.get_wm_name()
    except GONE:
        return None
    if isinstance(name, bytes):
        name = name.decode("latin-1")
    return name or None


def _viewable(window):
    try:
        return window.get_attributes().map_state == X.IsViewable
    except GONE:
        return False


def find_windows(title_regex, visible=True):
    """Ids of the windows whose title matches (xdotool search --name: ignoring case); with `visible` only
    those shown on the screen. xdotool stops with a BadWindow error when a window it lists goes away before
    it reads the window's name: the search is then made again."""
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", title_regex]
    for _ in range(20):
        run = subprocess.run(args, capture_output=True, text=True)
        if not any(e in run.stderr for e in ("BadWindow", "BadDrawable", "BadMatch")):
            break
        time.sleep(0.02)
    return [int(w) for w in run.stdout.split() if w.isdigit()]


def window_titles():
    """Titles of the visible windows that have one, for failure reports."""
    titles = []
    for window in _windows_below(dpy().screen().root):
        title = _title(window)
        if title and _viewable(window) and title not in titles:
            titles.append(title)
    return titles


def wait_window(title_regex, timeout=30.0, visible=True):
    try:
        return wait_for("a window titled /%s/" % title_regex,
                        lambda: (find_windows(title_regex, visible) or [None])[0], timeout)
    except Failure as e:
        raise Failure("%s (windows shown: %s)" % (e, ", ".join(repr(t) for t in window_titles()) or "none"))


def wait_no_window(title_regex, timeout=30.0):
    wait_for("no window titled /%s/" % title_regex, lambda: not find_windows(title_regex), timeout)


def geometry(wid):
    """x, y, width, height of a window on the screen."""
    w = dpy().create_resource_object("window", wid)
    g = w.get_geometry()
    pos = w.translate_coords(dpy().screen().root, 0, 0)
    return -pos.x, -pos.y, g.width, g.height


def focus(wid):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], capture_output=True)


def close_window(wid):
    """The window manager's close request (WM_DELETE_WINDOW), as a title bar's close button sends it."""
    d = dpy()
    w = d.create_resource_object("window", wid)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=0)
    d.flush()


_ping_serial = 0


def ping(wid, timeout=30.0):
    """Sends the window manager's ping (_NET_WM_PING) and waits for the answer. The program answers from
    its GUI thread once that has worked through everything that came before, so an answer means the
    keys and clicks sent so far have been handled. Gives the seconds waited; raises Failure on timeout."""
    global _ping_serial
    d = dpy()
    root = d.screen().root
    # The answer is sent to the root window for StructureNotify listeners.
    root.change_attributes(event_mask=X.StructureNotifyMask)
    _ping_serial += 1
    serial = _ping_serial
    w = d.create_resource_object("window", wid)
    event = protocol.event.ClientMessage(window=w, client_type=d.intern_atom("WM_PROTOCOLS"),
                                         data=(32, [d.intern_atom("_NET_WM_PING"), X.CurrentTime, wid, serial, 0]))
    w.send_event(event, event_mask=0)
    d.flush()
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ClientMessage and e.data[1][3] == serial:
                return time.monotonic() - start
        time.sleep(0.005)
    raise Failure("the program did not answer a ping within %.0f s" % timeout)


# --- screen ------------------------------------------------------------------------------------------

class Shot:
    """One grab of a screen rectangle, with pixel access in screen coordinates."""

    def __init__(self, x=0, y=0, w=None, h=None):
        root = dpy().screen().root
        if w is None:
            g = root.get_geometry()
            w, h = g.width - x, g.height - y
        self.x, self.y, self.w, self.h = x, y, w, h
        self.data = root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data   # BGRX

    def rgb(self, x, y):
        i = ((y - self.y) * self.w + (x - self.x)) * 4
        d = self.data
        return d[i + 2], d[i + 1], d[i]

    def inside(self, x, y):
        return self.x <= x < self.x + self.w and self.y <= y < self.y + self.h


def hex_rgb(colour):
    colour = colour.lstrip("#")
    return tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))


def near(a, b, tol):
    return abs(a[0] - b[0]) <= tol and abs(a[1] - b[1]) <= tol and abs(a[2] - b[2]) <= tol


def blobs(shot, colours, tol=6, step=2, min_hits=40, box=None):
    """Where each of the named colours covers a solid area: {name: (left, top, right, bottom, hits)},
    sampled every `step` pixels inside box (x0, y0, x1, y1, screen coordinates)."""
    x0, y0, x1, y1 = box or (shot.x, shot.y, shot.x + shot.w, shot.y + shot.h)
    x0, y0 = max(x0, shot.x), max(y0, shot.y)
    x1, y1 = min(x1, shot.x + shot.w), min(y1, shot.y + shot.h)
    wanted = [(name, hex_rgb(c)) for name, c in colours.items()]
    found = {}
    data, w = shot.data, shot.w
    for y in range(y0, y1, step):
        row = (y - shot.y) * w
        for x in range(x0, x1, step):
            i = (row + x - shot.x) * 4
            px = (data[i + 2], data[i + 1], data[i])
            for name, c in wanted:
                if near(px, c, tol):
                    b = found.setdefault(name, [x, y, x, y, 0])
                    b[0], b[1] = min(b[0], x), min(b[1], y)
                    b[2], b[3] = max(b[2], x), max(b[3], y)
                    b[4] += 1
                    break
    return {n: tuple(b) for n, b in found.items() if b[4] >= min_hits}


def runs(shot, y, x0, x1, colour, tol=2, min_len=3):
    """Stretches of one colour along row y: [(start, end)]."""
    c = hex_rgb(colour)
    out, start = [], None
    for x in range(x0, x1):
        hit = near(shot.rgb(x, y), c, tol)
        if hit and start is None:
            start = x
        if not hit and start is not None:
            out.append((start, x - 1))
            start = None
    if start is not None:
        out.append((start, x1 - 1))
    return [r for r in out if r[1] - r[0] + 1 >= min_len]


def column_runs(shot, x, y0, y1, colour, tol=2, min_len=3):
    """Stretches of one colour down column x: [(start, end)]."""
    c = hex_rgb(colour)
    out, start = [], None
    for y in range(y0, y1):
        hit = near(shot.rgb(x, y), c, tol)
        if hit and start is None:
            start = y
        if not hit and start is not None:
            out.append((start, y - 1))
            start = None
    if start is not None:
        out.append((start, y1 - 1))
    return [r for r in out if r[1] - r[0] + 1 >= min_len]


def save_screen(path):
    subprocess.run(["import", "-window", "root", path], capture_output=True)


def _main(args):
    """wait-window [--visible] REGEX [SECONDS] | wait-no-window REGEX [SECONDS]"""
    if not args or args[0] not in ("wait-window", "wait-no-window"):
        sys.exit(_main.__doc__)
    command, rest = args[0], args[1:]
    visible = "--visible" in rest
    rest = [a for a in rest if a != "--visible"]
    if not rest:
        sys.exit(_main.__doc__)
    timeout = float(rest[1]) if len(rest) > 1 else 30.0
    try:
        if command == "wait-window":
            print(wait_window(rest[0], timeout, visible))
        else:
            wait_no_window(rest[0], timeout)
    except Failure as e:
        sys.exit(str(e))


if __name__ == "__main__":
    _main(sys.argv[1:])
