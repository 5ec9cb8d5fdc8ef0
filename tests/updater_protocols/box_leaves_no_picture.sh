#!/usr/bin/env bash
# On a desktop (openbox): the ZQ-8200 device read shows the ":DEV:SEL Response" box while its
# run goes on. Once the run has gone on after Enter on the box, the screen shows where the
# dialog is what the dialog showed there before the box, and nothing of the box.
#
# The screen is looked at while the updater is stopped (SIGSTOP) in a wait of its run for an
# answer that the simulated tester never sends: the run reads no data while the test looks, so
# neither a busy machine nor a stalled tester can draw or end anything meanwhile, and the screen
# shows what the updater left there, not what a later yield of the run drew:
# - before the box, while the run waits for the answer to its first command (sent once the
#   dialog was drawn for the run): the dialog's own picture;
# - after the box, once the tester has the read command (sent only once the box's handling has
#   returned) and while the run still holds the port open (a run that gives up closes the port
#   before it draws anything or shows its failure box).
# The window manager is held (SIGSTOP) when Enter goes to the box, until the run has gone on or
# for a moment (less than the second the updater waits for it): a dialog drawn while the box's
# frame was still up is drawn under that frame, and the frame's picture stays once it is gone.
# An attempt whose run went on before the test could look (or, after a second, perhaps without
# the window manager) tells nothing and is made again, saying so.
set -u
program=$(realpath "$1")
simulator=$(realpath "$2")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display --wm
make_scratch dir
make_scratch pictures
mkdir -p "$dir/app" "$dir/ports"
touch "$dir/app/ZQ8200Dummy.bin"

# The run's commands, in their order.
first_command=':DBG:DUMMY ON,55,2000000'
select_command=':DEV:SEL?'
read_command=':DEV:READ?'
start_tester "$dir" "$simulator" --mode devread --unanswered "$first_command" \
    --unanswered "$read_command"
port=$(readlink "$dir/ports/COM1")
start_program "$dir" "$program"
title='^ZQ-8200 32MB Dummy Device Update$'
find_window main "$pid" "$title"
# Where the dialog is on the screen (xdotool's position of a framed window is off by the frame).
main_geometry=$(xwininfo -id "$main" | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print w "x" h "+" x "+" y }')

# What the tester has read of the line once it has the first command, and the read command.
first_command_bytes=$((${#first_command} + 1))
read_command_bytes=$((first_command_bytes + ${#select_command} + 1 + ${#read_command} + 1))
# How long the window manager is held after Enter on the box, unless the run goes on sooner.
hold_ms=400

now_ms() {
    local t=${EPOCHREALTIME//[!0-9]/}
    echo $((t / 1000))
}

# True while the updater holds the tester's port open.
holds_port() {
    local fd
    for fd in "/proc/$pid/fd/"*; do
        [ "$(readlink "$fd")" = "$port" ] && return 0
    done
    return 1
}

# tester_has COUNT: the tester has read COUNT bytes of the line in this attempt.
tester_has() {
    [ $(($(tester_read) - line_start)) -ge "$1" ]
}

# screen_picture FILE: what the screen shows where the dialog is, whichever window that is.
screen_picture() {
    timeout 20 import -silent -window root -crop "$main_geometry" +repage "$1" 2>/dev/null
}

# The program's windows on the screen other than the dialog.
other_windows() {
    xdotool search --all --onlyvisible --pid "$pid" --name . 2>/dev/null | grep -vx "$main"
}

# attempt N: one run and the two looks at it. Fails the script on a fault; returns 0 when the box
# left no picture, 1 when the attempt told nothing (why in `told_nothing`).
attempt() {
    local n=$1
    local shots=$pictures/$n
    mkdir -p "$shots"
    told_nothing=
    line_start=$(tester_read)
    takes_keys "$main" "$shots/start.png" "attempt $n: at start"
    press "$main" Return

    wait_until 60 tester_has "$first_command_bytes" ||
        fail "attempt $n: the tester never had the first command: $(cat "$dir/tester.log")"
    stop_process "$pid"
    screen_picture "$shots/before-box.png" || fail "attempt $n: no picture before the box"
    # The stopped program can neither show a window nor take the focus: as they are now, so
    # were they in the picture.
    local others focus
    others=$(other_windows)
    focus=$(focused_window)
    resume_process "$pid"
    if [ -n "$others" ] || [ "$focus" != "$main" ]; then
        told_nothing="the run had gone on to its box before the test could look at the dialog"
    fi

    find_window box "$pid" '^:DEV:SEL Response$'
    wait_until 60 settled_picture "$box" "$shots/box" || fail "attempt $n: no picture of the box"
    stop_process "$wm_pid"
    local pressed held_read=no
    pressed=$(now_ms)
    press "$box" Return
    until tester_has "$read_command_bytes"; do
        [ $(($(now_ms) - pressed)) -lt "$hold_ms" ] || break
        sleep 0.01
    done
    tester_has "$read_command_bytes" && held_read=yes
    resume_process "$wm_pid"
    wait_until 60 tester_has "$read_command_bytes" ||
        fail "attempt $n: the run never asked for the data: $(cat "$dir/tester.log")"
    local went_on=$(($(now_ms) - pressed))
    stop_process "$pid"
    local held_port=yes
    holds_port || held_port=no
    screen_picture "$shots/after-box.png" || fail "attempt $n: no picture after the box"
    others=$(other_windows)
    resume_process "$pid"
    # The run gives up waiting for the data: the dialog stays for another attempt.
    end_failed_run "$pid" "$title" "$main" "$shots/not-synchronised" "attempt $n"

    if [ "$held_port" = no ]; then
        told_nothing="the run had ended before the test could look after the box ($went_on ms)"
        return 1
    fi
    [ -z "$others" ] ||
        fail "attempt $n: the box's window stays on the screen while the run goes on after its Enter"
    [ -z "$told_nothing" ] || return 1
    same_pixels "$shots/before-box.png" "$shots/after-box.png" && return 0
    local differ
    differ=$(compare -metric AE "$shots/before-box.png" "$shots/after-box.png" null: 2>&1)
    # After a second the updater draws the dialog without waiting any longer for the window
    # manager: one that was that slow may have taken the box's frame away only after it.
    if [ "$went_on" -ge 1000 ]; then
        told_nothing="the run went on only $went_on ms after Enter ($differ pixels differ)"
        return 1
    fi
    local when="after the window manager had taken the box's frame away"
    [ "$held_read" = no ] || when="while the window manager still held the box's frame"
    fail "attempt $n: a picture of the box stays: $differ pixels of the dialog differ from what" \
        "it showed before the box; the run went on $went_on ms after Enter, $when"
}

for n in 1 2 3; do
    if attempt "$n"; then
        escape_ends "after the box"
        echo "after Enter on the box the dialog showed what it showed before the box"
        exit 0
    fi
    echo "attempt $n told nothing: $told_nothing"
    [ "$n" -eq 3 ] || echo "trying again"
done
fail "three attempts told nothing"
