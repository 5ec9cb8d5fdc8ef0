#!/usr/bin/env bash
# As a user: every press of "A&bout..." rings the bell once, before the About box shows; nothing
# else rings it. The X server's own record of bells and mapped windows gives the order.
set -u
program=$(realpath "$1")
event_log=$(realpath "$2")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display
make_scratch dir
cd "$dir" || exit 1
touch ZQ7BOOT.bin ZQ7APP.bin

"$event_log" >"$dir/events" &
track_pid $!
listening() {
    grep -qx ready "$dir/events"
}
wait_until 60 listening || fail "the event log does not listen"

"$program" &
pid=$!
track_pid "$pid"
title='ZQ-7100 Application Update'
find_window main "$pid" "^$title\$"
about_gone() {
    [ -z "$(windows_of "$pid" "^About ")" ]
}
presses=3
for _ in $(seq "$presses"); do
    press "$main" alt+b
    find_window about "$pid" "^About $title\$"
    press "$about" Escape
    wait_until 60 about_gone || fail "Escape did not close the About box"
done
escape_ends "after the About box"

# The log as one line: the main dialog, then for each press a bell and the box.
order=$(grep -E "^(bell|map $title|map About )" "$dir/events" | sed 's/^map About .*/about/; s/^map .*/main/' |
    tr '\n' ' ')
expected="main $(for _ in $(seq "$presses"); do printf 'bell about '; done)"
[ "$order" = "$expected" ] || fail "the X server saw '$order', not '$expected'"
echo "each press of About rang the bell once, before the box showed"
