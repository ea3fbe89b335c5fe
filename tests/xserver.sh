# Shared by the X-server tests (sourced, not run): a work folder, a private Xvfb, the program's isolated
# settings, cleanup on exit and failure reports.
#   xserver_begin NAME BINARY GEOMETRY [TOOL...]
# sets bin, py, work, shots (kept in $TOLVANE_XTEST_SHOTS if set), app_pid, xvfb_pid and DISPLAY, with
# HOME and XDG_CONFIG_HOME inside the work folder and Qt's own dialogs; checks the tools named.

# The system interpreter: python3-xlib is a Debian package, invisible to other Python installations.
py=/usr/bin/python3
xvfb_pid=""
app_pid=""

stop() {
    local pid="$1"
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    # A button still held by a failed step would leave the X server grabbed.
    [ -n "${DISPLAY:-}" ] && xdotool mouseup 1 >/dev/null 2>&1
    stop "$app_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}

fail() {
    echo "FAIL: $*" >&2
    [ -n "${DISPLAY:-}" ] && import -window root "$shots/failure.png" 2>/dev/null && echo "screen: $shots/failure.png" >&2
    if [ -s "$work/app.log" ]; then
        echo "--- program output ---" >&2
        cat "$work/app.log" >&2
    fi
    exit 1
}

xserver_begin() {
    local name="$1" binary="$2" geometry="$3" tool
    shift 3
    bin="$(readlink -f "$binary")"
    work="$(mktemp -d "${TMPDIR:-/tmp}/tolvane-$name.XXXXXX")"
    shots="${TOLVANE_XTEST_SHOTS:-$work/shots}"
    mkdir -p "$shots" "$work/imgs" "$work/config" "$work/home"
    trap cleanup EXIT
    trap 'exit 2' INT TERM HUP

    [ -x "$bin" ] || fail "no program at $binary"
    for tool in Xvfb xdotool import convert "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
    "$py" -c 'import Xlib' 2>/dev/null || fail "python3-xlib is not installed for $py"

    # Xvfb picks a free display number itself and writes it to fd 3. A server that ends at once (a display
    # just given up by the test before may still look taken) is started again, up to three times, and the
    # display must answer before the test goes on.
    local attempt
    for attempt in 1 2 3; do
        : >"$work/display"
        Xvfb -displayfd 3 -screen 0 "${geometry}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do
            [ -s "$work/display" ] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -s "$work/display" ]; then
            export DISPLAY=":$(head -n1 "$work/display")"
            for _ in $(seq 50); do
                xdpyinfo >/dev/null 2>&1 && break 2
                kill -0 "$xvfb_pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
        stop "$xvfb_pid"
        xvfb_pid=""
        sleep 0.5
    done
    [ -n "$xvfb_pid" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

    # Qt's own file dialog (there is no desktop dialog on a bare X server) and a fresh settings folder.
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
    unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION
}
