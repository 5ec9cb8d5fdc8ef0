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
# nothing a test creates may outlive it.
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DKIT_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  local scratch="$PWD/$dir/test-tmp"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  (cd "$dir" && TMPDIR="$scratch" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
     ctest --output-on-failure --timeout 600 -j "$jobs")
  if [ -n "$(ls -A "$scratch")" ]; then
    echo "The tests left these behind in their temporary folder $scratch:"
    ls -lA "$scratch"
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
