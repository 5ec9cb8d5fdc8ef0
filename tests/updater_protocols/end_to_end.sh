#!/usr/bin/env bash
# As a user: the updater in a folder holding "ZQ7APP.bin", its COM1 mapped to a pty with lrzsz's
# receiver behind socat. Enter (the default button) sends the file; the success box appears;
# dismissing it ends the program normally; the receiver holds the image padded to whole blocks.
set -u
program=$(realpath "$1")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display
make_scratch dir
mkdir -p "$dir/app" "$dir/ports" "$dir/tester"
head -c 20000 /dev/urandom >"$dir/app/ZQ7APP.bin"

# rx writes only below its working directory.
(cd "$dir/tester" && exec socat pty,raw,echo=0,wait-slave,link="$dir/ports/COM1" \
    EXEC:"rx -q -c received.bin") &
socat_pid=$!
track_pid "$socat_pid"
wait_until 60 test -L "$dir/ports/COM1" || fail "socat made no pty link"

start_program "$dir" "$program"
updater_pid=$pid

# Windows of the updater titled by its one type; the second one is a message box.
title='^ZQ-7100 Application Update$'
find_window main "$updater_pid" "$title"
box_shown() {
    box=$(windows_of "$updater_pid" "$title" | grep -vx "$main" | head -n 1)
    [ -n "$box" ]
}
press "$main" Return
wait_until 60 box_shown || fail "no box after Enter"
press "$box" Return
# The success box, and only it, ends the program.
wait_exit "$updater_pid"
[ "$EXIT_STATUS" -eq 0 ] || fail "updater ended with status $EXIT_STATUS"

# rx ends after the EOT; then socat ends too and received.bin is complete.
socat_gone() {
    ! kill -0 "$socat_pid" 2>/dev/null
}
wait_until 60 socat_gone || fail "the receiver did not finish"
expected="$dir/expected.bin"
cp "$dir/app/ZQ7APP.bin" "$expected"
size=$(stat -c %s "$expected")
pad=$(((128 - size % 128) % 128))
head -c "$pad" /dev/zero | tr '\0' '\032' >>"$expected"
cmp "$expected" "$dir/tester/received.bin" || fail "received file differs"
echo "updater sent the image and ended normally"
