#!/usr/bin/env bash
# As a user: the update type is picked with the arrow keys, one type per key, several in a row;
# the chooser keeps the keyboard focus after each choice. Runs on an X server of its own, so that
# no other test's window takes the focus between two keys.
set -u
if [ -z "${TYPE_KEYS_OWN_DISPLAY:-}" ]; then
    exec env TYPE_KEYS_OWN_DISPLAY=1 xvfb-run -a "$0" "$@"
fi
program=$(realpath "$1")
dir=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
cd "$dir" || exit 1
# Rows 0, 3 and 15: the chooser lists them in that order and starts on the last.
touch RSN520.bin ZQ7BOOT.bin ZQ7APP.bin

"$program" &
pid=$!
window=
for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^ZQ-7100 Application Update$' \
        2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no updater window"

# The dialog's title names the chosen type.
press_and_expect() {
    xdotool windowfocus --sync "$window" key "$1"
    for _ in $(seq 30); do
        # The title changes inside the choice's handler, before it gives the focus back: a key
        # sent at once could arrive while the handler still runs.
        [ "$(xdotool getwindowname "$window")" = "$2" ] && sleep 0.5 && return 0
        sleep 0.1
    done
    fail "after $1 the title is '$(xdotool getwindowname "$window")', not '$2'"
}
press_and_expect Up "ZQ-7100 Boot Update"
press_and_expect Up "RSN-520 Update"
press_and_expect Down "ZQ-7100 Boot Update"

xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 50); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        status=$?
        pid=
        [ "$status" -eq 0 ] || fail "updater ended with status $status"
        echo "each arrow key picked the next type"
        exit 0
    fi
    sleep 0.1
done
fail "updater did not end after Escape"
