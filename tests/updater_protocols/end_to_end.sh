#!/usr/bin/env bash
# As a user: the updater in a folder holding "ZQ7APP.bin", its COM1 mapped to a pty with lrzsz's
# receiver behind socat. Enter (the default button) sends the file; the success box appears;
# dismissing it ends the program normally; the receiver holds the image padded to whole blocks.
set -u
program=$(realpath "$1")
dir=$(mktemp -d)
socat_pid=
updater_pid=
cleanup() {
    [ -n "$updater_pid" ] && kill "$updater_pid" 2>/dev/null
    [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
mkdir -p "$dir/app" "$dir/ports" "$dir/tester"
head -c 20000 /dev/urandom >"$dir/app/ZQ7APP.bin"

# rx writes only below its working directory.
(cd "$dir/tester" && exec socat pty,raw,echo=0,wait-slave,link="$dir/ports/COM1" \
    EXEC:"rx -q -c received.bin") &
socat_pid=$!
for _ in $(seq 100); do [ -L "$dir/ports/COM1" ] && break; sleep 0.05; done
[ -L "$dir/ports/COM1" ] || fail "socat made no pty link"

(cd "$dir/app" && COMPORT_DIR="$dir/ports" exec "$program") &
updater_pid=$!

# Windows of the updater titled by its one type; the second one is a message box.
windows() {
    xdotool search --onlyvisible --pid "$updater_pid" --name '^ZQ-7100 Application Update$' \
        2>/dev/null
}
main=
for _ in $(seq 200); do
    main=$(windows | head -n 1)
    [ -n "$main" ] && break
    sleep 0.1
done
[ -n "$main" ] || fail "no updater window"

# Another GUI test on the same display may take the focus away: press again until the box shows.
box=
for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$main" key Return 2>/dev/null
    for _ in $(seq 100); do
        box=$(windows | grep -vx "$main" | head -n 1)
        [ -n "$box" ] && break 2
        kill -0 "$updater_pid" 2>/dev/null || fail "updater ended before any box"
        sleep 0.1
    done
done
[ -n "$box" ] || fail "no box after Enter"

for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$box" key Return 2>/dev/null
    for _ in $(seq 30); do
        if ! kill -0 "$updater_pid" 2>/dev/null; then
            wait "$updater_pid"
            status=$?
            updater_pid=
            [ "$status" -eq 0 ] || fail "updater ended with status $status"
            # The success box, and only it, ends the program; now check what the tester got.
            for _ in $(seq 100); do kill -0 "$socat_pid" 2>/dev/null || break; sleep 0.05; done
            expected="$dir/expected.bin"
            cp "$dir/app/ZQ7APP.bin" "$expected"
            size=$(stat -c %s "$expected")
            pad=$(( (128 - size % 128) % 128 ))
            head -c "$pad" /dev/zero | tr '\0' '\032' >>"$expected"
            cmp "$expected" "$dir/tester/received.bin" || fail "received file differs"
            echo "updater sent the image and ended normally"
            exit 0
        fi
        sleep 0.1
    done
done
fail "updater still runs after the box was dismissed (an error box?)"
