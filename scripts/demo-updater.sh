#!/usr/bin/env bash
# Shows a whole update without a tester: a simulated ZQ-7100 on a pseudo-terminal is mapped as
# COM1, a sample "ZQ7APP.bin" (128 KiB) is put in a scratch folder, and the updater starts there.
#
#   bash scripts/demo-updater.sh [path/to/updater [path/to/tester-sim]]
#
# On a display, the user chooses "COM1:", presses "&Update..." (or Enter) and watches the transfer
# (the simulator paces the line like 115200 baud: about 15 s); the success box follows.
# With no display (DISPLAY and WAYLAND_DISPLAY unset) it runs the updater on a virtual X server of
# its own and drives it as a user would: waits for the window, chooses "COM1:", presses Enter,
# saves pictures of the dialog as PNG files (before the run, during the transfer, the box at its
# end) in a folder it names, dismisses the box and lets the program end.
# Either way it ends with the verdict: status 0 when the simulated tester received the whole image,
# 1 otherwise, with a line "demo: FAILED: ..." (on a display, leaving the updater without a run
# that reached the tester is status 0, without a verdict).
#
# DEMO_TESTER_OPTIONS: further options of the simulator (a test seam: "--nak-rate 1" makes it
#   refuse the first two sends of every block, which the third then carries, so the run still
#   succeeds; "--vanish-after N" makes the tester vanish after N bytes, so the run fails).
# Without a simulator path it uses build/demo-sim, built first where it is not up to date.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
updater=$(realpath "${1:-$root/build/release/updater/updater}")
[ -x "$updater" ] || { echo "demo: no updater program at $updater" >&2; exit 1; }

sim=${2:-}
[ -n "$sim" ] || sim=$(bash "$root/scripts/build-demo-sim.sh")
[ -x "$sim" ] || { echo "demo: no tester simulator at $sim" >&2; exit 1; }

title="ZQ-7100 Application Update"
image_size=131072
# Bounds of the waits with no display: each is far above what the step takes on a loaded
# machine (the run itself about 15 s), so only a fault reaches one. Every failing run of the
# updater ends in a box well within run_bound.
window_bound=60
run_bound=180
end_bound=30

scratch=$(mktemp -d)
sim_pid='' updater_pid='' xvfb_pid=''

# A started process counts as gone once it is a zombie: it has ended, only its status is left.
# (Read from /proc: minimal systems lack ps.)
alive() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) } # the state follows the program's name, which may hold anything
    [[ $stat != Z* ]]
}
stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    if alive "$pid"; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    stop "$updater_pid"
    stop "$sim_pid"
    stop "$xvfb_pid"
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "demo: FAILED: $*" >&2
    exit 1
}

mkdir -p "$scratch/ports" "$scratch/tester" "$scratch/run"
head -c "$image_size" /dev/urandom >"$scratch/run/ZQ7APP.bin"
# shellcheck disable=SC2086 # the options are words to split
"$sim" --link "$scratch/ports/COM1" --mode xmodem --baud 115200 \
    --out "$scratch/tester/received.bin" --unfinished "$scratch/tester/unfinished.bin" \
    ${DEMO_TESTER_OPTIONS:-} 2>"$scratch/tester/log" &
sim_pid=$!
for _ in $(seq 200); do [ -L "$scratch/ports/COM1" ] && break; sleep 0.05; done
[ -L "$scratch/ports/COM1" ] ||
    fail "the tester simulator did not start: $(cat "$scratch/tester/log")"

received_whole() {
    [ -f "$scratch/tester/received.bin" ] &&
        cmp -s -n "$image_size" "$scratch/run/ZQ7APP.bin" "$scratch/tester/received.bin"
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: a simulated ZQ-7100 waits on COM1; the updater runs in $scratch/run"
    echo "demo: choose COM1: and press \"Update...\"; the program ends after a successful update"
    status=0
    (cd "$scratch/run" && COMPORT_DIR="$scratch/ports" "$updater") || status=$?
    # Stopped, the simulator keeps what an exchange it had not finished received.
    stop "$sim_pid"
    sim_pid=
    if [ -f "$scratch/tester/received.bin" ]; then
        if received_whole; then
            echo "demo: the simulated tester received the whole image"
        else
            fail "the simulated tester received another image"
        fi
    elif [ -s "$scratch/tester/unfinished.bin" ]; then
        fail "the simulated tester did not receive the image"
    fi
    exit "$status"
fi

# --- No display: a virtual X server of our own, reached only with its cookie.
pictures=$(mktemp -d "${TMPDIR:-/tmp}/updater-demo.XXXXXX")
echo "demo: pictures of the dialog go to $pictures"
export XAUTHORITY=$scratch/xauthority
cookie=$(mcookie)
: >"$XAUTHORITY"
# The server takes every cookie of its file; the display number is known only once it runs.
# -noreset: a server that resets when its last client leaves refuses clients meanwhile.
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 600); do
    [ -s "$scratch/display" ] && break
    alive "$xvfb_pid" || break
    sleep 0.05
done
display=$(tr -dc 0-9 <"$scratch/display")
[ -n "$display" ] || fail "the virtual X server did not start: $(tail -n 3 "$scratch/xvfb.log")"
export DISPLAY=:$display
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

# Tools that talk to the X server are bounded: a server that stops answering ends the demo.
x() { timeout 20 "$@"; }

