#!/usr/bin/env bash
# Short libFuzzer run of the macro compiler on the committed seed corpus; a crash, a leak or a
# sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DKIT_FUZZ=ON -DKIT_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" --target fuzz_tapwright_compile

# Work on a copy so that the run never adds to the committed corpus.
corpus="$dir/fuzz_corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
cp tapwright/fuzz/corpus/* "$corpus"/
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$dir"/tapwright/fuzz/fuzz_tapwright_compile -max_total_time="${FUZZ_SECONDS:-45}" \
  -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -artifact_prefix="$dir/" "$corpus"
