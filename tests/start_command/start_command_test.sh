#!/usr/bin/env bash
# The main command, scripts/start.sh, run as a user runs it: in an empty folder, with no display,
# on the programs of this build (KIT_BUILD_DIR), with no serial adapter present (KIT_DEV_DIR).
#
#   start_command_test.sh demo|failure|adapters SOURCE_DIR BUILD_DIR
#
# demo:     the demonstration drives itself, names its pictures and ends with status 0.
# failure:  the simulated tester vanishes in the middle of the run; the command says what failed
#           and ends with status 1.
# adapters: the listing of serial adapters that the command prints before it starts anything.
# In demo and failure, nothing the command started may outlive it.
set -u
case_name=$1
source_dir=$(realpath "$2")
build_dir=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # description, then the command that must succeed
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}

# Runs start.sh in a session of its own, so that whatever it leaves running can be found.
run_start() {
    mkdir -p "$work/here" "$work/tmp" "$work/dev"
    (
        cd "$work/here" &&
            exec env -u DISPLAY -u WAYLAND_DISPLAY -u COMPORT_DIR TMPDIR="$work/tmp" \
                KIT_BUILD_DIR="$build_dir" KIT_DEV_DIR="$work/dev" "$@" \
                timeout 300 setsid bash -c 'echo $$ >"$0"; exec bash "$1"' \
                "$work/session" "$source_dir/scripts/start.sh"
    ) >"$work/out" 2>&1
    status=$?
    sed 's/^/  | /' "$work/out"
    left=$(pgrep -a -s "$(cat "$work/session")")
    check "nothing it started is left running${left:+: $left}" [ -z "$left" ]
    [ -z "$left" ] || kill -KILL $(pgrep -s "$(cat "$work/session")") 2>/dev/null
    check "the folder it ran in is left empty" [ -z "$(ls -A "$work/here")" ]
}
said() { grep -qF -- "$1" "$work/out"; }
pictures() { sed -n 's/^demo: picture: //p' "$work/out"; }
# A real PNG of a plausible dialog size with more than a few colours (something was drawn),
# a picture of its own rather than an area placed on a larger page.
plausible_png() {
    local info format width height colours page
    info=$(identify -format '%m %w %h %k %g' "$1" 2>/dev/null) || return 1
    read -r format width height colours page <<<"$info"
    [ "$format" = PNG ] && [ "$width" -ge 200 ] && [ "$width" -le 1280 ] &&
        [ "$height" -ge 60 ] && [ "$height" -le 1024 ] && [ "$colours" -gt 64 ] &&
        [ "$page" = "${width}x${height}+0+0" ]
}
# The count of pixels that differ between two pictures is above 0.
differ() {
    local n
    n=$(compare -metric AE "$1" "$2" null: 2>&1)
    [[ $n =~ ^[0-9]+$ ]] && [ "$n" -gt 0 ]
}

case $case_name in
demo)
    run_start
    check "start.sh ends with status 0 (it was $status)" [ "$status" -eq 0 ]
    check "it gives the verdict" said "demo: the simulated tester received the whole image"
    mapfile -t shots < <(pictures)
    check "it names its three pictures: ${shots[*]}" \
        [ "${shots[*]##*/}" = "1-before.png 2-transfer.png 3-success-box.png" ]
    check "it prints the folder of its pictures" \
        said "demo: pictures of the dialog go to $work/tmp/"
    for shot in "${shots[@]}"; do
        check "$shot is a real PNG of a dialog" plausible_png "$shot"
    done
    [ "${#shots[@]}" -eq 3 ] &&
        check "the transfer's picture shows another count and gauge than the first" \
            differ "${shots[0]}" "${shots[1]}"
    ;;
failure)
    run_start DEMO_TESTER_OPTIONS="--vanish-after 4096"
    check "start.sh ends with status 1 (it was $status)" [ "$status" -eq 1 ]
    check "it says what failed" said "demo: FAILED: the simulated tester did not receive the image"
    check "it names the picture of the failure box" \
        [ "$(pictures | tail -n 1)" = "$(ls -d "$work"/tmp/updater-demo.*)/3-failure-box.png" ]
    check "the failure box's picture is a real PNG" plausible_png "$(pictures | tail -n 1)"
    ;;
adapters)
    lister=$source_dir/scripts/serial-adapters.sh
    # Fixtures readable by any user: the unprivileged row reads them too.
    dev=$(mktemp -d)
    chmod 755 "$dev"
    trap 'rm -rf "$work" "$dev"' EXIT
    # row: files in the folder | exit status | texts that must show | texts that must not
    # (texts separated by ';', @ standing for the folder)
    while IFS='|' read -r files want_status must must_not; do
        rm -rf "${dev:?}"/*
        for f in $files; do : >"$dev/$f" && chmod 666 "$dev/$f"; done
        out=$(KIT_DEV_DIR=$dev bash "$lister")
        got=$?
        printf '%s\n' "$out" | sed 's/^/  | /'
        check "[$files] exit status $want_status (it was $got)" [ "$got" -eq "$want_status" ]
        IFS=';' read -ra wanted <<<"$must"
        for w in "${wanted[@]}"; do
            w=${w//@/$dev}
            check "[$files] shows: $w" grep -qF -- "$w" <<<"$out"
        done
        IFS=';' read -ra unwanted <<<"$must_not"
        for w in "${unwanted[@]}"; do
            w=${w//@/$dev}
            check "[$files] does not show: $w" bash -c '! grep -qF -- "$1" <<<"$2"' _ "$w" "$out"
        done
    done <<'ROWS'
ttyS0 console|1||Serial adapters
ttyUSB0 ttyACM1 ttyS0|0|Serial adapters found: @/ttyUSB0 @/ttyACM1;ln -s @/ttyUSB0 ~/ports/COM3|@/ttyS0;Warning
ROWS

    # A device the user may not read and write: as root, whom no mode stops, the check runs as
    # the unprivileged user nobody on a device of the group dialout; otherwise the user's own
    # device without any permission.
    rm -rf "${dev:?}"/*
    : >"$dev/ttyUSB0"
    if [ "$(id -u)" -eq 0 ]; then
        chgrp dialout "$dev/ttyUSB0" && chmod 660 "$dev/ttyUSB0"
        # Read through standard input: nobody need not be able to read this checkout.
        out=$(KIT_DEV_DIR=$dev setpriv --reuid=nobody --regid=nogroup --clear-groups \
            bash -s <"$lister")
        expected="Join its group: sudo usermod -aG dialout nobody"
    else
        chmod 000 "$dev/ttyUSB0"
        out=$(KIT_DEV_DIR=$dev bash "$lister")
        expected="Warning: you ($(id -un)) cannot read and write $dev/ttyUSB0"
    fi
    printf '%s\n' "$out" | sed 's/^/  | /'
    check "it lists the device it cannot use" \
        grep -qF "Serial adapters found: $dev/ttyUSB0" <<<"$out"
    check "it warns: cannot read and write $dev/ttyUSB0" \
        grep -qF "cannot read and write $dev/ttyUSB0" <<<"$out"
    check "it says: $expected" grep -qF -- "$expected" <<<"$out"
    ;;
*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] || {
    echo "$failures check(s) failed"
    exit 1
}
