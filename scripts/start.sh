#!/usr/bin/env bash
# Installs what is missing, builds the kit and starts its main program, the updater, in the folder
# this script is called from (the updater sends the image files it finds there).
#
# - On a display, with a tester attached (COMPORT_DIR set, or a USB or ACM serial adapter present):
#   the updater itself, after a line on the folder it looks for images in and the ports it offers.
# - On a display, with no tester: the demonstration (scripts/demo-updater.sh), a simulated tester
#   on COM1 and a sample image; the user presses "Update...". Built-in ports (/dev/ttyS*) are not
#   looked for (every PC has them, mostly with nothing attached): it says how to start the updater
#   itself for a tester on one.
# - With no display: nobody could use the updater's window, so the demonstration drives itself on
#   a virtual X server, saves pictures of the dialog, and ends with its verdict (status 0 or 1).
# With COMPORT_DIR unset it first lists the serial adapters found and how to map one as COMn
# (scripts/serial-adapters.sh).
#
# KIT_BUILD_DIR: an already built tree of this project (configured with its tests, for the tester
#   simulator) whose programs are used as they are; nothing is built. The kit's own tests use it.
# KIT_DEV_DIR: test seam, the folder searched for serial adapters instead of /dev.
set -euo pipefail
here=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
# Everything is built before anything else is printed, so that what the script goes on to do, and
# how to use it, stays in sight below the build's lines.
if [ -n "${KIT_BUILD_DIR:-}" ]; then
  build=$(realpath "$KIT_BUILD_DIR")
  sim=$build/tests/support/tester_sim/tester-sim
else
  build=$root/build/release
  sim=
  bash "$root/scripts/build-quietly.sh" "$root" "$build" all \
    -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF
fi
updater=$build/updater/updater
[ -x "$updater" ] || { echo "start: no updater program at $updater" >&2; exit 1; }

tester=
adapters=
if [ -n "${COMPORT_DIR:-}" ]; then
  tester="COMPORT_DIR is set"
elif adapters=$(bash "$root/scripts/serial-adapters.sh"); then
  tester="a serial adapter is present"
fi
no_display=
[ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || no_display=1
if [ -n "$no_display" ] || [ -z "$tester" ]; then
  # The demonstration's simulated tester.
  [ -n "$sim" ] || sim=$(bash "$root/scripts/build-demo-sim.sh")
fi

[ -z "$adapters" ] || echo "$adapters"
if [ -n "$no_display" ]; then
  if [ -n "$tester" ]; then
    echo "No display: the updater needs one to update a tester ($tester); start it from a"
    echo "desktop session (or ssh -X). Showing the demonstration with a simulated tester instead."
  fi
  echo "No display: the demonstration runs by itself on a virtual X server (Xvfb)."
  exec bash "$root/scripts/demo-updater.sh" "$updater" "$sim"
fi

if [ -z "$tester" ]; then
  echo "No tester attached: starting the demonstration with a simulated tester on COM1."
  echo "(Built-in serial ports are not looked for: for a tester on one, COM1: being /dev/ttyS0,"
  echo "start the updater itself in the folder of the images: $updater)"
  exec bash "$root/scripts/demo-updater.sh" "$updater" "$sim"
fi
# The COM ports mapped in the folder $1, as "COM3: /dev/ttyUSB0, ...", in the order of their numbers.
mapped_ports() {
  local link name ports=()
  for link in "$1"/COM*; do
    name=${link##*/}
    [[ $name =~ ^COM[0-9]+$ ]] || continue
    if [ -L "$link" ]; then
      ports+=("$name: $(readlink "$link")")
    else
      ports+=("$name: $link")
    fi
  done
  [ ${#ports[@]} -gt 0 ] || { echo "none (it holds no link COMn, so no port opens)"; return; }
  printf '%s\n' "${ports[@]}" | sort -k1.4n | paste -sd, - | sed 's/,/, /g'
}
echo "Starting the updater in $here, where it looks for the image files to send."
if [ -n "${COMPORT_DIR:-}" ]; then
  echo "Its COM ports are those mapped in COMPORT_DIR ($COMPORT_DIR): $(mapped_ports "$COMPORT_DIR")."
else
  echo "Its COM1: is /dev/ttyS0, COM2: /dev/ttyS1 and so on: map an adapter as shown above to use it."
fi
cd "$here"
exec "$updater"
