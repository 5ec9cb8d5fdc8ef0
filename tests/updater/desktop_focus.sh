#!/usr/bin/env bash
# On a desktop (openbox), from the keyboard alone: after a type is chosen from the open list, and
# after a run has failed and its box is dismissed, the dialog still takes Escape (the program
# ends with status 0) and Enter (a run starts) without a click. Each key waits until the dialog
# shows the focus ring again: a key sent while a handler still runs is dropped, fault or not.
set -u
program=$(realpath "$1")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display --wm
make_scratch dir
make_scratch pictures
mkdir "$dir/ports"  # no COM port is mapped: every run fails to open COM1
touch "$dir/RSN520.bin" "$dir/ZQ7BOOT.bin" "$dir/ZQ7APP.bin"

start_updater() {
    (cd "$dir" && COMPORT_DIR="$dir/ports" exec "$program") &
    pid=$!
    track_pid "$pid"
    find_window main "$pid" '^ZQ-7100 Application Update$'
    wait_until 60 shows_focus "$main" "$pictures/before.png" || fail "no focus in the dialog at start"
}
title_is() {
    [ "$(window_title "$main")" = "$1" ]
}
# The open list is a window of its own, of the combo box list's type.
list_is_open() {
    local window
    for window in $(windows_of "$pid" ''); do
        xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_COMBO &&
            return 0
    done
    return 1
}
# The list opened from the keyboard; the item above the current one chosen there.
choose_from_list() {
    press "$main" alt+Down
    wait_until 60 list_is_open || fail "the type list did not open"
    press "$main" Up Return
    wait_until 60 title_is "ZQ-7100 Boot Update" || fail "the choice did not reach the dialog"
    wait_until 60 shows_focus "$main" "$pictures/now.png" "$pictures/before.png" ||
        fail "no control has the focus after a choice"
}
box_count() {
    windows_of "$pid" '^ZQ-7100 Boot Update$' | wc -l
}
boxes_are() {
    [ "$(box_count)" -eq "$1" ]
}
# Enter starts a run; its failure box is dismissed with Enter too.
run_and_dismiss() {
    press "$main" Return
    wait_until 60 boxes_are 2 || fail "$1: Enter started no run"
    local box
    box=$(windows_of "$pid" '^ZQ-7100 Boot Update$' | grep -vx "$main" | head -n 1)
    press "$box" Return
    wait_until 60 boxes_are 1 || fail "$1: the failure box stays"
    wait_until 60 shows_focus "$main" "$pictures/now.png" || fail "$1: no control has the focus"
}

start_updater
choose_from_list
escape_ends "after a choice"

start_updater
choose_from_list
run_and_dismiss "after a choice"
run_and_dismiss "after a failed run"
escape_ends "after a failed run"
echo "Escape and Enter work after a choice and after a failed run"
