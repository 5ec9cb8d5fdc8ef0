#!/usr/bin/env bash
# On a desktop (openbox): both dialogs offer the window manager's close function; closing the
# About box that way returns to the main dialog unchanged, closing the main dialog ends the
# program with status 0.
set -u
program=$(realpath "$1")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display --wm
make_scratch dir
cd "$dir" || exit 1
touch ZQ7BOOT.bin ZQ7APP.bin

"$program" &
pid=$!
track_pid "$pid"
title='ZQ-7100 Application Update'
find_window main "$pid" "^$title\$"
offers_close "$main" || fail "the main dialog offers no close box: $(xprop -id "$main" _MOTIF_WM_HINTS)"

# The About box: its accelerator, then the close box.
# Its picture once it is the active window with the type chooser focused, to compare with later.
make_scratch pictures
wait_until 60 shows_focus "$main" "$pictures/before.png" || fail "the main dialog has no focus"
press "$main" alt+b
find_window about "$pid" "^About $title\$"
offers_close "$about" || fail "the About box offers no close box: $(xprop -id "$about" _MOTIF_WM_HINTS)"
close_window "$about"
about_gone() {
    [ -z "$(windows_of "$pid" "^About ")" ]
}
wait_until 60 about_gone || fail "the About box did not close"
kill -0 "$pid" 2>/dev/null || fail "closing the About box ended the program"
[ "$(window_title "$main")" = "$title" ] || fail "the main dialog is now '$(window_title "$main")'"
looks_as_before() {
    window_picture "$main" "$pictures/after.png" && cmp -s "$pictures/before.png" "$pictures/after.png"
}
wait_until 60 looks_as_before || fail "the main dialog does not look as before the About box"

close_window "$main"
wait_exit "$pid"
[ "$EXIT_STATUS" -eq 0 ] || fail "closing the main dialog ended the updater with status $EXIT_STATUS"
echo "both dialogs close from the window manager; the updater ended with status 0"
