#!/usr/bin/env bash
# Package images for the tests of the destination's free space, built by kvpack over the relay
# runtime (tests/fake_runtime) with --unattended, so that each runs with its pages or with /S:
#   exact.exe         16 files of 3,000 bytes: 16 clusters of 4 KiB, so exactly 64 KiB on a
#                     volume of 4 KiB clusters (46.9 KiB without the rounding)
#   over.exe          the same and one file more: 68 KiB
#   few.exe           4 such files (16 KiB), for a disk that another program fills up while the
#                     package extracts
#   volume.sh         the tests' small volumes: "volume.sh mount DIR KIB" mounts a tmpfs of KIB
#                     KiB on DIR (made when missing), "volume.sh unmount DIR" unmounts it; each
#                     writes DIR.done when it has finished (Wine starts a Linux program without
#                     a handle to wait on), and DIR.skip instead when this machine cannot mount
set -euo pipefail
: "${OUT:?}" "${BIN:?}" "${KVPACK:?}" "${WINOUT:?}" "${ARCH:?}"
work="$OUT/work"
rm -rf "$work"
mkdir -p "$work"

source "$(dirname "$0")/lib/packages.sh"

rt="$work/relay_runtime"
make_relay_runtime "$rt"

# files DIR COUNT: COUNT files of 3,000 bytes that do not compress, f01.txt upwards.
files() {
  mkdir -p "$1"
  local i
  for ((i = 1; i <= $2; i++)); do
    noise "$i" 3000 >"$1/$(printf 'f%02d.txt' "$i")"
  done
}
files "$work/exact" 16
files "$work/over" 17
files "$work/few" 4
for name in exact over few; do
  "$KVPACK" build --arch "$ARCH" --payload "$work/$name" --runtime "$rt" --out "$OUT/$name.exe" \
    --title "Space Package" --label "Space Setup" --unattended >/dev/null
done

install -m 755 "$(dirname "$0")/lib/volume.sh" "$OUT/volume.sh"
