#!/usr/bin/env bash
# make bench: measures packages against the floor nothing here can beat, and writes
# build/bench/report.md. Run by hand on a quiet machine; it is no test.
#   - payloads made here, the same bytes every time (bench/payloadgen.cpp): A (about 6,000 files,
#     350 MB, mixed like an application), M (4,000 files of 0.1 to 200 KB in 280 nested folders,
#     the size mix of an installed application), B (one file of 180 MB), S (1,000, 4,000,
#     16,000 and 100,000 small files), and an empty one; L (one file of 2.5 GiB) and S100000 are
#     made once and kept whatever the scale, and their packages kept while kvpack, the stub and
#     the runtime library are the same;
#   - extraction: the package driven through its pages under Wine (destination page's Next to the
#     final page, less the fixed 400 ms pause) versus the LZMA SDK's own 7z extractor, built from
#     the same sources with the same decoder, on the payload archive cut out of the same image,
#     under the same Wine, its listing written to a file (under Wine a write to NUL or a console
#     is slow, and would make the reference slower than it is); also 7zz x -mmt1 on this
#     machine, for reference;
#   - the benchmark checks itself: where the reference takes 3 s or more, its time as the driver
#     measures it must agree within 10% with the same program started from the shell as a whole
#     process (tools/wine-bench.sh run), its output to a file; else the benchmark fails with both;
#   - peak working set and peak private bytes of both;
#   - start-up: process start to the welcome page, versus a program that shows one window;
#   - the cost of one more file: the slopes of the time against the file count from S1000 to
#     S16000 and from S16000 to S100000, ours and the reference's, and whether ours stays flat;
#   - sizes of the stub (its sections and what each library adds to its code, by
#     bench/stub-sections.sh), the runtime archive and a package of an empty payload;
#   - kvpack build of A versus 7zz a with the same settings.
# Every Wine run is in a prefix of the benchmark's own (winebench-run/ARCH in the build), made anew
# at its start, never the tests' bench. S100000 adds some 5 s to make and 6 minutes to pack (once),
# and 2 to 5 minutes a run, with the disk (ours, the reference, 7zz, the reference from the
# shell).
# Every figure is the median of KV_BENCH_RUNS runs (default 5), ours and the reference in turn.
# KV_BENCH_SCALE (default 1) shrinks A and B for a quick look; KV_ARCHS picks the architecture.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
source "$src/tools/kvpack-fields.sh"
source "$src/bench/last-file.sh"
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
runs=${KV_BENCH_RUNS:-5}
scale=${KV_BENCH_SCALE:-1}
work="$build/bench"
payloads="$work/payloads"
mkdir -p "$work" "$payloads"

arch=
for candidate in ${KV_ARCHS:-x86 x64}; do
  if "$src/tools/wine-bench.sh" can-run "$candidate" >/dev/null; then
    arch=$candidate
    break
  fi
done
[ -n "$arch" ] || { echo "bench: this machine runs no Wine of ours" >&2; exit 1; }
case "$arch" in
  x86) winout="$build/win/out"; stub="$bin/kvsfx.exe" ;;
  x64) winout="$build/win64/out"; stub="$bin/x64/kvsfx.exe" ;;
