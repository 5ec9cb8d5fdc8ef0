#!/usr/bin/env bash
# The main command, scripts/start.sh, run as a user runs it: in an empty folder, with no display,
# on the programs of this build (KIT_BUILD_DIR), with no serial adapter present (KIT_DEV_DIR).
#
#   start_command_test.sh demo|failure|desktop|adapters|tester|build SOURCE_DIR BUILD_DIR
#
# demo:     the demonstration drives itself, names its pictures and ends with status 0.
# failure:  the simulated tester vanishes in the middle of the run; the command says what failed
#           and ends with status 1.
# desktop:  the same on a desktop (a display of the test's own with openbox), driven from the
#           keyboard as a user would: the same verdict and status 1.
# adapters: the listing of serial adapters that the command prints before it starts anything.
# tester:   on a desktop with a tester attached (COMPORT_DIR set, or an adapter present): what it
#           says before the updater's window, and the updater started itself.
# build:    the build step it runs, on a small project: the build's own lines go to a log; it
#           says in a line or two what it configured and built, nothing when there was nothing to
#           build, and the whole log when the build fails.
# In demo, failure and desktop, nothing the command started may outlive it, and it runs as on a
# minimal system, where procps (ps, pgrep) is not installed.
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

# Programs of procps, as a minimal system lacks them: commands that are not found.
without_procps=$work/without-procps
mkdir -p "$without_procps"
for program in ps pgrep pkill pidof pwait top free kill; do
    [ "$program" = kill ] && continue # also a shell builtin, which the scripts use
    printf '#!/bin/sh\necho "$0: command not found" >&2\nexit 127\n' >"$without_procps/$program"
    chmod +x "$without_procps/$program"
done

