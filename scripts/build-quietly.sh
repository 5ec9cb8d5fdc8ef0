#!/usr/bin/env bash
# Builds a target of a CMake tree with Ninja, configuring the tree first when it is not yet
# configured (later, Ninja itself configures again when a CMake file changed). Says nothing when
# there was nothing to build, so that what the caller prints next stays in sight; the whole
# output shows when something was built, and when the build fails (status 1).
#
#   bash scripts/build-quietly.sh SOURCE_DIR BUILD_DIR TARGET [CMAKE_OPTION...]
#
# TARGET "all" builds everything; the options are given to the first configure.
set -uo pipefail
source_dir=$1
build_dir=$2
target=$3
shift 3

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! (
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$source_dir" -B "$build_dir" -G Ninja "$@" || exit 1
    fi
    cmake --build "$build_dir" --target "$target" -j "$(nproc)"
) >"$log" 2>&1; then
    cat "$log" >&2
    echo "build: building $target in $build_dir failed" >&2
    exit 1
fi
grep -qx 'ninja: no work to do.' "$log" || cat "$log"
exit 0
