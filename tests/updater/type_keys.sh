#!/usr/bin/env bash
# As a user: the update type is picked with the arrow keys, one type per key, several in a row;
# the chooser keeps the keyboard focus after each choice.
set -u
program=$(realpath "$1")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display
make_scratch dir
cd "$dir" || exit 1
# Rows 0, 3 and 15: the chooser lists them in that order and starts on the last.
touch RSN520.bin ZQ7BOOT.bin ZQ7APP.bin

"$program" &
pid=$!
track_pid "$pid"
find_window main "$pid" '^ZQ-7100 Application Update$'

# The choice's handler retitles the dialog first and gives the focus back to the chooser last,
# drawing it with its focus ring and the new choice; a key sent before that could reach the
# dialog while the handler's yield holds it disabled. So the next key waits until the dialog
# shows a new picture with the ring in it.
make_scratch pictures
wait_until 60 shows_focus "$main" "$pictures/before.png" || fail "the chooser has no focus at start"
handled() {
    [ "$(window_title "$main")" = "$1" ] && shows_focus "$main" "$pictures/now.png" "$pictures/before.png"
}
press_and_expect() {
    press "$main" "$1"
    wait_until 60 handled "$2" ||
        fail "after $1 the title is '$(window_title "$main")', not '$2', or the chooser lost the focus"
    mv "$pictures/now.png" "$pictures/before.png"
}
press_and_expect Up "ZQ-7100 Boot Update"
press_and_expect Up "RSN-520 Update"
press_and_expect Down "ZQ-7100 Boot Update"

escape_ends "after the keys"
echo "each arrow key picked the next type"
