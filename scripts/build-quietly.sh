#!/usr/bin/env bash
# Builds a target of a CMake tree with Ninja, configuring the tree first when it is not yet
# configured (later, Ninja itself configures again when a CMake file changed). The build's output
# goes to BUILD_DIR/build.log; what the caller prints next stays in sight: one line before a
# first build (it takes a while), one line when something was built, nothing when there was
# nothing to build; when the build fails, the whole log (status 1).
#
#   bash scripts/build-quietly.sh SOURCE_DIR BUILD_DIR TARGET [CMAKE_OPTION...]
#
# TARGET "all" builds everything; the options are given to the first configure.
set -uo pipefail
source_dir=$1
build_dir=$2
target=$3
shift 3

mkdir -p "$build_dir" || exit 1
log=$(cd "$build_dir" && pwd)/build.log
first=
[ -f "$build_dir/build.ninja" ] || first=1
[ -z "$first" ] || echo "build: configuring $build_dir and building $target (the first time takes a while)"
if ! (
    if [ -n "$first" ]; then
        cmake -S "$source_dir" -B "$build_dir" -G Ninja "$@" || exit 1
    fi
    cmake --build "$build_dir" --target "$target" -j "$(nproc)"
) >"$log" 2>&1; then
    cat "$log" >&2
    echo "build: building $target in $build_dir failed (the log: $log)" >&2
    exit 1
fi
grep -qx 'ninja: no work to do.' "$log" || echo "build: built $target in $build_dir (the log: $log)"
exit 0
