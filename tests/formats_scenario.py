"""The scenario of xtest_formats.sh: one folder of mixed picture formats imported through the import dialog,
every card showing its picture, and a PDF of the boards exported through the export menu.
Usage: /usr/bin/python3 formats_scenario.py <tolvane binary> <work folder> <screenshot folder>"""
import os
import subprocess
import sys
import time
import zipfile

import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

PDF_ENTRY = 4   # export menu: images, contact sheet, (separator), open last folder, (separator), PDF
SEQUENCE_BTN = "#2a4a3a"
a.HOVER[SEQUENCE_BTN] = "#36604b"

# One solid colour per picture, far apart so that lossy formats and scaling keep them apart.
COLOURS = {
    "tif": "#d02020", "exr": "#20a020", "heic": "#2040d0", "psd": "#d0a000",
    "ora": "#a020c0", "page1": "#00b0b0", "page2": "#f07000", "png": "#806040",
}


def run(*args):
    subprocess.run(args, check=True, capture_output=True)


def two_page_pdf(path, colours):
    """A PDF of two pages, each filled with one colour, written by hand."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"]
    for i, colour in enumerate(colours):
        r, g, b = (int(colour[k:k + 2], 16) / 255 for k in (1, 3, 5))
        stream = b"%.3f %.3f %.3f rg 0 0 300 200 re f" % (r, g, b)
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents %d 0 R >>" % (4 + 2 * i))
        objs.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def srgb_encoded(colour):
    """ImageMagick stores the 8-bit values of an EXR as linear light; the program shows linear light
    through the sRGB curve, so the card shows this colour."""
    def encode(v):
        v /= 255
        v = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
        return round(v * 255)
    return "#%02x%02x%02x" % tuple(encode(int(colour[k:k + 2], 16)) for k in (1, 3, 5))


def make_folder(imgs):
    """The pictures; gives their colours on screen by key (HEIC left out when ImageMagick cannot write it)."""
    size = ["-size", "320x240"]
    run("convert", *size, "xc:" + COLOURS["tif"], "-depth", "16", os.path.join(imgs, "01 deep.tif"))
    run("convert", *size, "xc:" + COLOURS["exr"], os.path.join(imgs, "02 light.exr"))
    colours = dict(COLOURS)
    colours["exr"] = srgb_encoded(COLOURS["exr"])
    try:
        run("convert", *size, "xc:" + COLOURS["heic"], "-quality", "95", os.path.join(imgs, "03 photo.heic"))
    except subprocess.CalledProcessError:
        print("note: ImageMagick cannot write HEIC here; left out", flush=True)
        del colours["heic"]
    run("convert", *size, "xc:" + COLOURS["psd"], os.path.join(imgs, "04 paint.psd"))
    merged = os.path.join(a.WORK, "merged.png")
    run("convert", *size, "xc:" + COLOURS["ora"], merged)
    with zipfile.ZipFile(os.path.join(imgs, "05 layers.ora"), "w") as z:
        z.writestr("mimetype", "image/openraster")
        z.write(merged, "mergedimage.png")
    two_page_pdf(os.path.join(imgs, "06 boards.pdf"), [COLOURS["page1"], COLOURS["page2"]])
    run("convert", *size, "xc:" + COLOURS["png"], os.path.join(imgs, "07 plain.png"))
    return colours


def read_ppm(path):
    data = open(path, "rb").read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        parts.append(data[pos:end])
        pos = end
    return int(parts[1]), int(parts[2]), data[pos + 1:]


def colours_in_ppm(path, colours, tol=14):
    w, h, px = read_ppm(path)
    wanted = {k: d.hex_rgb(c) for k, c in colours.items()}
    hits = dict.fromkeys(colours, 0)
    for y in range(0, h, 2):
        for x in range(0, w, 2):
            i = (y * w + x) * 3
            p = (px[i], px[i + 1], px[i + 2])
            for k, c in wanted.items():
                if d.near(p, c, tol):
                    hits[k] += 1
                    break
    return {k for k, n in hits.items() if n >= 30}


def main():
    binary, work, shots = sys.argv[1:4]
    a.BIN, a.WORK, a.SHOTS = binary, work, shots
    a.IMGS = os.path.join(work, "imgs")
    colours = make_folder(a.IMGS)
    count = len(colours)   # the PDF brings two cards
    out = os.path.join(work, "out")
    os.makedirs(out)

    a.start_program()
    a.import_folder(a.IMGS, count)
    a.ok("imported %d cards from %d files" % (count, count - 1))

    X, Y, W, H = a.geo
    def all_shown():
        found = d.blobs(a.window_shot(), colours, tol=14, step=3, min_hits=30, box=(X, Y + 45, X + W, Y + H))
        return set(found) == set(colours)
    try:
        d.wait_for("every card to show its picture", all_shown, 60, step=0.5)
    except Failure:
        found = d.blobs(a.window_shot(), colours, tol=14, step=3, min_hits=30, box=(X, Y + 45, X + W, Y + H))
        a.shot("cards")
        raise Failure("pictures missing on the cards: %s" % sorted(set(colours) - set(found)))
    a.shot("cards")
    a.ok("every card shows its picture: " + ", ".join(sorted(colours)))

    a.menu_entry(a.EXPORT_BTN, PDF_ENTRY)
    a.dialog_folder("Export PDF", out, before=[("key", "ctrl+a"), ("type", "Formats")])
    pdf = os.path.join(out, "Formats_grid.pdf")
    d.wait_for("the PDF", lambda: os.path.exists(pdf), 60)
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], check=True, capture_output=True).stdout.decode()
    if "cannot read" in text.lower():
        raise Failure("the PDF says cannot read:\n" + text)
    page = os.path.join(work, "page")
    run("pdftoppm", "-r", "50", "-f", "1", "-l", "1", pdf, page)
    ppm = [f for f in os.listdir(work) if f.startswith("page") and f.endswith(".ppm")][0]
    shown = colours_in_ppm(os.path.join(work, ppm), colours)
    if shown != set(colours):
        raise Failure("pictures missing in the PDF: %s" % sorted(set(colours) - shown))
    a.ok("PDF of the boards: every picture, no \"cannot read\"")

    # Sequence ▾ → "Import frames from video…" (the twelfth entry from the end, before "EXR exposure…",
    # "Timeline strip", "Cut here", "Shots and scenes", "Panel text", "Panel fields…", "Colour names…",
    # "Version pattern…", "Watch folder…", "Duplicate panel" and "Conform to editor's cut"): a two-second video at 24 frames
    # a second, every 12th frame, into the video's own folder, where a file of the first frame name waits.
    frames = os.path.join(work, "frames")
    os.makedirs(frames)
    video = os.path.join(frames, "clip.avi")
    run("ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=24",
        "-c:v", "mpeg4", video)
    mine = os.path.join(frames, "clip_000001.png")
    with open(mine, "wb") as f:
        f.write(b"not a frame")
    a.click_toolbar(SEQUENCE_BTN)
    time.sleep(0.6)
    a.shot("sequence-menu")
    # From the menu's end: the timeline strip's six entries and the conform come first.
    d.key(*(["Up"] * 18), "Return")
    dialog = d.wait_window("^Import frames from video$", 20)
    d.focus(dialog)
    time.sleep(0.5)
    d.type_text(video)
    time.sleep(0.3)
    a.shot("frames-dialog")
    d.key("Return")
    a.wait_title(count + 4)
    d.wait_no_window("^Import frames from video$")
    names = sorted(f for f in os.listdir(frames) if f.endswith(".png"))
    if names != ["clip_%06d.png" % n for n in range(1, 6)] or open(mine, "rb").read() != b"not a frame":
        raise Failure("the frames folder holds %s" % names)
    a.shot("with-frames")
    a.ok("four frames from the video added, the file already there kept")
    a.quit_program()
    a.ok("quit")


if __name__ == "__main__":
    a.run(main)