# The processes of a session, "pid command" a line (read from /proc: no procps here either).
session_members() {
    local stat_file pid stat fields
    for stat_file in /proc/[0-9]*/stat; do
        pid=${stat_file#/proc/}
        pid=${pid%/stat}
        read -r stat 2>/dev/null <"$stat_file" || continue
        read -ra fields <<<"${stat##*) }" # state, parent, group, session, ...
        [ "${fields[3]}" = "$1" ] || continue
        echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
}

# Starts start.sh in the background in a session of its own, so that whatever it leaves running
# can be found; without a display unless the case keeps its own (keep_display=1).
keep_display=
start_session() {
    mkdir -p "$work/here" "$work/tmp" "$work/dev"
    local unset_display=(-u DISPLAY -u WAYLAND_DISPLAY)
    [ -z "$keep_display" ] || unset_display=()
    (
        cd "$work/here" &&
            exec env "${unset_display[@]}" -u COMPORT_DIR TMPDIR="$work/tmp" \
                PATH="$without_procps:$PATH" KIT_BUILD_DIR="$build_dir" KIT_DEV_DIR="$work/dev" \
                "$@" timeout 300 setsid bash -c 'echo $$ >"$0"; exec bash "$1"' \
                "$work/session" "$source_dir/scripts/start.sh"
    ) >"$work/out" 2>&1 &
    session_pid=$!
}
# Waits for the end of start.sh and checks what it left behind; its status goes to status.
finish_session() {
    status=0
    wait "$session_pid" || status=$?
    sed 's/^/  | /' "$work/out"
    left=$(session_members "$(cat "$work/session")")
    check "nothing it started is left running${left:+: $left}" [ -z "$left" ]
    [ -z "$left" ] || kill -KILL $(cut -d' ' -f1 <<<"$left") 2>/dev/null
    check "the folder it ran in is left empty" [ -z "$(ls -A "$work/here")" ]
}
run_start() {
    start_session "$@"
    finish_session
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

# The cases on a desktop: a display of the test's own with openbox, where the only windows are
# those the command starts. A failed step leaves nothing of the session behind either.
on_own_desktop() {
    source "$source_dir/tests/support/gui/drive_window.sh"
    trap 'kill -KILL $(session_members "$(cat "$work/session" 2>/dev/null)" | cut -d" " -f1) \
        2>/dev/null; _drive_cleanup; rm -rf "$work"' EXIT
    own_display --wm
    make_scratch pictures
    keep_display=1
    windows_of() {
        xdotool search --onlyvisible --name "$2" 2>/dev/null
    }
}
# True once the window titled $title shows, its id then in main.
main=
updater_shown() {
    main=$(windows_of '' "$title" | head -n 1)
    [ -n "$main" ]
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
desktop)
    on_own_desktop
    start_session DEMO_TESTER_OPTIONS="--vanish-after 5000"
    title='^ZQ-7100 Application Update$'
    wait_until 120 updater_shown || fail "no updater window: $(cat "$work/out")"
    # Keys go in once the dialog shows its focus ring: before, they may be dropped. The port
    # chooser has the focus; Up stops at COM1:. Enter presses "Update...".
    wait_until 60 shows_focus "$main" "$pictures/start.png" || fail "no focus in the dialog"
    press "$main" Up Return
    wait_until 120 box_over '' "$title" "$main" || fail "no box ended the run"
    press "$BOX" Return
    wait_until 60 shows_focus "$main" "$pictures/after.png" || fail "no focus after the box"
    press "$main" Escape
    finish_session
    check "start.sh ends with status 1 (it was $status)" [ "$status" -eq 1 ]
    check "it says what failed" said "demo: FAILED: the simulated tester did not receive the image"
    check "it says how to start the updater for a tester on a built-in port" \
        said "for a tester on one, COM1: being /dev/ttyS0,"
    ;;
tester)
    # With a tester attached, the updater itself starts; before its window shows, the command
    # says where the updater looks for images and which ports it offers.
    on_own_desktop
    ports=$work/ports
    mkdir -p "$ports" "$work/dev"
    ln -s /dev/ttyUSB0 "$ports/COM3" && ln -s /dev/ttyACM0 "$ports/COM10"
    : >"$work/dev/ttyUSB0" && chmod 666 "$work/dev/ttyUSB0"
    title='^Tester Update$' # no image in the folder
    # row: what attaches the tester (an environment assignment, or none) | the lines it must say
    # before the window (';' between them, @ standing for the folder it was started in)
    while IFS='|' read -r attached said_before; do
        rm -f "$work/session"
        start_session ${attached:+"$attached"}
        wait_until 120 updater_shown || fail "no updater window: $(cat "$work/out")"
        IFS=';' read -ra lines <<<"$said_before"
        for line in "${lines[@]}"; do
            line=${line//@/$work/here}
            check "[${attached:-an adapter}] it says before the window: $line" said "$line"
        done
        check "[${attached:-an adapter}] it starts no demonstration" bash -c '! grep -q "demo" "$1"' _ "$work/out"
        wait_until 60 shows_focus "$main" "$pictures/start.png" || fail "no focus in the dialog"
        press "$main" Escape
        finish_session
        check "[${attached:-an adapter}] start.sh ends with the updater, status 0 (it was $status)" \
            [ "$status" -eq 0 ]
    done <<ROWS
COMPORT_DIR=$ports|Starting the updater in @, where it looks for the image files to send.;Its COM ports are those mapped in COMPORT_DIR ($ports): COM3: /dev/ttyUSB0, COM10: /dev/ttyACM0.
|Serial adapters found: $work/dev/ttyUSB0;Starting the updater in @, where it looks for the image files to send.;Its COM1: is /dev/ttyS0, COM2: /dev/ttyS1 and so on: map an adapter as shown above to use it.
ROWS
    ;;
build)
    # A project of one small program; the third build finds a source that does not compile.
    project=$work/project
    mkdir -p "$project"
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(small C)\nadd_executable(small small.c)\n' \
        >"$project/CMakeLists.txt"
    echo 'int main(void) { return 0; }' >"$project/small.c"
    builder=$source_dir/scripts/build-quietly.sh
    build_once() {
        out=$(bash "$builder" "$project" "$work/build" all 2>&1)
        got=$?
        printf '%s\n' "$out" | sed 's/^/  | /'
    }
    build_once
    check "the first build succeeds (status $got)" [ "$got" -eq 0 ]
    check "the first build says that it configures first" \
        grep -qF "build: configuring $work/build and building all" <<<"$out"
    check "the first build says what it built and where its log is" \
        grep -qF "build: built all in $work/build (the log: $work/build/build.log)" <<<"$out"
    check "the first build prints two lines, not the build's own" [ "$(wc -l <<<"$out")" -eq 2 ]
    check "the log holds the configure" grep -qF "Build files have been written" "$work/build/build.log"
    check "the log holds what was built" grep -q "Linking C executable small" "$work/build/build.log"
    build_once
    check "a build with nothing to do succeeds (status $got)" [ "$got" -eq 0 ]
    check "a build with nothing to do says nothing" [ -z "$out" ]
    echo 'int main(void) { return 1; }' >"$project/small.c"
    build_once
    check "a build after a change says what it built in one line" \
        [ "$out" = "build: built all in $work/build (the log: $work/build/build.log)" ]
    check "a build after a change logs what it built" \
        grep -q "Linking C executable small" "$work/build/build.log"
    check "a build after a change does not configure again" \
        bash -c '! grep -qF "Build files have been written" "$1"' _ "$work/build/build.log"
    echo 'int main(void) { return missing; }' >"$project/small.c"
    build_once
    check "a failing build ends with status 1 (it was $got)" [ "$got" -eq 1 ]
    check "a failing build shows the compiler's error" grep -q "error: .missing. undeclared" <<<"$out"
    check "a failing build names its log" \
        grep -qF "failed (the log: $work/build/build.log)" <<<"$out"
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
        # Else the listing below finds nothing, for a reason that has nothing to do with it.
        check "the user nobody can reach the fixture $dev (TMPDIR must be open to others)" \
            setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$dev"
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
