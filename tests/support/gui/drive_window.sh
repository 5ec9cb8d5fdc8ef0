# Sourced by the scripts that drive a GUI program as a user would: an X server of the script's
# own (so no other test's window can take the focus between two keys), optionally a window
# manager on it, and the few steps every such script repeats: wait for a condition, find a
# window, press keys in it, close it as the window manager does, wait for the program's end.
# Every wait fails the script when its bound runs out; the bounds are far above what the steps
# take on a loaded machine, so only a fault reaches them.

_drive_pids=()
_drive_dirs=()
_drive_stopped=()
_drive_cleanup() {
    local i
    # A process the script stopped takes its signal only once it runs again. (Only those: a
    # SIGCONT that meets a process in its exit's leak check can leave the check waiting for ever.)
    for i in "${_drive_stopped[@]}"; do
        kill -CONT "$i" 2>/dev/null
    done
    for ((i = ${#_drive_pids[@]} - 1; i >= 0; i--)); do
        kill "${_drive_pids[i]}" 2>/dev/null
    done
    for ((i = ${#_drive_pids[@]} - 1; i >= 0; i--)); do
        wait "${_drive_pids[i]}" 2>/dev/null
    done
    for i in "${_drive_dirs[@]}"; do
        rm -rf "$i"
    done
}
trap _drive_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Stopped (by its own id) when the script ends.
track_pid() {
    _drive_pids+=("$1")
}

# make_scratch VAR: a fresh folder, removed when the script ends, its path in VAR.
make_scratch() {
    local made
    made=$(mktemp -d) || fail "no temporary folder"
    _drive_dirs+=("$made")
    printf -v "$1" '%s' "$made"
}

# start_tester DIR SIMULATOR OPTION...: the simulated tester on a pty linked as DIR/ports/COM1,
# its messages in DIR/tester.log; its process id in sim_pid once the link is there.
start_tester() {
    local dir=$1 simulator=$2
    shift 2
    "$simulator" --link "$dir/ports/COM1" "$@" 2>"$dir/tester.log" &
    sim_pid=$!
    track_pid "$sim_pid"
    wait_until 60 test -L "$dir/ports/COM1" || fail "the simulator made no port: $(cat "$dir/tester.log")"
}

# tester_read, tester_sent: how many bytes the simulated tester has read from its line, and
# written to it, so far.
tester_read() {
    sed -n 's/^rchar: //p' "/proc/$sim_pid/io"
}
tester_sent() {
    sed -n 's/^wchar: //p' "/proc/$sim_pid/io"
}

# start_program DIR PROGRAM: PROGRAM in DIR/app, where it finds its images, with its COM ports in
# DIR/ports; its process id in pid.
start_program() {
    local dir=$1 program=$2
    (cd "$dir/app" && COMPORT_DIR="$dir/ports" exec "$program") &
    pid=$!
    track_pid "$pid"
}

# stop_process PID: stops the process (SIGSTOP) and returns once it is stopped: it draws, reads
# and answers nothing until resume_process PID, or the script's end, lets it go on.
_process_stopped() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
    [ "${state%% *}" = T ]
}
stop_process() {
    _drive_stopped+=("$1")
    kill -STOP "$1" || fail "cannot stop process $1"
    wait_until 60 _process_stopped "$1" || fail "process $1 did not stop"
}
resume_process() {
    kill -CONT "$1"
    local i
    for i in "${!_drive_stopped[@]}"; do
        [ "${_drive_stopped[i]}" != "$1" ] || unset "_drive_stopped[i]"
    done
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false when the time ran out.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

_display_accepts_clients() {
    xdpyinfo >/dev/null 2>&1
}
_window_manager_running() {
    wmctrl -m >/dev/null 2>&1
}
_server_ready_or_gone() {
    grep -qx '[0-9][0-9]*' "$1" 2>/dev/null || ! kill -0 "$2" 2>/dev/null
}

# own_display [--wm]: starts an X server for this script alone and points DISPLAY at it; with
# --wm also openbox, the window manager that decides focus, close boxes and stacking (its process
# id in wm_pid).
# Display numbers are not handed out by anyone: each server takes one by binding its sockets, and
# a second server on a number in use fails (and takes the lock file with it). So a number is tried
# at random from a range xvfb-run -a does not reach first, the server tells on a pipe once it
# listens (-displayfd) and thereby that the number is its own, and a server that died is retried
# on another number. -noreset: by default the server resets whenever its last client leaves, and
# on a loaded machine a client connecting during that reset is refused (the probe's xdpyinfo is
# such a last client).
own_display() {
    local dir attempt number server=
    make_scratch dir
    for attempt in $(seq 20); do
        number=$((200 + RANDOM % 800))
        : >"$dir/display"
        Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
            3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
        server=$!
        track_pid "$server"
        wait_until 60 _server_ready_or_gone "$dir/display" "$server" ||
            fail "the X server on :$number neither started nor ended: $(cat "$dir/xvfb.log")"
        if kill -0 "$server" 2>/dev/null; then
            break
        fi
        server=
    done
    [ -n "$server" ] || fail "no X server started: $(cat "$dir/xvfb.log")"
    export DISPLAY=":$number"
    unset XAUTHORITY
    # The pictures the scripts look for are those of GTK's own theme, whatever the user chose.
    export GTK_THEME=Adwaita
    wait_until 60 _display_accepts_clients || fail "the X server on $DISPLAY takes no clients"
    if [ "${1:-}" = --wm ]; then
        openbox --sm-disable >"$dir/openbox.log" 2>&1 &
        wm_pid=$!
        track_pid "$wm_pid"
        wait_until 60 _window_manager_running ||
            fail "openbox did not start: $(cat "$dir/openbox.log")"
    fi
}

# find_window VAR PID TITLE_REGEX: the id of PID's first visible window with that title, in VAR.
# (Searched again and again: a search fails when some window vanishes while it looks.)
find_window() {
    local found=
    local deadline=$((SECONDS + 60))
    while :; do
        found=$(xdotool search --all --onlyvisible --pid "$2" --name "$3" 2>/dev/null | head -n 1)
        [ -n "$found" ] && break
        kill -0 "$2" 2>/dev/null || fail "the program ended before a window '$3' showed"
        [ "$SECONDS" -lt "$deadline" ] || fail "no window '$3'"
        sleep 0.05
    done
    printf -v "$1" '%s' "$found"
}

# Windows of PID with the title, one id a line (--all: both conditions, not either).
windows_of() {
    xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null
}

# press WINDOW KEY...: gives WINDOW the keyboard focus, waits until the server says it has it,
# then presses the keys (GTK drops events sent straight to a window, so they go through the
# server as a user's would).
press() {
    local window=$1
    shift
    xdotool windowfocus --sync "$window" key "$@" || fail "cannot press $* in window $window"
}

# The window that has the keyboard focus.
focused_window() {
    xdotool getwindowfocus 2>/dev/null
}

# window_title WINDOW
window_title() {
    xdotool getwindowname "$1" 2>/dev/null
}

# wait_exit PID: waits for the end of PID (a child of this script) and puts its exit status in
# EXIT_STATUS; fails when it has not ended after 60 s.
_process_gone() {
    ! kill -0 "$1" 2>/dev/null
}
wait_exit() {
    wait_until 60 _process_gone "$1" || fail "the program (pid $1) did not end"
    EXIT_STATUS=0
    wait "$1" || EXIT_STATUS=$?
}

# escape_ends WHAT: Escape in the dialog `main` ends the program `pid` with status 0 (failing,
# naming WHAT, otherwise).
escape_ends() {
    press "$main" Escape
    wait_exit "$pid"
    [ "$EXIT_STATUS" -eq 0 ] || fail "$1: the updater ended with status $EXIT_STATUS"
}

# stop_tester_unfinished WHAT: stops the simulated tester started with --out DIR/received.bin and
# --unfinished DIR/unfinished.bin (DIR in `dir`), which must have finished no exchange and kept
# what it received; its size in `got`.
stop_tester_unfinished() {
    kill "$sim_pid"
    wait "$sim_pid"
    [ ! -e "$dir/received.bin" ] || fail "$1: the tester finished an exchange: $(cat "$dir/tester.log")"
    [ -f "$dir/unfinished.bin" ] || fail "$1: the simulator kept nothing of the exchange"
    got=$(stat -c %s "$dir/unfinished.bin")
}

# window_picture WINDOW FILE: what the window shows on the screen now, as a PNG file.
window_picture() {
    # import waits for ever on a window that goes away while it reads it (a program that ends).
    timeout 20 import -silent -window "$1" "$2" 2>/dev/null
}

# same_pixels FILE FILE: true when two pictures show the same pixels (their files differ: they
# hold the time they were taken).
same_pixels() {
    compare -metric AE "$1" "$2" null: >/dev/null 2>&1
}

# settled_picture WINDOW NAME: the window's picture as NAME.png once it is drawn, that is the same
# twice in a row; false (to be asked again) while it is not.
settled_picture() {
    window_picture "$1" "$2-next.png" || return 1
    if [ -f "$2.png" ] && same_pixels "$2.png" "$2-next.png"; then
        return 0
    fi
    mv "$2-next.png" "$2.png"
    return 1
}

# box_over PID TITLE_REGEX MAIN: true when PID shows a window of that title other than its main
# window MAIN (a message box over the dialog); its id is then in BOX.
box_over() {
    BOX=$(windows_of "$1" "$2" | grep -vx "$3" | head -n 1)
    [ -n "$BOX" ]
}

# end_failed_run PID TITLE_REGEX MAIN NAME WHAT: waits for the box that ends the run under way,
# saves its picture as NAME.png and dismisses it with Enter; fails (naming WHAT) unless the
# dialog stays for another attempt, as after a failure (the success box ends the program).
# Returns once the dialog takes keys again (takes_keys), so the next key is not lost.
end_failed_run() {
    wait_until 120 box_over "$1" "$2" "$3" || fail "$5: no box ended the run"
    local box=$BOX
    wait_until 60 settled_picture "$box" "$4" || fail "$5: no picture of the box"
    press "$box" Return
    wait_until 60 _box_gone "$1" "$2" "$3" || fail "$5: the box stays"
    # The program may still be ending when the box is gone: a success box.
    wait_until 60 shows_focus "$3" "$4-dialog.png" || {
        kill -0 "$1" 2>/dev/null || fail "$5: the program ended after the box: a success box"
        fail "$5: after the box: the window shows no focused control"
    }
}
_box_gone() {
    ! box_over "$@"
}

# colour_count FILE COLOUR: how many pixels of the picture have the colour (as "#3584E4").
colour_count() {
    local count
    count=$(convert "$1" -format %c histogram:info:- 2>/dev/null | grep -i " $2 " |
        awk '{ sub(":", "", $1); print $1 }')
    echo "${count:-0}"
}

# offers_close WINDOW: true when the window's Motif hints leave the close function to the window
# manager (no hints, all functions, or the close function named), as GNOME's and openbox read them.
offers_close() {
    local hints
    hints=$(xprop -id "$1" _MOTIF_WM_HINTS 2>/dev/null) || return 1
    case "$hints" in
    *"not found"*) return 0 ;;
    esac
    local flags functions
    flags=$(echo "$hints" | sed -n 's/.*= *\([^,]*\),.*/\1/p')
    functions=$(echo "$hints" | sed -n 's/.*= *[^,]*, *\([^,]*\),.*/\1/p')
    [ -n "$flags" ] && [ -n "$functions" ] || return 1
    # Flag 1: the functions field counts. Function 1 means all but those named; 0x20 is close.
    ((flags & 1)) || return 0
    if ((functions & 1)); then
        ((!(functions & 0x20)))
    else
        ((functions & 0x20))
    fi
}

# close_window WINDOW: asks the window to close as a window manager's close button does.
close_window() {
    wmctrl -i -c "$1" || fail "wmctrl cannot close window $1"
}

# Adwaita draws the focused control of the active window with a blue ring, and none while the
# window is inactive or disabled (as during a handler's yield, when keys are dropped): a window
# that shows the ring again has finished handling what came before and takes keys.
focus_blue='#3584E4'
# shows_focus WINDOW NOW [BEFORE]: saves the window's picture as NOW; true when it shows the focus
# ring and, with BEFORE, differs from that picture.
shows_focus() {
    window_picture "$1" "$2" || return 1
    if [ -n "${3:-}" ] && cmp -s "$2" "$3"; then
        return 1
    fi
    [ "$(colour_count "$2" "$focus_blue")" -gt 100 ]
}

# takes_keys WINDOW PICTURE WHAT: waits until the window shows the focus ring (its picture saved
# as PICTURE), failing (naming WHAT) when it does not. A key pressed before is dropped when the
# program is still handling what came before: a window shown or a box just dismissed is on the
# screen before the program has given its controls back the keys (on a loaded machine, long
# before).
takes_keys() {
    wait_until 60 shows_focus "$1" "$2" || fail "$3: the window shows no focused control"
}
