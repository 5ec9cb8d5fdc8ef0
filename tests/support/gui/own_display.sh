#!/usr/bin/env bash
# own_display.sh [--wm] COMMAND...: runs COMMAND on an X server of its own (with openbox when
# --wm is given), for test programs that press keys or look at the screen.
set -u
source "$(dirname "$0")/drive_window.sh"
wm=
if [ "${1:-}" = --wm ]; then
    wm=--wm
    shift
fi
own_display $wm
"$@"
