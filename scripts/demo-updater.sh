#!/usr/bin/env bash
# Shows a whole update without a tester: a simulated ZQ-7100 on a pseudo-terminal is mapped as
# COM1, a sample "ZQ7APP.bin" is put in a scratch folder, and the updater starts there. Press
# "&Update..." (or Enter) and watch the transfer; the simulator paces the line like 115200 baud.
#
#   bash scripts/demo-updater.sh [path/to/updater]
#
# Needs a display (start it under xvfb-run when there is none). Builds the simulator when it
# is not built yet.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
updater=$(realpath "${1:-$root/build/release/updater/updater}")
[ -x "$updater" ] || { echo "demo: no updater program at $updater" >&2; exit 1; }

sim_build=$root/build/demo-sim
sim=$sim_build/tests/support/tester_sim/tester-sim
if [ ! -x "$sim" ]; then
    echo "demo: building the tester simulator"
    cmake -S "$root" -B "$sim_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$sim_build" --target tester-sim >/dev/null
fi

scratch=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/ports" "$scratch/tester"
head -c 131072 /dev/urandom >"$scratch/ZQ7APP.bin"
"$sim" --link "$scratch/ports/COM1" --mode xmodem --baud 115200 \
    --out "$scratch/tester/received.bin" &
sim_pid=$!
for _ in $(seq 100); do [ -L "$scratch/ports/COM1" ] && break; sleep 0.05; done

echo "demo: a simulated ZQ-7100 waits on COM1; the updater runs in $scratch"
echo "demo: choose COM1: and press \"Update...\"; the program ends after a successful update"
status=0
(cd "$scratch" && COMPORT_DIR="$scratch/ports" "$updater") || status=$?

if [ -f "$scratch/tester/received.bin" ]; then
    size=$(stat -c %s "$scratch/ZQ7APP.bin")
    if cmp -s -n "$size" "$scratch/ZQ7APP.bin" "$scratch/tester/received.bin"; then
        echo "demo: the simulated tester received the whole image"
    else
        echo "demo: the simulated tester received a different image" >&2
        status=1
    fi
fi
exit "$status"
