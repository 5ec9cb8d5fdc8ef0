#!/usr/bin/env bash
# On a desktop (openbox): the ZQ-8200 device read shows the ":DEV:SEL Response" box while its
# run goes on; the tester on a pseudo-terminal sends its data at 9600 baud, so the run's first
# progress point (a full window of 8192 bytes) comes some 8.5 s later. About a second after
# Enter on the box, the place where the box was shows the dialog again: the very pixels the
# dialog shows there once that progress point has drawn it, and none of the box.
set -u
program=$(realpath "$1")
simulator=$(realpath "$2")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display --wm
make_scratch dir
make_scratch pictures
mkdir -p "$dir/app" "$dir/ports"
touch "$dir/app/ZQ8200Dummy.bin"

# The announced length is large enough that the gauge stays empty at the first progress point:
# there the dialog changes nothing in the box's place but what the run itself draws.
start_tester "$dir" "$simulator" --mode devread --baud 9600 --count 1000000
start_program "$dir" "$program"
title='^ZQ-8200 32MB Dummy Device Update$'
find_window main "$pid" "$title"

# place NAME: the part of the dialog's picture NAME.png where the box is (was), as
# NAME-place.png.
place() {
    convert "$1.png" -crop "$box_place" +repage "$1-place.png"
}

takes_keys "$main" "$pictures/start.png" "at start"
press "$main" Return
find_window box "$pid" '^:DEV:SEL Response$'
wait_until 60 settled_picture "$box" "$pictures/box" || fail "no picture of the box"
eval "$(xdotool getwindowgeometry --shell "$main")"
main_x=$X main_y=$Y
eval "$(xdotool getwindowgeometry --shell "$box")"
box_place="${WIDTH}x${HEIGHT}+$((X - main_x))+$((Y - main_y))"
press "$box" Return
# (Before the box's place was drawn at once, the box's window itself stayed on the screen: the
# toolkit's request to remove it went out with the run's next drawing.)
sleep 1
window_picture "$main" "$pictures/after-enter.png" || fail "no picture a second after Enter"
# "OK\n", "DUMMY,55\n", ":DEV:DATA #71000000", then a window of data.
first_window=$((3 + 9 + 19 + 8192))
[ "$(tester_sent)" -lt "$first_window" ] ||
    fail "the first window had been sent a second after Enter: the line is too fast to tell"
# The first progress point draws the counts: the dialog's picture changes from then on.
drawn_by_the_first_window() {
    settled_picture "$main" "$pictures/drawn" &&
        ! same_pixels "$pictures/drawn.png" "$pictures/after-enter.png"
}
wait_until 60 drawn_by_the_first_window ||
    fail "no progress drawn after the first window: $(cat "$dir/tester.log")"

place "$pictures/after-enter"
place "$pictures/drawn"
same_pixels "$pictures/box.png" "$pictures/drawn-place.png" &&
    fail "the dialog shows in the box's place what the box showed"
same_pixels "$pictures/after-enter-place.png" "$pictures/drawn-place.png" ||
    fail "a second after Enter the box's place does not show the dialog:" \
        "$(compare -metric AE "$pictures/after-enter-place.png" "$pictures/drawn-place.png" null: 2>&1)" \
        "pixels differ"

# The tester goes away: the run ends with the short-data box, and Escape ends the program.
kill "$sim_pid"
end_failed_run "$pid" "$title" "$main" "$pictures/short" "the tester gone"
escape_ends "after the short-data box"
echo "a second after Enter on the box, its place showed the dialog again"
