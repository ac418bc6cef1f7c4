#!/usr/bin/env bash
# Stress run of the test bench's program starts (by hand, never part of make test): STARTS starts
# of a small test program through the bench (tools/wine-bench.sh run), in two streams per
# architecture, under each Wine the machine runs, while the Windows tests run again and again
# beside them at -j 4. A built tree whose tests have run once (make test) is needed.
# Prints, per architecture, the starts, the failures (with what Wine said) and the starts the
# bench made once more, with their reasons; and the tests of the busy suite that failed.
# Exits 0 only when no start failed and every repeated start gave its reason.
#   stress-starts.sh BUILD [STARTS]     STARTS per architecture, 20000 by default
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: stress-starts.sh BUILD [STARTS]}" && pwd)
starts=${2:-20000}
work="$build/stress"
rm -rf "$work"
mkdir -p "$work"

archs=()
while read -r arch verdict reason; do
  case "$verdict" in
    run) archs+=("$arch") ;;
    *) echo "stress: $arch left out: $reason" ;;
  esac
done < <("$src/tools/wine-bench.sh" archs)
[ ${#archs[@]} -gt 0 ] || { echo "stress: this machine runs no Wine of ours" >&2; exit 1; }

winout_of() { case "$1" in x86) echo "$build/win/out" ;; x64) echo "$build/win64/out" ;; esac; }
# The program started: a test program of the pure rules, one table of cases.
program=wizard_text_test.exe
filter='--gtest_filter=Cases/MakeFullPathTest.*'

for arch in "${archs[@]}"; do
  bench="$build/winebench/$arch"
  "$src/tools/wine-bench.sh" start "$bench" || exit 1
  rm -f "$bench/repeated-starts.log"
  (cd "$build" && ctest -R "^$arch\\.testdata\\.make\$" >/dev/null) || { echo "stress: no test data for $arch" >&2; exit 1; }
done

# The busy suite: every Windows test of the architectures run, four at a time on the bench
# already started (its start and stop fixtures left out, so that they do not stop the servers
# under the starts), again and again until the starts are done.
labels=$(IFS='|'; echo "${archs[*]}")
(
  round=0
  while [ ! -e "$work/done" ]; do
    round=$((round + 1))
    (cd "$build" && ctest -j 4 -FA '.*' -L "^($labels)\$" -E 'winebench|testdata|campaign' \
       --timeout 300 >"$work/suite-$round.log" 2>&1)
  done
) &
suite=$!

# stream ARCH N ID: N starts, one after another; a line per failure into failures-ARCH-ID.
stream() {
  local arch=$1 n=$2 id=$3 i rc output
  local exe
  exe="$(winout_of "$arch")/$program"
  : >"$work/failures-$arch-$id"
  for i in $(seq 1 "$n"); do
    output=$("$src/tools/wine-bench.sh" run "$build/winebench/$arch" "$exe" "$filter" 2>&1)
    rc=$?
    if [ $rc -ne 0 ] || ! grep -q '^\[  PASSED  \]' <<<"$output"; then
      printf 'start %s: exit code %s: %s\n' "$i" "$rc" "$(grep 'wine-bench:' <<<"$output" | tr '\n' ' ')" \
        >>"$work/failures-$arch-$id"
    fi
  done
}

started=$(date +%s)
pids=()
for arch in "${archs[@]}"; do
  stream "$arch" $((starts / 2)) 1 &
  pids+=($!)
  stream "$arch" $((starts - starts / 2)) 2 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
touch "$work/done"
wait "$suite"
elapsed=$(( $(date +%s) - started ))

status=0
echo "stress: $starts starts of $program per architecture beside the Windows tests at -j 4, $elapsed s"
for arch in "${archs[@]}"; do
  bench="$build/winebench/$arch"
  failures=$(cat "$work"/failures-"$arch"-* | wc -l)
  repeated=$(grep -c "$program" "$bench/repeated-starts.log" 2>/dev/null)
  others=$(grep -vc "$program" "$bench/repeated-starts.log" 2>/dev/null)
  echo "stress: $arch: $starts starts, ${failures} failed, ${repeated:-0} started once more (and ${others:-0} starts of the suite's programs)"
  cat "$work"/failures-"$arch"-* | sed 's/^/stress:   failed /'
  sed 's/^/stress:   once more: /' "$bench/repeated-starts.log" 2>/dev/null
  [ "$failures" -eq 0 ] || status=1
  if grep -v 'Wine.s messages: ' "$bench/repeated-starts.log" 2>/dev/null | grep -q .; then status=1; fi
  (cd "$build" && ctest -R "^$arch\\.testdata\\.release\$" >/dev/null)
  "$src/tools/wine-bench.sh" stop "$bench"
done
rounds=$(ls "$work"/suite-*.log | wc -l)
failedTests=$(grep -h -E '^[[:space:]]*[0-9]+ - ' "$work"/suite-*.log | grep -v '(Skipped)' | sort | uniq -c)
echo "stress: the busy suite ran $rounds times; its failed tests (count, name):"
if [ -n "$failedTests" ]; then echo "$failedTests" | sed 's/^/stress:   /'; else echo "stress:   none"; fi
exit $status
