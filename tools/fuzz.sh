#!/usr/bin/env bash
# Runs the package fuzzer (tests/fuzz) for a while: first every kept regression input
# (tests/fuzz/regressions) once, then libFuzzer from the seed corpus, which is made on first use
# from small kvpack images (tests/fuzz/make-seeds.sh) and grows in BUILD/fuzz/corpus. A finding
# is saved in BUILD/fuzz/findings and fails the run; the last lines of libFuzzer's report tell
# how many inputs ran.
#   fuzz.sh BUILD SECONDS
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: fuzz.sh BUILD SECONDS}" && pwd)
seconds=${2:?usage: fuzz.sh BUILD SECONDS}
fuzzer="$build/fuzz/package_fuzzer"
[ -x "$fuzzer" ] || { echo "fuzz: $fuzzer is not built (make builds it where clang and libFuzzer are installed)" >&2; exit 1; }
corpus="$build/fuzz/corpus"
seeds="$build/fuzz/seeds"
findings="$build/fuzz/findings"
mkdir -p "$corpus" "$findings"
if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
  "$src/tests/fuzz/make-seeds.sh" "$build/bin" "$seeds"
fi
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
regressions=("$src"/tests/fuzz/regressions/*)
if [ -e "${regressions[0]}" ]; then
  echo "fuzz: ${#regressions[@]} regression inputs"
  "$fuzzer" "${regressions[@]}" 2>&1 | tail -n 3
fi
echo "fuzz: running for $seconds s"
log="$build/fuzz/last-run.log"
status=0
"$fuzzer" -max_total_time="$seconds" -dict="$src/tests/fuzz/package.dict" -max_len=262144 \
  -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$findings/" -print_final_stats=1 \
  "$corpus" "$seeds" >"$log" 2>&1 || status=$?
grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' "$log" || true
if [ $status -ne 0 ]; then
  echo "fuzz: a finding (exit $status); the input is in $findings:" >&2
  grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -20 >&2
  ls -t "$findings" | head -3 >&2
fi
exit $status
