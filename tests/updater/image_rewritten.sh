#!/usr/bin/env bash
# On a desktop (openbox): another image is written over the image in place, as `cp` or `dd`
# does, while it is being sent to a tester on a pseudo-terminal, with XMODEM-CRC and with the
# byte-acknowledged frames. Each run ends in the box of an image that cannot be read, the very
# box a missing image gives, and the dialog stays for another attempt; the tester holds the old
# image's own bytes from its start and nothing else: no byte of the new image, no filler, and
# no EOT or end frame finished its exchange. Then, with each protocol, what leaves the image's
# bytes as they were, done during one run one after another (its access time set, its mode
# changed and set back, a hard link made and removed, an extended attribute set): the run sends
# the image whole and succeeds. Last a new image renamed onto the name: the run sends the old
# image whole and succeeds.
set -u
program=$(realpath "$1")
simulator=$(realpath "$2")
source "$(dirname "$0")/../support/gui/drive_window.sh"
command -v setfattr >/dev/null || fail "no setfattr (Debian's attr): run scripts/install-deps.sh"
own_display --wm

# The other image: every byte of it differs from the old image's byte at its place.
complement() {
    LC_ALL=C tr '\000-\377' "$(printf '\\%03o' $(seq 255 -1 0))" <"$1" >"$2"
}

# rewritten MODE FILE TITLE SIZE AFTER HOW: the tester (MODE) is sent FILE, an image of SIZE
# bytes, in the window TITLE; once it has read AFTER bytes the image is written over by HOW,
# "cp" (opened, truncated, written) or "dd" (written over, its size kept).
rewritten() {
    local mode=$1 file=$2 title=$3 size=$4 after=$5 how=$6
    local dir pictures
    make_scratch dir
    make_scratch pictures
    mkdir -p "$dir/app" "$dir/ports"
    head -c "$size" /dev/urandom >"$dir/old.bin"
    complement "$dir/old.bin" "$dir/new.bin"
    cp "$dir/old.bin" "$dir/app/$file"

    # A 38400-baud line: the tester takes 3840 bytes a second.
    start_tester "$dir" "$simulator" --mode "$mode" --baud 38400 --out "$dir/received.bin" \
        --unfinished "$dir/unfinished.bin"
    start_program "$dir" "$program"
    find_window main "$pid" "^$title\$"
    takes_keys "$main" "$pictures/start.png" "$mode: at start"

    # The box of an image that cannot be read, as the user first meets it: the image is missing.
    mv "$dir/app/$file" "$dir/aside.bin"
    press "$main" Return
    end_failed_run "$pid" "^$title\$" "$main" "$pictures/missing" "$mode: missing image"
    mv "$dir/aside.bin" "$dir/app/$file"

    local before
    before=$(tester_read)
    rewrite_after_some_bytes() {
        [ "$(tester_read)" -ge $((before + after)) ] || return 1
        case $how in
        cp) cp "$dir/new.bin" "$dir/app/$file" ;;
        dd) dd if="$dir/new.bin" of="$dir/app/$file" conv=notrunc status=none ;;
        esac
    }
    press "$main" Return
    wait_until 60 rewrite_after_some_bytes || fail "$mode: the tester read too little: $(cat "$dir/tester.log")"
    local read_then
    read_then=$(tester_read)
    end_failed_run "$pid" "^$title\$" "$main" "$pictures/rewritten" "$mode: image rewritten by $how"
    same_pixels "$pictures/missing.png" "$pictures/rewritten.png" ||
        fail "$mode: the box of the rewritten image is not the box of an image that cannot be read"

    escape_ends "$mode"
    local got
    stop_tester_unfinished "$mode"
    [ "$got" -gt 0 ] && [ "$got" -lt "$size" ] || fail "$mode: the tester holds $got bytes of $size"
    head -c "$got" "$dir/old.bin" | cmp - "$dir/unfinished.bin" ||
        fail "$mode: the tester holds bytes that are not the old image's"
    echo "$mode: $how over the image after ${after} bytes: the box of an unreadable image; the" \
        "tester holds the old image's first $got bytes (it had read $((read_then - before)))"
}

rewritten xmodem ZQ7APP.bin 'ZQ-7100 Application Update' 65536 20000 cp
rewritten byteack RSN520.bin 'RSN-520 Update' 20000 5000 dd

# succeeds WHAT: the run under way ends in the success box, which ends the program (status 0) once
# dismissed, and the simulated tester (started with --out DIR/received.bin, DIR in `dir`)
# finished its exchange. A box that gives the dialog the focus back and leaves it there, as after
# a failed run, fails at once.
_ended_or_focused() {
    _process_gone "$pid" || [ "$(focused_window)" = "$main" ]
}
succeeds() {
    wait_until 120 box_over "$pid" "^$title\$" "$main" || fail "$1: no box ended the run"
    press "$BOX" Return
    wait_until 60 _ended_or_focused || fail "$1: after the box: neither an end nor the dialog"
    wait_until 5 _process_gone "$pid" ||
        fail "$1: the dialog stays after the box, as after a failed run: $(cat "$dir/tester.log")"
    wait_exit "$pid"
    [ "$EXIT_STATUS" -eq 0 ] || fail "$1: the updater ended with status $EXIT_STATUS"
    wait_until 60 test -f "$dir/received.bin" || fail "$1: the tester did not finish: $(cat "$dir/tester.log")"
}

