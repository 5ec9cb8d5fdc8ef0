#!/usr/bin/env bash
# On a desktop (openbox): the window manager's close request in the middle of a transfer leaves
# the dialog shown and the transfer goes on to its success box, with the dialog still behind it;
# dismissing the box ends the program with status 0, and the tester holds the whole image.
set -u
program=$(realpath "$1")
simulator=$(realpath "$2")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display --wm
make_scratch dir
mkdir -p "$dir/app" "$dir/ports"
head -c 32768 /dev/urandom >"$dir/app/ZQ7APP.bin"

# The simulated tester takes the bytes at the pace of a 38400-baud line: a run of about 9 s.
start_tester "$dir" "$simulator" --mode xmodem --baud 38400 --out "$dir/received.bin"
slave=$(readlink "$dir/ports/COM1")
start_program "$dir" "$program"
title='^ZQ-7100 Application Update$'
find_window main "$pid" "$title"

port_held() {
    local fd
    for fd in /proc/"$pid"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$slave" ] && return 0
    done
    return 1
}
main_shown() {
    windows_of "$pid" "$title" | grep -qx "$main"
}
box=
box_shown() {
    box=$(windows_of "$pid" "$title" | grep -vx "$main" | head -n 1)
    [ -n "$box" ]
}

press "$main" Return
wait_until 60 port_held || fail "Enter started no run"
close_window "$main"
# The request reaches the dialog at its next progress point, a block later.
sleep 1
main_shown || fail "the dialog vanished while its run went on"
port_held || fail "the run ended early: $(cat "$dir/tester.log")"
wait_until 120 box_shown || fail "no box at the end of the run"
main_shown || fail "the result box came up without the dialog behind it"
press "$box" Return
wait_exit "$pid"
[ "$EXIT_STATUS" -eq 0 ] || fail "the updater ended with status $EXIT_STATUS"
wait_until 60 test -f "$dir/received.bin" || fail "the tester saw no whole exchange"
expected="$dir/expected.bin"
cp "$dir/app/ZQ7APP.bin" "$expected"  # 256 whole blocks: no padding
cmp -s "$expected" "$dir/received.bin" || fail "the tester received another image"
echo "a close request during a run left the dialog shown; the run ended in its success box"