# Saves a picture of a screen area given as WIDTHxHEIGHT+X+Y.
snap_area() {
    x import -window root -crop "$1" +repage "$pictures/$2" 2>/dev/null ||
        fail "no picture $2 could be taken"
    echo "demo: picture: $pictures/$2"
}
# A window's place on the screen: X Y WIDTH HEIGHT.
place() {
    local X Y WIDTH HEIGHT
    eval "$(x xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9-]+$')"
    echo "$X $Y $WIDTH $HEIGHT"
}
geometry() {
    local x0 y0 w h
    read -r x0 y0 w h <<<"$(place "$1")"
    echo "${w}x${h}+${x0}+${y0}"
}
# The smallest area holding both windows: the dialog with its box on top.
union() {
    local ax ay aw ah bx by bw bh
    read -r ax ay aw ah <<<"$(place "$1")"
    read -r bx by bw bh <<<"$(place "$2")"
    local x0=$((ax < bx ? ax : bx)) y0=$((ay < by ? ay : by))
    local x1=$((ax + aw > bx + bw ? ax + aw : bx + bw))
    local y1=$((ay + ah > by + bh ? ay + ah : by + bh))
    echo "$((x1 - x0))x$((y1 - y0))+${x0}+${y0}"
}

(cd "$scratch/run" && COMPORT_DIR="$scratch/ports" exec "$updater") 2>"$scratch/updater.log" &
updater_pid=$!
start=$SECONDS

window=
while [ -z "$window" ]; do
    alive "$updater_pid" ||
        fail "the updater ended before its window showed: $(tail -n 3 "$scratch/updater.log")"
    [ $((SECONDS - start)) -lt "$window_bound" ] ||
        fail "no window \"$title\" after $window_bound s"
    window=$(xdotool search --onlyvisible --pid "$updater_pid" --name "^$title\$" 2>/dev/null |
        head -n 1) || true
    [ -n "$window" ] || sleep 0.1
done

# A window is mapped before GTK has drawn it: waits (up to 10 s, then the picture is taken
# anyway) until a picture of it shows controls and text rather than an empty background.
wait_drawn() {
    local colours
    for _ in $(seq 100); do
        colours=0
        if x import -window "$1" "$scratch/probe.png" 2>/dev/null; then
            colours=$(identify -format %k "$scratch/probe.png" 2>/dev/null) || true
        fi
        [ "${colours:-0}" -gt 64 ] && return 0
        sleep 0.1
    done
}
wait_drawn "$window"

# As a user: the port chooser holds the keyboard focus when the dialog opens (the first control
# that takes it; the one update type gives no type chooser); Up stops at its first item, COM1:.
# GTK drops synthetic key events, so the keys go through the server's test extension to the
# focused window.
x xdotool windowfocus --sync "$window" key Up || fail "the keyboard focus did not reach the updater"
sleep 0.3
snap_area "$(geometry "$window")" 1-before.png
x xdotool windowfocus --sync "$window" key Return ||
    fail "the keyboard focus did not reach the updater"
echo "demo: chose COM1: and pressed Enter (the default button, \"Update...\")"
run_start=$SECONDS

# Other windows of the updater than its dialog: the box that ends a run.
box_of_updater() {
    xdotool search --onlyvisible --pid "$updater_pid" 2>/dev/null | grep -vx "$window" |
        head -n 1 || true
}
# What the simulator has read from its line so far: the transfer's progress, seen from the tester.
tester_read() {
    sed -n 's/^rchar: //p' "/proc/$sim_pid/io" 2>/dev/null || echo 0
}

box=
during=
while [ -z "$box" ]; do
    alive "$updater_pid" ||
        fail "the updater ended during the run: $(tail -n 3 "$scratch/updater.log")"
    [ $((SECONDS - run_start)) -lt "$run_bound" ] || fail "no box ended the run after $run_bound s"
    box=$(box_of_updater)
    if [ -z "$box" ] && [ -z "$during" ] && [ "$(tester_read)" -ge $((image_size / 2)) ]; then
        snap_area "$(geometry "$window")" 2-transfer.png
        during=1
    fi
    [ -n "$box" ] || sleep 0.2
done
[ -n "$during" ] ||
    echo "demo: the run ended before half the image was sent: no picture of the transfer"

# The simulator writes what it received once the exchange has finished, about when it
# acknowledges the end: give it a moment, unless it is gone.
for _ in $(seq 50); do
    received_whole && break
    alive "$sim_pid" || break
    sleep 0.1
done
wait_drawn "$box"
if received_whole; then
    snap_area "$(union "$window" "$box")" 3-success-box.png
else
    snap_area "$(union "$window" "$box")" 3-failure-box.png
fi

x xdotool windowfocus --sync "$box" key Return || fail "the keyboard focus did not reach the box"
if ! received_whole; then
    if [ -f "$scratch/tester/received.bin" ]; then
        fail "the simulated tester received another image (the box: $pictures/3-failure-box.png)"
    fi
    fail "the simulated tester did not receive the image (the box: $pictures/3-failure-box.png)"
fi
end_start=$SECONDS
while alive "$updater_pid"; do
    [ $((SECONDS - end_start)) -lt "$end_bound" ] ||
        fail "the updater did not end after the success box"
    sleep 0.1
done
status=0
wait "$updater_pid" || status=$?
updater_pid=
[ "$status" -eq 0 ] || fail "the updater ended with status $status"
echo "demo: the simulated tester received the whole image ($image_size bytes)" \
    "in $((SECONDS - run_start)) s; the updater ended with status 0"