# reads_on_or_box COUNT: the tester has read COUNT bytes, or a box ended the run (in BOX).
reads_on_or_box() {
    [ "$(tester_read)" -ge "$1" ] || box_over "$pid" "^$title\$" "$main"
}

# What leaves the image's bytes as they were, each stamping the file's status-change time (the
# image in `image`, its mode bits in `mode_bits`).
access_time_set() { touch -a "$image"; }
mode_changed_and_set_back() { chmod 600 "$image" && chmod "$mode_bits" "$image"; }
hard_link_made_and_removed() { ln "$image" "$dir/link.bin" && rm "$dir/link.bin"; }
attribute_set() { setfattr -n user.kit-test -v 1 "$image"; }

# untouched MODE FILE TITLE SIZE EVERY: the tester (MODE) is sent FILE, an image of SIZE bytes, in
# the window TITLE; each time it has read EVERY more bytes, the next of those events is done to
# the file. The run goes on after the last of them, sends the image whole and succeeds.
untouched() {
    local mode=$1 file=$2 title=$3 size=$4 every=$5
    local pictures image mode_bits
    make_scratch dir
    make_scratch pictures
    mkdir -p "$dir/app" "$dir/ports"
    image=$dir/app/$file
    head -c "$size" /dev/urandom >"$dir/image.bin"
    cp "$dir/image.bin" "$image"
    mode_bits=$(stat -c %a "$image")

    start_tester "$dir" "$simulator" --mode "$mode" --baud 38400 --out "$dir/received.bin"
    start_program "$dir" "$program"
    find_window main "$pid" "^$title\$"
    takes_keys "$main" "$pictures/start.png" "$mode: at start"

    local before event stamped done_at=() n=0 last=nothing
    before=$(tester_read)
    press "$main" Return
    for event in access_time_set mode_changed_and_set_back hard_link_made_and_removed attribute_set; do
        n=$((n + 1))
        wait_until 60 reads_on_or_box $((before + n * every)) ||
            fail "$mode: the tester read too little: $(cat "$dir/tester.log")"
        ! box_over "$pid" "^$title\$" "$main" ||
            fail "$mode: a box ended the run after $last: $(cat "$dir/tester.log")"
        stamped=$(stat -c %z "$image")
        "$event" || fail "$mode: $event failed"
        done_at+=($(($(tester_read) - before)))
        [ "$(stat -c %z "$image")" != "$stamped" ] || fail "$mode: $event stamped no status change"
        [ ! -e "$dir/received.bin" ] || fail "$mode: the run had ended before $event"
        last=$event
    done
    [ "$(stat -c '%a %h' "$image")" = "$mode_bits 1" ] || fail "$mode: mode or links not as before"
    [ "$(getfattr --only-values -n user.kit-test "$image" 2>/dev/null)" = 1 ] ||
        fail "$mode: the extended attribute is not set"

    succeeds "$mode: image untouched"
    cmp "$dir/image.bin" "$dir/received.bin" || fail "$mode: the tester did not get the image whole"
    echo "$mode: access time set, mode changed and set back, a hard link made and removed, an" \
        "extended attribute set during the run (when the tester had read ${done_at[*]} bytes):" \
        "the image went out whole and the run succeeded"
}

untouched xmodem ZQ7APP.bin 'ZQ-7100 Application Update' 32768 5000
untouched byteack RSN520.bin 'RSN-520 Update' 28672 5000

# A new image renamed onto the name: the open file is the old image, sent whole.
make_scratch dir
mkdir -p "$dir/app" "$dir/ports"
head -c 20480 /dev/urandom >"$dir/old.bin"
complement "$dir/old.bin" "$dir/new.bin"
cp "$dir/old.bin" "$dir/app/ZQ7APP.bin"
start_tester "$dir" "$simulator" --mode xmodem --baud 38400 --out "$dir/received.bin"
start_program "$dir" "$program"
title='ZQ-7100 Application Update'
find_window main "$pid" "^$title\$"
takes_keys "$main" "$dir/start.png" "rename: at start"
before=$(tester_read)
rename_after_some_bytes() {
    [ "$(tester_read)" -ge $((before + 5000)) ] && mv "$dir/new.bin" "$dir/app/ZQ7APP.bin"
}
press "$main" Return
wait_until 60 rename_after_some_bytes || fail "rename: the tester read too little: $(cat "$dir/tester.log")"
succeeds rename
cmp "$dir/old.bin" "$dir/received.bin" || fail "rename: the tester did not get the old image whole"
echo "a new image renamed onto the name: the old image went out whole and the run succeeded"
