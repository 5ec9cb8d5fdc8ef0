#!/usr/bin/env bash
# Starts the updater in an empty folder, waits for its window, presses Escape (which reaches the
# Exit button) and expects the program to end by itself with status 0.
set -u
program=$(realpath "$1")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display
make_scratch dir
cd "$dir" || exit 1

"$program" &
pid=$!
track_pid "$pid"
find_window main "$pid" '^Tester Update$'
escape_ends "at once"
echo "Escape ended the updater with status 0"
