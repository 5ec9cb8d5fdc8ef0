#!/usr/bin/env bash
# Starts the updater in an empty folder, waits for its window, presses Escape (which reaches the
# Exit button) and expects the program to end by itself with status 0.
set -u
program=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

"$program" &
pid=$!
# Searched in a loop: a search fails when another test's window vanishes while it looks.
window=
for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^Tester Update$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "no window 'Tester Update' from the updater"
    kill "$pid" 2>/dev/null
    exit 1
fi

# Another GUI test on the same display may take the focus away: then press again.
for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$window" key Escape 2>/dev/null
    for _ in $(seq 20); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            status=$?
            echo "updater ended with status $status"
            exit "$status"
        fi
        sleep 0.1
    done
done
echo "updater did not end after Escape"
kill "$pid"
exit 1
