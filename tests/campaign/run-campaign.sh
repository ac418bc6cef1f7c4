#!/usr/bin/env bash
# The damage campaign: a package of a few hundred KB with nested folders, built by kvpack, then
# run under Wine in damaged copies, each in a fresh folder with a fresh temporary folder, driven
# through its windows by tests/campaign/campaign_driver:
#   - cut at every 4 KiB and at each boundary of the layout, one byte before, at and after it
#     (image end, package header end = payload start, payload end = runtime archive start,
#     end of the file);
#   - single-bit flips at seeded positions in the package data: header, payload and runtime
#     archive (the stub's own code is Windows' business).
# Every run must end in an outcome the package documents (the exit code with its messages), with
# no "Unexpected error in package code" or "in script" box, within the run limit, with its
# temporary folder empty and nothing written beside its destination; a run that installs must
# give the files the intact image gives, or, where a flip changed what the archive says, the files
# 7zz extracts from the damaged archive.
# Prints a table of outcomes (exit code, messages, count) and the slowest run.
#   run-campaign.sh BUILD ARCH|auto full|slice [--bench-running]
#     full: 2,000 flips and every cut (make campaign); slice: about 40 cases of every kind
#     (make test, with the bench started by the test fixture)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
usage='usage: run-campaign.sh BUILD ARCH|auto full|slice [--bench-running]'
build=$(cd "${1:?$usage}" && pwd)
arch=${2:?$usage}
if [ "$arch" = auto ]; then
  arch=
  for candidate in ${KV_ARCHS:-x86 x64}; do
    if "$src/tools/wine-bench.sh" can-run "$candidate" >/dev/null; then arch=$candidate; break; fi
  done
  [ -n "$arch" ] || { echo "campaign: this machine runs no Wine of ours" >&2; exit 1; }
fi
mode=${3:?$usage}
running=${4:-}
bin="$build/bin"
case "$arch" in
  x86) winout="$build/win/out"; stub="$bin/kvsfx.exe" ;;
  x64) winout="$build/win64/out"; stub="$bin/x64/kvsfx.exe" ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
case "$mode" in full | slice) ;; *) echo "$usage" >&2; exit 2 ;; esac
benchdir="$build/winebench/$arch"
work="$build/campaign/$arch-$mode"
rm -rf "$work"
mkdir -p "$work"
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# The payload: nested folders, text, incompressible data, an empty file, a read-only file, times.
noise() {  # noise SEED BYTES
  LC_ALL=C awk -v s="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; i++) { s = (s * 16807) % 2147483647;
    printf "%c", int(s / 128) % 256 } }'
}
payload="$work/payload"
mkdir -p "$payload/App/bin" "$payload/App/data/deep/er" "$payload/Docs" "$payload/empty folder"
for i in 1 2 3 4 5 6; do printf 'line %s of a text file\r\n' $(seq 1 $((i * 40))) >"$payload/Docs/page$i.txt"; done
noise 11 120000 >"$payload/App/bin/tool.bin"
noise 12 90000 >"$payload/App/data/deep/er/blob.dat"
noise 13 40000 >"$payload/App/data/small.dat"
: >"$payload/App/empty.txt"
printf 'read me\r\n' >"$payload/README.txt"
find "$payload" -type f -exec touch -d '2021-03-04 05:06:07 UTC' {} +
chmod a-w "$payload/README.txt"
image="$work/package.exe"
"$bin/kvpack" build --quiet --arch "$arch" --stub "$stub" --payload "$payload" --out "$image" \
  --title "Campaign Package" >/dev/null
chmod -R u+w "$payload"
source "$(dirname "$0")/../../tools/kvpack-fields.sh"
read -r end payloadStart payloadSize runtimeSize <<<"$(kvpack_fields "$bin/kvpack" verify "$image" \
  stub.size payload.offset payload.size runtime.size)"
size=$(stat -c %s "$image")
payloadEnd=$((payloadStart + payloadSize))
[ $((payloadEnd + runtimeSize)) -eq "$size" ] || { echo "campaign: unexpected layout of $image" >&2; exit 1; }

