#!/usr/bin/env bash
# The system calls one more file costs, ours against the reference (by hand, never a test): the
# benchmark's payloads S1000 and S4000 (make bench makes them) extracted once each by the package
# driven through its pages and once each by the LZMA SDK's own 7z extractor, under strace; the
# extracting thread's calls are counted by name, and the difference between the two payloads,
# divided by the 3,000 files between them, is what one file costs; all threads of the extracting
# process count (for the package, its decoder thread too). Calls to the wineserver show as a
# write of a request and a read of its reply (and signal-mask changes around them): reads and
# writes are counted apart by what they go to, "server" (a pipe or socket: the wineserver's
# requests, replies and handed-over descriptors) or "file"; "server requests" is the writes to it.
#   count-syscalls.sh BUILD
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
source "$src/bench/last-file.sh"
build=$(cd "${1:-build}" && pwd)
command -v strace >/dev/null || { echo "count-syscalls: strace is needed (Debian package strace)" >&2; exit 1; }
arch=
for candidate in ${KV_ARCHS:-x86 x64}; do
  if "$src/tools/wine-bench.sh" can-run "$candidate" >/dev/null; then arch=$candidate; break; fi
done
[ -n "$arch" ] || { echo "count-syscalls: this machine runs no Wine of ours" >&2; exit 1; }
case "$arch" in x86) winout="$build/win/out" ;; x64) winout="$build/win64/out" ;; esac
work="$build/bench"
benchdir="$build/winebench/$arch"
for n in 1000 4000; do
  [ -f "$work/S$n.exe" ] && [ -f "$work/S$n.7z" ] || { echo "count-syscalls: run make bench first (no $work/S$n.exe)" >&2; exit 1; }
done
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }
export KV_WINEDEBUG=-all
"$src/tools/wine-bench.sh" start "$benchdir" >/dev/null
trace="$work/strace"
out="$work/out"

# trace NAME PATTERN COMMAND...: one run under strace; the calls of the process whose program
# execve'd with PATTERN in its arguments, all its threads, counted by name into $trace/NAME.
trace() {
  local name=$1 pattern=$2
  shift 2
  rm -rf "$out"
  mkdir -p "$out" "$trace"
  (cd "$out" && strace -f -y -qq -s 64 -o "$trace/$name.log" "$@" >"$trace/$name.out" 2>&1) ||
    { echo "count-syscalls: the $name run failed:" >&2; cat "$trace/$name.out" >&2; exit 1; }
  python3 - "$trace/$name.log" "$pattern" >"$trace/$name.counts" <<'PY'
import collections, re, sys
log, pattern = sys.argv[1], sys.argv[2]
process = {}   # thread -> its process leader
chosen = None
counts = collections.Counter()
for line in open(log, errors='replace'):
    m = re.match(r'(\d+) +([a-z_0-9]+)\((.*)', line)
    if not m:
        continue
    tid, call, rest = int(m.group(1)), m.group(2), m.group(3)
    leader = process.setdefault(tid, tid)
    if call == 'execve' and pattern in rest:
        chosen = leader
    if call in ('clone', 'clone3') and 'CLONE_THREAD' in rest:
        child = re.search(r'= (\d+)$', line.strip())
        if child:
            process[int(child.group(1))] = leader
    if leader != chosen:
        continue
    target = re.match(r'\d+<(pipe|socket):', rest)
    if call in ('read', 'write', 'writev', 'readv', 'recvmsg', 'sendmsg', 'pread64', 'pwrite64'):
        call += ':server' if target else ':file'
    counts[call] += 1
    if call in ('write:server', 'writev:server'):
        counts['server-requests'] += 1
for call, n in counts.items():
    print(call, n)
PY
}
for n in 1000 4000; do
  read -r last lastSize <<<"$(last_file "$work/S$n.7z")"
  trace "ours-$n" "S$n.exe" "$src/tools/wine-bench.sh" run "$benchdir" "$winout/bench_driver.exe" \
    package "$(windows_path "$work/S$n.exe")" "$(windows_path "$out")" "$last" "$lastSize"
  trace "reference-$n" "sdk7zdec" "$src/tools/wine-bench.sh" run "$benchdir" "$winout/sdk7zdec.exe" \
    x "$(windows_path "$work/S$n.7z")"
done
rm -rf "$out"
"$src/tools/wine-bench.sh" stop "$benchdir" >/dev/null

for side in ours reference; do
  echo "count-syscalls: $side, calls per file (S4000 less S1000, over 3,000 files)"
  join -a1 -a2 -e0 -o 0,1.2,2.2 <(sort "$trace/$side-1000.counts") <(sort "$trace/$side-4000.counts") |
    awk '{ d = ($3 - $2) / 3000; if ($1 != "server-requests") total += d
           if (d >= 0.05 || d <= -0.05) printf "  %-20s %7.2f\n", $1, d }
         END { printf "  %-20s %7.2f\n", "all", total }'
done