esac
# A Wine prefix of the benchmark's own, made anew at its start (below, some 15 s): the tests'
# bench (winebench/ARCH) is shared with test runs, their server and whatever they leave running or
# written in the prefix, and the reference was once seen a quarter slower there than in a fresh
# prefix; and the benchmark's start, which ends every process of its prefix, ends no test's.
benchdir="$build/winebench-run/$arch"
bench() { "$src/tools/wine-bench.sh" "$@"; }
# Measured at their best: Wine says nothing during the runs.
export KV_WINEDEBUG=-all
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# field NAME: the value of NAME=... in a line on stdin.
field() { tr ' ' '\n' | sed -n "s/^$1=//p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

echo "bench: $arch, $runs runs per figure, payload scale $scale"

# Payloads, made once per scale (L and S100000, below, are kept whatever the scale).
stamp="$payloads/.made-2-$scale"
if [ ! -f "$stamp" ]; then
  rm -rf "$payloads"/{A,M,B,S1000,S4000,S16000,empty} "$payloads"/.made-2-*
  "$bin/payloadgen" app "$payloads/A" "$scale" >/dev/null
  "$bin/payloadgen" shaped "$payloads/M" >/dev/null
  "$bin/payloadgen" large "$payloads/B" "$scale" >/dev/null
  for n in 1000 4000 16000; do "$bin/payloadgen" small "$payloads/S$n" "$n" >/dev/null; done
  mkdir -p "$payloads/empty"
  touch "$stamp"
fi
# L, one file of 2.5 GiB that compresses well, is made once and kept whatever the scale.
if [ ! -f "$payloads/.made-L" ]; then
  rm -rf "$payloads/L"
  "$bin/payloadgen" huge "$payloads/L" >/dev/null
  touch "$payloads/.made-L"
fi
# So is S100000, 100,000 small files in some 850 folders (some 5 s to make, 6 minutes to pack).
if [ ! -f "$payloads/.made-S100000" ]; then
  rm -rf "$payloads/S100000"
  "$bin/payloadgen" small "$payloads/S100000" 100000 >/dev/null
  touch "$payloads/.made-S100000"
fi
names=(A M B S1000 S4000 S16000 S100000 L)

# The payload archive of an image, cut out where kvpack verify --json puts it.
slice() {  # slice IMAGE OUT.7z
  local at size
  read -r at size <<<"$(kvpack_fields "$bin/kvpack" verify "$1" payload.offset payload.size)"
  dd if="$1" of="$2" bs=1M iflag=skip_bytes,count_bytes skip="$at" count="$size" status=none
}

# kvpack against 7zz a alone with the settings kvpack gives it, on A.
echo "bench: building packages"
: >"$work/kvpack.times"
: >"$work/7zz-a.times"
for i in $(seq "$runs"); do
  rm -f "$work/A.exe" "$work/A-plain.7z"
  t0=$(now_ms)
  "$bin/kvpack" build --quiet --arch "$arch" --payload "$payloads/A" --out "$work/A.exe"
  t1=$(now_ms)
  (cd "$payloads/A" && 7zz a -t7z -bd -y -spd -mmt=2 -mx=9 -mqs=on -ms=256m "$work/A-plain.7z" -r . >/dev/null)
  t2=$(now_ms)
  echo $((t1 - t0)) >>"$work/kvpack.times"
  echo $((t2 - t1)) >>"$work/7zz-a.times"
done
rm -f "$work/A-plain.7z"
runtimeLib="$(dirname "$stub")/runtime/ZUDada.dll"
for name in "${names[@]:1}" empty; do
  # L's and S100000's packages are kept while kvpack, the stub and the runtime library are the
  # same (and the payload: a payload made anew is newer than the package).
  if { [ "$name" = L ] || [ "$name" = S100000 ]; } && [ "$work/$name.exe" -nt "$bin/kvpack" ] &&
     [ "$work/$name.exe" -nt "$stub" ] && [ "$work/$name.exe" -nt "$runtimeLib" ] &&
     [ "$work/$name.exe" -nt "$payloads/.made-$name" ]; then
    continue
  fi
  "$bin/kvpack" build --quiet --arch "$arch" --payload "$payloads/$name" --out "$work/$name.exe"
done
for name in "${names[@]}"; do slice "$work/$name.exe" "$work/$name.7z"; done

if [ -d "$benchdir" ]; then bench stop "$benchdir" >/dev/null 2>&1 || true; fi
rm -rf "$benchdir"
bench start "$benchdir" >/dev/null
# A window that stays for the whole run keeps Wine's desktop process alive (see trivial_window).
bench run "$benchdir" "$winout/trivial_window.exe" keep >/dev/null 2>&1 &
keeper=$!
sleep 3
out="$work/out"
driver="$winout/bench_driver.exe"
reference=$(windows_path "$winout/sdk7zdec.exe")

# One package run and one reference run, in turn, each into a fresh folder. While the package
# extracts, the driver looks at no window of it: it watches the last file from outside, and looks
# for the final page once that file is in place.
measure() {  # measure NAME
  local name=$1 i line last lastSize
  read -r last lastSize <<<"$(last_file "$work/$name.7z")"
  : >"$work/$name.ours"
  : >"$work/$name.reference"
  : >"$work/$name.native"
  for i in $(seq "$runs"); do
    # Each run starts with the disk quiet: what an earlier run left to write is written first.
    rm -rf "$out"
    sync
    line=$(bench run "$benchdir" "$driver" package "$(windows_path "$work/$name.exe")" \
           "$(windows_path "$out")" "$last" "$lastSize") ||
      { echo "bench: $name: our run failed: $line" >&2; exit 1; }
    echo "$line" >>"$work/$name.ours"
    rm -rf "$out"
    sync
    # L holds one file larger than the SDK's extractor can hold in memory on x86: 7zz x -mmt1
    # below is its reference.
    if [ "$name" != L ]; then
      line=$(bench run "$benchdir" "$driver" reference "$reference" "$(windows_path "$work/$name.7z")" \
             "$(windows_path "$out")") || { echo "bench: $name: reference run failed: $line" >&2; exit 1; }
      echo "$line" >>"$work/$name.reference"
    fi
    rm -rf "$out"
    sync
    mkdir -p "$out"
    local t0 t1
    t0=$(now_ms)
    7zz x -mmt1 -bd -y -o"$out" "$work/$name.7z" >/dev/null
    t1=$(now_ms)
    echo "extract_ms=$((t1 - t0))" >>"$work/$name.native"
  done
  rm -rf "$out"
  # The self-check: the reference started from the shell, where it takes a few seconds (L has no
  # run of the reference extractor to check: its reference is 7zz).
  : >"$work/$name.direct"
  [ -s "$work/$name.reference" ] || return 0
  local theirs
  theirs=$(field extract_ms <"$work/$name.reference" | median)
  # A Wine process started from the shell costs some 0.4 s more than one the driver starts (the
  # loader, the server connection, the system libraries), which would be a fifth of a 2 s run;
  # from 3 s on the two must agree within 10%.
  awk -v t="$theirs" 'BEGIN { exit !(t >= 3000) }' || return 0
  for i in $(seq "$runs"); do
    rm -rf "$out"
    sync
    mkdir -p "$out"
    t0=$(now_ms)
    (cd "$out" && bench run "$benchdir" "$winout/sdk7zdec.exe" x "$(windows_path "$work/$name.7z")" \
       >"$work/$name.direct-listing" 2>&1) || { echo "bench: $name: the reference failed from the shell" >&2; exit 1; }
    t1=$(now_ms)
    echo "extract_ms=$((t1 - t0))" >>"$work/$name.direct"
  done
  rm -rf "$out" "$work/$name.direct-listing"
}

for name in "${names[@]}"; do
  echo "bench: extracting $name"
  measure "$name"
done
echo "bench: start-up"
: >"$work/startup.ours"
: >"$work/startup.window"
for i in $(seq "$runs"); do
  rm -rf "$out"
  bench run "$benchdir" "$driver" package "$(windows_path "$work/empty.exe")" "$(windows_path "$out")" \
    - 0 >>"$work/startup.ours"
  bench run "$benchdir" "$driver" window "$(windows_path "$winout/trivial_window.exe")" \
    >>"$work/startup.window"
done
rm -rf "$out"
bench stop "$benchdir" >/dev/null
wait "$keeper" 2>/dev/null || true

# The report.
report="$work/report.md"
misses=()
miss() { misses+=("$1"); }
broken=()
{
  echo "# Benchmark report"
  echo
  echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); architecture: $arch; runs per figure: $runs (median); payload scale: $scale"
  echo "- machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
  echo "- Wine: $(/usr/lib/wine/wine64 --version 2>/dev/null || echo unknown); 7zz: $(7zz | sed -n '2p' | cut -c1-40)"
  echo "- reference: the LZMA SDK's 7z extractor (C/Util/7z) with the extractor's own decoder library, same Wine,"
  echo "  started by bench/bench_driver (CreateProcess, timed from the start to the process's end) with its listing"
  echo "  written to a file beside its destination; where it takes 3 s or more it was also started from the shell"
  echo "  (tools/wine-bench.sh run, its output to a file), and the two must agree within 10%"
  echo "- memory: a package's peak working set holds the windows and libraries of its pages (under Wine some 20 MiB"
  echo "  that a console program does not map); the target is checked on what the extraction adds to the working"
  echo "  set the process had on the destination page. Wine's private bytes are not the process's allocations"
  echo "  (the reference shows about 1.5 MiB while it holds a whole decoded block)."
  echo
  for name in "${names[@]}"; do
    files=$(find "$payloads/$name" -type f | wc -l)
    bytes=$(du -sb "$payloads/$name" | cut -f1)
    block=$(7zz l -slt "$work/$name.7z" | sed -n 's/^Block = //p' | sort -u | wc -l)
    ours=$(field extract_ms <"$work/$name.ours" | median)
    theirs=$(field extract_ms <"$work/$name.reference" | median)
    native=$(field extract_ms <"$work/$name.native" | median)
    ws=$(field peak_ws <"$work/$name.ours" | median)
    wsRef=$(field peak_ws <"$work/$name.reference" | median)
    before=$(field ws_before <"$work/$name.ours" | median)
    added=$(awk -v p="$ws" -v b="$before" 'BEGIN { printf "%.0f", p - b }')
    pb=$(field peak_private <"$work/$name.ours" | median)
    pbRef=$(field peak_private <"$work/$name.reference" | median)
    direct=$(field extract_ms <"$work/$name.direct" | median)
    # The memory bound: the largest sum of one block's coders' dictionaries ("LZMA2:26" is 2^26
    # bytes, "LZMA2:6m" 6 MiB, "LZMA:20" 2^20), plus 16 MiB, plus the archive's header, which a
    # package holds in memory while it extracts (with many files it is large).
    dictionaries=$(7zz l -slt "$work/$name.7z" | awk '
      /^Method = / { sum = 0
        for (i = 3; i <= NF; i++) if ($i ~ /^LZMA2?:/) { v = $i; sub(/^LZMA2?:/, "", v)
          if (v ~ /m$/) sum += v * 1048576; else if (v ~ /k$/) sum += v * 1024; else sum += 2 ^ v }
        if (sum > m) m = sum }
      END { printf "%.0f", m }')
    # The header as a reader holds it, decoded: every name in UTF-16 with its terminator, and 48
    # bytes an entry for its size, CRC, times, attributes and offsets (the SDK's extractor grows
    # by as much from one payload to another with more files).
    headers=$(7zz l -slt "$work/$name.7z" | awk '/^----------/ { listing = 1 }
      listing && /^Path = / { n++; units += length(substr($0, 8)) + 1 }
      END { printf "%.0f", 2 * units + 48 * n }')
    memoryTarget=$(( dictionaries + 16 * 1048576 + ${headers:-0} ))
    echo "## Payload $name: $files files, $(mib "$bytes") MiB, $block solid blocks"
    echo
    echo "| figure | ours | reference | ratio | target |"
    echo "|---|---|---|---|---|"
    tail=$(field last_to_final_ms <"$work/$name.ours" | median)
    # The targets: many files shaped like an application faster than the reference, small files
    # and one large file no slower; L against 7zz x -mmt1 on this machine (the SDK's extractor
    # cannot hold its block on x86).
    case "$name" in
      A | M) target=0.60 ;;
      B) target=1.00 ;;
      L) target=none; theirs=$native ;;
      *) target=1.00 ;;
    esac
    echo "| extraction (ms) | $ours | $theirs | $(ratio "$ours" "$theirs") | ≤ $target |"
    echo "| the last file in place to the final page (ms) | $tail | | | ≤ 600 |"
    if [ "$direct" != nan ]; then
      echo "| the reference started from the shell, output to a file (ms) | | $direct | $(ratio "$theirs" "$direct") | 0.90 to 1.10 |"
      awk -v r="$(ratio "$theirs" "$direct")" 'BEGIN { exit !(r < 0.90 || r > 1.10) }' &&
        broken+=("$name: the reference took $theirs ms in the benchmark but $direct ms started from the shell") || true
    fi
    echo "| peak working set (MiB) | $(mib "$ws") | $(mib "$wsRef") | $(ratio "$ws" "$wsRef") | |"
    echo "| peak working set added by the extraction (MiB) | $(mib "$added") | | | ≤ a block's dictionaries + 16 MiB + the decoded header's $(mib "${headers:-0}") MiB = $(mib "$memoryTarget") |"
    echo "| peak private bytes, as Wine counts them (MiB) | $(mib "$pb") | $(mib "$pbRef") | $(ratio "$pb" "$pbRef") | |"
    echo "| 7zz x -mmt1 on this machine (ms) | $native | | | |"
    echo
    if [ "$(ratio "$ours" "$theirs")" != n/a ] && [ "$target" != none ] &&
       awk -v r="$(ratio "$ours" "$theirs")" -v t="$target" 'BEGIN { exit !(r > t) }'; then
      miss "$name: extraction takes $(ratio "$ours" "$theirs")× the reference (target $target×)"
    fi
    awk -v w="$tail" 'BEGIN { exit !(w > 600) }' &&
      miss "$name: $tail ms from the last file in place to the final page (target 600)" || true
    awk -v w="$added" -v t="$memoryTarget" 'BEGIN { exit !(w > t) }' &&
      miss "$name: the extraction adds $(mib "$added") MiB to the working set, over a block's dictionaries + 16 MiB + the archive's decoded header ($(mib "$memoryTarget") MiB)" || true
    echo "$name $files $ours $theirs" >>"$work/perfile.$$"
  done
  startOurs=$(field startup_ms <"$work/startup.ours" | median)
  startWindow=$(field startup_ms <"$work/startup.window" | median)
  echo "## Start-up"
  echo
  echo "| figure | ours | one window | difference | target |"
  echo "|---|---|---|---|---|"
  echo "| process start to first page (ms) | $startOurs | $startWindow | $(awk -v a="$startOurs" -v b="$startWindow" 'BEGIN { printf "%.1f", a - b }') | ≤ +150 |"
  echo
  awk -v a="$startOurs" -v b="$startWindow" 'BEGIN { exit !(a - b > 150) }' &&
    miss "start-up: $(awk -v a="$startOurs" -v b="$startWindow" 'BEGIN { printf "%.0f", a - b }') ms over the one-window program (target 150)" || true
  stubBytes=$(stat -c %s "$stub")
  runtimeBytes=$(kvpack_fields "$bin/kvpack" verify "$work/empty.exe" runtime.size)
  emptyBytes=$(stat -c %s "$work/empty.exe")
  echo "## Sizes"
  echo
  echo "| part | bytes | target |"
  echo "|---|---|---|"
  echo "| stub ($arch) | $stubBytes | ≤ 65536 |"
  echo "| runtime archive | $runtimeBytes | as small as its contents allow |"
  echo "| package of an empty payload | $emptyBytes | |"
  echo
  # The stub's sections and what each library adds to them (from its link map).
  "$src/bench/stub-sections.sh" "$build" "$arch" | sed 's/^### /### The stub, /' ||
    echo "(bench/stub-sections.sh failed)"
  [ "$stubBytes" -le 65536 ] || miss "stub: $stubBytes bytes (target 65536)"
  kv=$(median <"$work/kvpack.times")
  sz=$(median <"$work/7zz-a.times")
  echo "## Building A"
  echo
  echo "| figure | kvpack build | 7zz a alone | ratio | target |"
  echo "|---|---|---|---|---|"
  echo "| time (ms) | $kv | $sz | $(ratio "$kv" "$sz") | ≤ 1.05 |"
  echo
  awk -v r="$(ratio "$kv" "$sz")" 'BEGIN { exit !(r > 1.05) }' &&
    miss "kvpack build: $(ratio "$kv" "$sz")× 7zz a alone (target 1.05×)" || true
  # The cost of one more file: the slopes of time against file count from S1000 to S16000 and
  # from S16000 to S100000 ("ours reference difference" per span). Ours must stay flat: the second
  # slope within 10% of the first.
  slope() {  # slope FROM TO
    awk -v a="$1" -v b="$2" '$1 == a { n1 = $2; o1 = $3; r1 = $4 } $1 == b { n2 = $2; o2 = $3; r2 = $4 }
      END { printf "%.3f %.3f %.3f", (o2 - o1) / (n2 - n1), (r2 - r1) / (n2 - n1), (o2 - o1 - r2 + r1) / (n2 - n1) }' "$work/perfile.$$"
  }
  read -r slopeOurs slopeTheirs slopeGap <<<"$(slope S1000 S16000)"
  read -r slopeOurs2 slopeTheirs2 slopeGap2 <<<"$(slope S16000 S100000)"
  rm -f "$work/perfile.$$"
  flat=$(awk -v a="$slopeOurs" -v b="$slopeOurs2" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "n/a" }')
  echo "## Cost per file"
  echo
  echo "| figure | ours | reference | difference | target |"
  echo "|---|---|---|---|---|"
  echo "| slope of the extraction time from S1000 to S16000 (ms per file) | $slopeOurs | $slopeTheirs | $slopeGap | ≤ +0.03 |"
  echo "| slope of the extraction time from S16000 to S100000 (ms per file) | $slopeOurs2 | $slopeTheirs2 | $slopeGap2 | ≤ +0.03 |"
  echo "| our second slope against our first | $flat | | | 0.90 to 1.10 |"
  echo
  awk -v g="$slopeGap" 'BEGIN { exit !(g > 0.03) }' &&
    miss "a file costs $slopeGap ms more than it costs the reference from S1000 to S16000 (target 0.03)" || true
  awk -v g="$slopeGap2" 'BEGIN { exit !(g > 0.03) }' &&
    miss "a file costs $slopeGap2 ms more than it costs the reference from S16000 to S100000 (target 0.03)" || true
  awk -v r="$flat" 'BEGIN { exit !(r == "n/a" || r < 0.90 || r > 1.10) }' &&
    miss "a file costs $slopeOurs2 ms from S16000 to S100000 against $slopeOurs ms from S1000 to S16000 ($flat×; the cost per file must stay flat, within 10%)" || true
  if [ ${#broken[@]} -gt 0 ]; then
    echo "## The benchmark does not hold"
    echo
    for line in "${broken[@]}"; do echo "- $line"; done
    echo
  fi
  echo "## Figures that miss their target"
  echo
  if [ ${#misses[@]} -eq 0 ]; then
    echo "None."
  else
    for line in "${misses[@]}"; do echo "- $line"; done
  fi
} >"$report"
cat "$report"
# A reference that does not agree with itself makes every ratio above worthless.
[ ${#broken[@]} -eq 0 ] || { echo "bench: the reference's times do not agree; see $report" >&2; exit 1; }
