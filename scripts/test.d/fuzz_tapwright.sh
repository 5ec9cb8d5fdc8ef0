#!/usr/bin/env bash
# Short libFuzzer run of the macro compiler on the committed seed corpus; a crash, a leak or a
# sanitizer report fails the run. The fuzzer's output goes to a log file in the build folder
# (its progress lines run to thousands): only its summary is printed, and the log's tail when
# the run fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/fuzz
CC=clang CXX=clang++ bash scripts/build-quietly.sh . "$dir" fuzz_tapwright_compile \
  -DKIT_FUZZ=ON -DKIT_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Work on a copy so that the run never adds to the committed corpus.
corpus="$dir/fuzz_corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
cp tapwright/fuzz/corpus/* "$corpus"/
log="$dir/fuzz.log"
status=0
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$dir"/tapwright/fuzz/fuzz_tapwright_compile -max_total_time="${FUZZ_SECONDS:-45}" \
  -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
  -artifact_prefix="$dir/" "$corpus" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "fuzz: the macro compiler's fuzz run FAILED (status $status); its whole output: $log"
  exit 1
fi
# libFuzzer's closing line ("Done N runs in S second(s)") and its coverage at the end.
grep -E '^#[0-9]+[[:space:]]+DONE|^Done [0-9]+ runs' "$log" || true
echo "fuzz: no crash, leak or sanitizer report; the whole output: $log"