# The cases.
cases="$work/cases.txt"
seeded() {  # seeded SEED COUNT LOW HIGH: COUNT positions in [LOW, HIGH), repeatable
  awk -v s="$1" -v n="$2" -v lo="$3" -v hi="$4" 'BEGIN { for (i = 0; i < n; i++) {
    s = (s * 48271) % 2147483647; print lo + s % (hi - lo), s % 8 } }'
}
{
  echo intact
  for b in "$end" "$payloadStart" "$payloadEnd" "$size"; do
    for d in -1 0 1; do
      cut=$((b + d))
      [ "$cut" -lt "$size" ] && [ "$cut" -gt 0 ] && echo "cut $cut"
    done
  done
  if [ "$mode" = full ]; then
    for ((cut = 4096; cut < size; cut += 4096)); do echo "cut $cut"; done
    seeded 7 64 "$end" "$payloadStart" | while read -r at bit; do echo "flip $at $bit"; done
    seeded 8 1436 "$payloadStart" "$payloadEnd" | while read -r at bit; do echo "flip $at $bit"; done
    seeded 9 500 "$payloadEnd" "$size" | while read -r at bit; do echo "flip $at $bit"; done
  else
    for ((cut = 8192; cut < size; cut += size / 6)); do echo "cut $cut"; done
    seeded 7 8 "$end" "$payloadStart" | while read -r at bit; do echo "flip $at $bit"; done
    seeded 8 10 "$payloadStart" "$payloadEnd" | while read -r at bit; do echo "flip $at $bit"; done
    seeded 9 6 "$payloadEnd" "$size" | while read -r at bit; do echo "flip $at $bit"; done
  fi
} | awk '!seen[$0]++' >"$cases"
total=$(wc -l <"$cases")
echo "campaign: $arch, $mode: $total cases over a $size-byte image (stub $end, payload $payloadSize, runtime $runtimeSize bytes)"

bench() { "$src/tools/wine-bench.sh" "$@"; }
[ "$running" = --bench-running ] || bench start "$benchdir" >/dev/null
results="$work/results.txt"
status=0
# Wine adds a line of its own for an image it cannot start; only the driver's lines count.
bench run "$benchdir" "$winout/campaign_driver.exe" "$(windows_path "$image")" \
  "$(windows_path "$work/sandbox")" "$(windows_path "$cases")" 60 >"$work/driver.log" || status=$?
tr -d '\r' <"$work/driver.log" | grep '^case=' >"$results" || true
[ "$running" = --bench-running ] || bench stop "$benchdir" >/dev/null
if [ "$status" -ne 0 ] || [ "$(wc -l <"$results")" -ne "$total" ]; then
  echo "campaign: the driver stopped after $(wc -l <"$results") of $total cases (exit $status)" >&2
  exit 1
fi

# What the package documents: each outcome as its exit code and the messages the user saw.
corrupted='Package integrity check failed: the package has been truncated or corrupted, and it will close. Please try to obtain a valid copy.'
fatal='Fatal Error / '
archiveTexts='Memory error while decompressing archive|CRC error: corrupted archive|Archive format not supported|Unknown error|Unexpected end of file|Error while unpacking archive|Unexpected error in archive|Invalid or corrupted archive'
documented() {  # documented EXIT MESSAGES: the outcome's name, or nothing
  local code=$1 messages=$2
  case "$code" in
    0) [ -z "$messages" ] && echo "installed" ;;
    1) grep -Eq "^(((This package holds a file name that cannot be extracted safely: [^|]*|Cannot (open file for writing|write data to file): [^|]*|$archiveTexts) \| )+)An unexpected error occurred while unpacking file\(s\)\. Error code: -?[0-9]+$" <<<"$messages" &&
         echo "extraction failed" ;;
    3) [ "$messages" = "$corrupted" ] && echo "incomplete package" ;;
    # Where no place took the runtime folder, a line per place tried follows.
    -1) grep -Eq "^${fatal}Cannot create temporary folder: the program will exit\.( /  / [^|]+)?$" <<<"$messages" &&
         echo "no runtime folder" ;;
    -2) grep -Eq "^(Duplicate file found while unpacking data \| )?${fatal}Cannot create temporary runtime: the program will exit\.$" <<<"$messages" &&
         echo "runtime not written" ;;
    -3) [ "$messages" = "${fatal}This program has got corrupted internal data: it will exit. Please obtain a new copy." ] &&
         echo "damaged package data" ;;
    2989) [ "$messages" = "(the package could not be started)" ] && echo "not a program" ;;
  esac
  return 0
}

