#!/usr/bin/env bash
# Installs what is missing, builds the kit and starts its main program, the updater, in the folder
# this script is called from (the updater sends the image files it finds there).
# With no tester attached (COMPORT_DIR unset and no USB or ACM serial adapter present) it starts a
# demonstration instead: a simulated tester on a pseudo-terminal as COM1 and a sample image.
set -euo pipefail
here=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF
cmake --build "$root/build/release" -j "$(nproc)"
updater=$root/build/release/updater/updater

launch=()
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting the updater under a virtual X server (Xvfb)."
  launch=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi

if [ -z "${COMPORT_DIR:-}" ] && ! compgen -G "/dev/ttyUSB*" >/dev/null &&
   ! compgen -G "/dev/ttyACM*" >/dev/null; then
  echo "No tester attached: starting the demonstration with a simulated tester on COM1."
  exec "${launch[@]}" bash "$root/scripts/demo-updater.sh" "$updater"
fi
cd "$here"
exec "${launch[@]}" "$updater"
