#!/usr/bin/env bash
# On a desktop (openbox): the image is cut short (truncate) while it is being sent to a tester on
# a pseudo-terminal. The run ends in the box of an image that cannot be read, the very box a
# missing image gives, and the dialog stays for another attempt; the tester received whole blocks
# of the image's own bytes before the cut, and nothing in place of the rest.
set -u
program=$(realpath "$1")
simulator=$(realpath "$2")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display --wm
make_scratch dir
make_scratch pictures
mkdir -p "$dir/app" "$dir/ports"
head -c 40000 /dev/urandom >"$dir/image.bin"
cp "$dir/image.bin" "$dir/app/ZQ7APP.bin"

# The tester takes the bytes at the pace of a 38400-baud line: the whole image would take 11 s.
start_tester "$dir" "$simulator" --mode xmodem --baud 38400 --out "$dir/received.bin" \
    --unfinished "$dir/unfinished.bin"
start_program "$dir" "$program"
title='^ZQ-7100 Application Update$'
find_window main "$pid" "$title"
takes_keys "$main" "$pictures/start.png" "at start"

# The box of an image that cannot be read, as the user first meets it: the image is missing.
mv "$dir/app/ZQ7APP.bin" "$dir/aside.bin"
press "$main" Return
end_failed_run "$pid" "$title" "$main" "$pictures/missing" "missing image"
mv "$dir/aside.bin" "$dir/app/ZQ7APP.bin"

before=$(tester_read)
cut_after_some_blocks() {
    [ "$(tester_read)" -ge $((before + 1000)) ] && truncate -s 5000 "$dir/app/ZQ7APP.bin"
}
press "$main" Return
wait_until 60 cut_after_some_blocks || fail "the tester received no blocks: $(cat "$dir/tester.log")"
end_failed_run "$pid" "$title" "$main" "$pictures/cut" "cut image"
same_pixels "$pictures/missing.png" "$pictures/cut.png" ||
    fail "the box of the cut image is not the box of an image that cannot be read"

escape_ends "after the cut image"
stop_tester_unfinished "cut image"
# The cut came after the run had opened the image: the run ends at its next read of the file.
# The tester holds whole blocks of the image from its start, none past the cut at 5000 (the
# block it cuts holds bytes 4992-5119), and nothing else.
[ "$got" -gt 0 ] && [ "$got" -le 4992 ] && [ $((got % 128)) -eq 0 ] ||
    fail "the tester holds $got bytes"
head -c "$got" "$dir/image.bin" | cmp - "$dir/unfinished.bin" || fail "the tester received other bytes"
echo "the cut image ended the run in the box of an unreadable image; the tester got its own bytes"
