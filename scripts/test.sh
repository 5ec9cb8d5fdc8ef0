#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test; then builds again
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test again. GUI tests run
# under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# -noreset: the shared server would reset whenever no test is connected, refusing the next
# test's connection meanwhile on a loaded machine.
# The tests run with a temporary folder of their own, which must be empty again afterwards:
# nothing a test creates may outlive it. It lies in the system's temporary folder, not in the
# checkout: some tests run a step as another user (nobody), who must reach their fixtures, and
# a checkout may lie where only its owner may enter (root's home is 0700).
scratches=()
trap 'rm -rf "${scratches[@]}"' EXIT
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DKIT_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  local scratch
  scratch=$(mktemp -d -t kit-tests.XXXXXX)
  scratches+=("$scratch")
  chmod 711 "$scratch" # others may pass through it, as through /tmp, but not list it
  (cd "$dir" && TMPDIR="$scratch" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
     ctest --output-on-failure --timeout 600 -j "$jobs")
  if [ -n "$(ls -A "$scratch")" ]; then
    echo "The tests of $dir left these behind in their temporary folder:"
    find "$scratch" -mindepth 1 | sort
    exit 1
  fi
}

run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/test-sanitize -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON

# Further checks a module brings (fuzz smoke runs and the like).
for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra"
done
echo "All tests passed."
