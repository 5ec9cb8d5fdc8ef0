#!/usr/bin/env bash
# On a desktop (openbox): a ZQ-8200 tester that sends its header and 100 bytes of an announced
# 16384, then one byte every 150 ms, played by the simulated tester on a pseudo-terminal. In both
# ZQ-8200 tests the run ends a moment after the data began, with a failure box: the dialog stays
# for another attempt and Escape then ends the program. (Taken byte after byte, the trickle would
# hold the run for 40 minutes.)
set -u
program=$(realpath "$1")
simulator=$(realpath "$2")
source "$(dirname "$0")/../support/gui/drive_window.sh"
own_display --wm

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# try MODE FILE TITLE BEFORE [SIMULATOR OPTION...]: BEFORE is the count of bytes the tester sends
# ahead of the data.
try() {
    local mode=$1 file=$2 title=$3 before=$4
    shift 4
    local dir
    make_scratch dir
    mkdir -p "$dir/app" "$dir/ports"
    touch "$dir/app/$file"
    start_tester "$dir" "$simulator" --mode "$mode" --count 16384 \
        --trickle-after $((before + 100)) --trickle-ms 150 "$@"
    start_program "$dir" "$program"
    find_window main "$pid" "^$title\$"
    takes_keys "$main" "$dir/start.png" "$mode: at start"
    press "$main" Return
    if [ "$mode" = devread ]; then
        local answer
        find_window answer "$pid" '^:DEV:SEL Response$'
        press "$answer" Return
    fi
    local started
    started=$(now_ms)
    box=
    box_shown() {
        box=$(windows_of "$pid" "^$title\$" | grep -vx "$main" | head -n 1)
        [ -n "$box" ]
    }
    wait_until 20 box_shown || fail "$mode: no box 20 s into the trickle"
    echo "$mode: a box $(($(now_ms) - started)) ms after the data began"
    press "$box" Return
    no_box() {
        ! box_shown
    }
    wait_until 60 no_box || fail "$mode: the box stays"
    # A success box would follow the rate box, and the program end with it.
    sleep 1
    box_shown && fail "$mode: a second box: the run succeeded"
    kill -0 "$pid" 2>/dev/null || fail "$mode: the program ended: the run succeeded"
    takes_keys "$main" "$dir/failed.png" "$mode: after the box"
    escape_ends "$mode"
}

# "Transmission starts:16384:"
try upload ZQ8200Test.bin 'ZQ-8200 32MB Upload Test Update' 26
# "OK\n", "DUMMY,55\n", ":DEV:DATA #516384"
try devread ZQ8200Dummy.bin 'ZQ-8200 32MB Dummy Device Update' 29
echo "a trickling tester ends both ZQ-8200 tests with a failure box"