failures=0
fail() { echo "FAIL case $1: $2"; failures=$((failures + 1)); }
: >"$work/outcomes.txt"
slowest=0
slowestCase=
while IFS= read -r line; do
  n=$(sed -n 's/^case=\([0-9]*\) .*/\1/p' <<<"$line")
  code=$(sed -n 's/.* exit=\(-\{0,1\}[0-9]*\) .*/\1/p' <<<"$line")
  ms=$(sed -n 's/.* ms=\([0-9]*\) .*/\1/p' <<<"$line")
  messages=$(sed -n 's/.* messages=//p' <<<"$line")
  what=$(sed -n "${n}p" "$cases")
  [ "$ms" -gt "$slowest" ] && { slowest=$ms; slowestCase="$n ($what)"; }
  grep -q ' hang=1 ' <<<"$line" && fail "$n ($what)" "no end within the run limit"
  grep -q ' temp=left ' <<<"$line" && fail "$n ($what)" "the temporary folder is not empty"
  grep -q ' outside=none ' <<<"$line" || fail "$n ($what)" "written beside the destination: $(sed -n 's/.* outside=\(.*\) listing=.*/\1/p' <<<"$line")"
  # The safety nets' boxes; "Unexpected error in archive" is the archive's own text for result 16.
  grep -Eq 'Unexpected error in (package code|script)' <<<"$messages" &&
    fail "$n ($what)" "an exception reached the user: $messages"
  name=$(documented "$code" "$messages")
  if [ -z "$name" ]; then
    fail "$n ($what)" "exit $code with messages not documented for it: ${messages:-(none)}"
    name="UNDOCUMENTED"
  fi
  if [ "$n" = 1 ] && [ "$name" != installed ]; then fail "1 (intact)" "the intact image does not install"; fi
  # The system refuses to start a program whose own sections are cut; only such a cut may do that.
  if [ "$name" = "not a program" ] && ! { [ "${what%% *}" = cut ] && [ "${what#cut }" -lt "$end" ]; }; then
    fail "$n ($what)" "the system did not start the package, though its program is whole"
  fi
  if grep -q ' listing=differs ' <<<"$line"; then
    # The flip changed what the archive says: the files must be those 7zz reads from the damaged
    # payload archive.
    kept="$work/sandbox/$n"
    mkdir -p "$kept/7zz"
    tail -c +$((payloadStart + 1)) "$kept/package.exe" >"$kept/payload.7z"
    if 7zz x -bd -y -o"$kept/7zz" "$kept/payload.7z" >/dev/null 2>&1 && diff -r "$kept/7zz" "$kept/dest" >/dev/null; then
      name="installed as the damaged archive says"
    else
      fail "$n ($what)" "installed files that neither the intact nor the damaged archive holds"
    fi
  fi
  printf '%s\t%s\t%s\n' "$code" "$name" "$(sed -E 's/: [A-Z]:\\[^|]*/: PATH/g; s/Error code: -?[0-9]+/Error code: N/; s/ \| / ; then /g' <<<"$messages")" >>"$work/outcomes.txt"
done <"$results"

echo
echo "| exit | outcome | messages | runs |"
echo "|---|---|---|---|"
sort "$work/outcomes.txt" | uniq -c | sort -rn | while read -r count rest; do
  IFS=$'\t' read -r code name messages <<<"$rest"
  echo "| $code | $name | ${messages:-(none)} | $count |"
done
echo
echo "slowest run: case $slowestCase, $slowest ms"
echo "$total cases, $failures failures"
[ "$failures" -eq 0 ]
