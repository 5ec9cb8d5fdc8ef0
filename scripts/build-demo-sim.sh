#!/usr/bin/env bash
# Builds the tester simulator that plays the tester in the demonstration into build/demo-sim,
# where it is not up to date, and prints the program's path (the build's lines go to standard
# error, so that the caller can take the path).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sim_build=$root/build/demo-sim
bash "$root/scripts/build-quietly.sh" "$root" "$sim_build" tester-sim \
    -DCMAKE_BUILD_TYPE=Release >&2
echo "$sim_build/tests/support/tester_sim/tester-sim"
