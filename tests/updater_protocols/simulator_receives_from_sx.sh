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
head -c 70000 /dev/urandom >"$dir/image.bin"
"$sim" --link "$dir/COM1" --mode xmodem --out "$dir/received.bin" 2>/dev/null &
sim_pid=$!
for _ in $(seq 100); do [ -L "$dir/COM1" ] && break; sleep 0.05; done
(cd "$dir" && timeout 60 sx -q image.bin <"$dir/COM1" >"$dir/COM1" 2>/dev/null) || {
    echo "FAIL: sx did not complete"
    exit 1
}
for _ in $(seq 100); do [ -s "$dir/received.bin" ] && break; sleep 0.05; done
cp "$dir/image.bin" "$dir/expected.bin"
pad=$(( (128 - 70000 % 128) % 128 ))
head -c "$pad" /dev/zero | tr '\0' '\032' >>"$dir/expected.bin"
cmp "$dir/expected.bin" "$dir/received.bin" || { echo "FAIL: received file differs"; exit 1; }
echo "the simulator received what sx sent"
