#!/usr/bin/env bash
# Installs what is missing, builds the kit and starts its main program, the updater.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF
cmake --build build/release -j "$(nproc)"

updater=build/release/updater/updater
if [ ! -x "$updater" ]; then
  echo "Built the kit; the updater program is not part of this build yet."
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting the updater under a virtual X server (Xvfb)."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$updater" "$@"
fi
exec "$updater" "$@"
