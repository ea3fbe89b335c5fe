#!/usr/bin/env bash
# The editorial round trip as a user meets it, on a private X server:
#  1. three frames imported and exported as FCP 7 XML through "🎞 Export timeline…" of the export menu;
#  2. the cut edited as an editor would: the first two clips swapped, the first frame shortened to half a
#     second;
#  3. "⇄ Conform to editor's cut…" (the sequence menu's last entry) reads it, the report dialog lists the
#     changes, Apply: the grid takes the cut's order and the session file the new duration;
#  4. Ctrl+Z brings the board back in one step.
# Usage: xtest_conform.sh <path-to-tolvane>   (screenshots kept in $TOLVANE_XTEST_SHOTS if set)
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=xserver.sh
. "$here/xserver.sh"
xserver_begin conform "${1:?usage: xtest_conform.sh <path-to-tolvane>}" 1600x1000

mkdir -p "$work/seq" "$work/out"
: >"$work/sky.txt"
n=0
for c in cc5c5c 5ccc72 5c72cc; do
    n=$((n + 1))
    convert -size 640x360 "xc:#$c" "$work/seq/0$n frame, #$n.png" || fail "could not write the frames"
    echo "0$n #$c" >>"$work/sky.txt"
done

cat >"$work/scenario.py" <<'PY'
import json, os, sys, time
import xml.etree.ElementTree as ET
import acceptance_scenario as a
import xdrive as d
from xdrive import Failure

SEQUENCE_BTN = "#2a4a3a"
a.HOVER[SEQUENCE_BTN] = "#36604b"


def session_durations():
    """File name → duration in ms, as the session file holds them (only those not the default)."""
    path = os.path.join(a.WORK, "config", "Tolvane", "tolvane_session.json")
    if not os.path.exists(path):
        return {}
    try:
        data = json.load(open(path, encoding="utf-8"))
    except ValueError:
        return {}
    return {os.path.basename(item.get("path", "")): item["duration_ms"]
            for item in data.get("grid", []) if isinstance(item, dict) and "duration_ms" in item}


def edit_cut(path):
    """Swaps the first two clips of the video track and shortens the one that goes second to 12 frames."""
    tree = ET.parse(path)
    track = tree.getroot().find("sequence/media/video/track")
    items = track.findall("clipitem")
    if len(items) != 3:
        raise Failure("the exported cut has %d clips" % len(items))
    first, second = items[0], items[1]
    # A file element is written in full once and named by its id after that: keep each with its clip.
    order = [second, first, items[2]]
    at = 0
    for item in order:
        frames = 12 if item is first else int(item.find("duration").text)
        item.find("start").text = str(at)
        item.find("end").text = str(at + frames)
        item.find("out").text = str(frames)
        item.find("duration").text = str(frames)
        at += frames
    for item in items:
        track.remove(item)
    for k, item in enumerate(order):
        track.insert(k, item)
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def main():
    a.configure(*sys.argv[1:4])
    a.start_program(size=(1400, 900))
    a.import_folder(os.path.join(a.WORK, "seq"), 3)
    a.expect("imported", ["01", "02", "03"])

    # Export timeline… (seventh entry of the export menu): FCP 7 XML two formats below MLT, named "cut".
    a.menu_entry(a.EXPORT_BTN, 7)
    dialog = d.wait_window("^Export Animatic$")
    d.focus(dialog)
    d.wait_for("the dialog to be drawn", lambda: d.geometry(dialog)[3] > 200, 10)
    time.sleep(0.5)
    d.key("Down", "Down", "Tab", "Tab", "ctrl+a")
    d.type_text("cut")
    d.key("Tab", "ctrl+a")
    d.type_text(os.path.join(a.WORK, "out"))
    a.shot("export-dialog")
    at = d.wait_for("Export to be enabled", lambda: a.export_button(dialog), 20)
    d.click(*at)
    d.wait_no_window("^Export Animatic$")
    cut = os.path.join(a.WORK, "out", "cut.xml")
    d.wait_for("the FCP 7 XML", lambda: os.path.exists(cut), 20)
    text = open(cut, encoding="utf-8").read()
    if "<xmeml version=\"5\">" not in text or "01%20frame%2C%20%231.png" not in text:
        raise Failure("the exported cut reads:\n%s" % text[:2000])
    a.ok("exported cut.xml")

    edit_cut(cut)
    a.ok("cut edited: 02 first, 01 shortened to 12 frames")

    # Sequence ▾ → its last entry, ⇄ Conform to editor's cut… → the cut's path.
    a.click_toolbar(SEQUENCE_BTN)
    time.sleep(0.6)
    d.key("Up", "Return")
    chooser = d.wait_window("^Open editor's cut$")
    d.focus(chooser)
    time.sleep(0.5)
    d.type_text('"%s"' % cut)
    d.key("Return")
    d.wait_no_window("^Open editor's cut$")
    report = d.wait_window("^Conform to editor's cut$", 30)
    d.focus(report)
    d.wait_for("the report to be drawn", lambda: d.geometry(report)[3] > 200, 10)
    time.sleep(0.5)
    a.shot("report")
    at = d.wait_for("Apply to be enabled", lambda: a.export_button(report), 20)
    d.click(*at)
    d.wait_no_window("^Conform to editor's cut$")
    a.expect("conformed", ["02", "01", "03"])
    d.wait_for("the session to hold 0.5 s for the first frame",
               lambda: session_durations() == {"01 frame, #1.png": 500}, 20, step=0.3)
    a.ok("the board follows the cut")

    a.park_mouse()
    d.focus(a.win)
    d.key("ctrl+z")
    a.expect("undone", ["01", "02", "03"])
    d.wait_for("the session to hold the default durations", lambda: session_durations() == {}, 20, step=0.3)
    a.ok("Ctrl+Z brings the board back")
    a.quit_program()
    print("PASS", flush=True)


a.run(main)
PY

PYTHONPATH="$here" "$py" -u "$work/scenario.py" "$bin" "$work" "$shots" || fail "scenario failed"
echo "PASS: an FCP 7 XML export edited elsewhere conforms the board in one undo step"
