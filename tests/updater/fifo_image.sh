#!/usr/bin/env bash
# On a desktop (openbox), in a folder without images ("Tester Update", whose image is "srec.0"),
# a tester on a pseudo-terminal as COM1: with a FIFO named "srec.0", Enter ends the run in the
# very box a missing "srec.0" gives, at once, instead of holding the program in the FIFO's open;
# the dialog stays and Escape ends the program.
set -u
program=$(realpath "$1")
simulator=$(realpath "$2")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display --wm
make_scratch dir
make_scratch pictures
mkdir -p "$dir/app" "$dir/ports"

start_tester "$dir" "$simulator" --mode xmodem
start_program "$dir" "$program"
title='^Tester Update$'
find_window main "$pid" "$title"

takes_keys "$main" "$pictures/start.png" "at start"
press "$main" Return
end_failed_run "$pid" "$title" "$main" "$pictures/missing" "no srec.0"

mkfifo "$dir/app/srec.0"
press "$main" Return
end_failed_run "$pid" "$title" "$main" "$pictures/fifo" "a FIFO as srec.0"
same_pixels "$pictures/missing.png" "$pictures/fifo.png" ||
    fail "the box of the FIFO is not the box of an image that cannot be opened"

escape_ends "after the FIFO"
echo "a FIFO named like the image ended the run in the box of an image that cannot be opened"
