#!/usr/bin/env bash
# The simulated tester's XMODEM receiver, which judges our sender in the suites, receives from
# lrzsz's sender what lrzsz's receiver would: the file padded with 0x1A to whole blocks.
set -u
sim=$(realpath "$1")
dir=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
# Waits up to 10 s for a test to hold; false when the time ran out.
wait_for() {
    for _ in $(seq 200); do
        test "$@" && return 0
        sleep 0.05
    done
    return 1
}
head -c 70000 /dev/urandom >"$dir/image.bin"
"$sim" --link "$dir/COM1" --mode xmodem --out "$dir/received.bin" 2>/dev/null &
sim_pid=$!
wait_for -L "$dir/COM1" || fail "the simulator made no link"
(cd "$dir" && timeout 60 sx -q image.bin <"$dir/COM1" >"$dir/COM1" 2>/dev/null) ||
    fail "sx did not complete"
# The simulator writes its file aside and renames it when the exchange is over: once the name
# exists, the file is whole.
wait_for -e "$dir/received.bin" || fail "the simulator wrote no file"
kill "$sim_pid"
wait "$sim_pid"
sim_pid=
cp "$dir/image.bin" "$dir/expected.bin"
pad=$(( (128 - 70000 % 128) % 128 ))
head -c "$pad" /dev/zero | tr '\0' '\032' >>"$dir/expected.bin"
cmp "$dir/expected.bin" "$dir/received.bin" || fail "received file differs"
echo "the simulator received what sx sent"
